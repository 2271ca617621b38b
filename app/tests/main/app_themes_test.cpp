// The window's themes at start-up and through an agent's app-control request:
// the settings' theme is resolved (a slug that names none becomes the
// fallback's), the built-ins are written into the per-user themes folder, and
// a request to set the setting "theme" switches the look, keeping the value
// as given (trimmed) in the settings.
#include <gtest/gtest.h>

#include "main/agent_side/agent_side.hpp"
#include "main/app.hpp"
#include "support/files.hpp"
#include "support/window_test_support.hpp"
#include "theme/theme_visuals.hpp"

namespace vessarin::app::testing {
namespace {

TEST(AppThemes, StartUpResolvesTheSettingAndARequestSwitchesTheTheme) {
  TempDir home("app-themes");
  ScopedEnv env;
  env.set("HOME", home.path().string());
  env.set("XDG_DATA_HOME", (home.path() / "data").string());
  env.set("XDG_CONFIG_HOME", (home.path() / "config").string());
  env.set("XDG_CACHE_HOME", (home.path() / "cache").string());
  env.unset("VESSARIN_SHOT");
  const stdfs::path config = home.path() / "config" / "vessarin";
  vessarin::testing::write_text(config / "settings.json", R"({"theme": "../x"})");

  ui::Context ctx;
  auto app = App::create(ctx, LaunchArgs{});
  ASSERT_TRUE(app);
  EXPECT_EQ(app->themes().theme.slug, "hacker");
  EXPECT_EQ(app->settings().theme, "hacker");
  EXPECT_TRUE(stdfs::exists(config / "themes" / "win95.toml"));
  EXPECT_NE(app->themes().watcher, nullptr);
  EXPECT_EQ(app->background(), (std::array<std::uint8_t, 4>{7, 19, 29, 255}));

  app->agent_side().app_requests()->post(app_control::SetSettingRequest{"theme", "  win95 "});
  app->logic(ctx);
  EXPECT_EQ(app->themes().theme.slug, "win95");
  EXPECT_EQ(app->settings().theme, "win95");
  EXPECT_FALSE(ctx.visuals().dark);
  EXPECT_EQ(app->background(), (std::array<std::uint8_t, 4>{192, 192, 192, 255}));
  app->settings_file().flush();  // saves are written by a job
  const std::string saved = vessarin::testing::read_text(config / "settings.json");
  EXPECT_NE(saved.find("\"theme\": \"win95\""), std::string::npos) << saved;
}

}  // namespace
}  // namespace vessarin::app::testing
