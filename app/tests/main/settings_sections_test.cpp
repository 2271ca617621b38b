// The window's writes of the operator's settings: a feature or page hands a
// changed section to the window as its SetSettings command, the window
// replaces that section whole (the others stay as they are), and the one
// save is made by the next logic pass, or by a flush that comes first.
#include <gtest/gtest.h>

#include "main/app.hpp"
#include "settings/settings.hpp"
#include "support/files.hpp"
#include "support/temp_home.hpp"

namespace vessarin::app {
namespace {

TEST(SettingsSections, ASectionCommandReplacesOnlyItsSectionAndIsSavedOnce) {
  testing::ScopedTempHome home{"settings-sections"};
  ui::Context ctx;
  auto app = App::create(ctx, LaunchArgs{});
  ASSERT_TRUE(app);
  app->settings_file().flush();
  const settings::Settings before = app->settings();
  ASSERT_FALSE(app->settings_file().save_pending());

  settings::ToursSettings tours;
  tours.completed_tour_ids = {"find-your-way"};
  settings::PerformanceSettings performance = app->settings();
  performance.scanlines = !performance.scanlines;
  performance.scroll_speed = 150.0f;
  app->commands().push(cmd::SetSettings<settings::ToursSettings>{tours});
  app->commands().push(cmd::SetSettings<settings::PerformanceSettings>{performance});
  app->run_commands();

  EXPECT_EQ(settings::section_of<settings::ToursSettings>(app->settings()), tours);
  EXPECT_EQ(settings::section_of<settings::PerformanceSettings>(app->settings()), performance);
  settings::Settings expected = before;
  settings::section_of<settings::ToursSettings>(expected) = tours;
  settings::section_of<settings::PerformanceSettings>(expected) = performance;
  EXPECT_EQ(app->settings(), expected) << "no other section changed";
  // Nothing is written by the commands themselves: one save waits.
  EXPECT_TRUE(app->settings_file().save_pending());
  EXPECT_TRUE(app->settings_file().writing());

  app->settings_file().flush();
  EXPECT_FALSE(app->settings_file().save_pending());
  EXPECT_FALSE(app->settings_file().writing());
  const std::string text = vessarin::testing::read_text(home.config() / "settings.json");
  EXPECT_EQ(text, settings::settings_json_text(expected));
  EXPECT_NE(text.find("\"completed_tour_ids\": [\n    \"find-your-way\"\n  ]"), std::string::npos) << text;
  EXPECT_NE(text.find("\"scroll_speed\": 150.0"), std::string::npos) << text;
}

}  // namespace
}  // namespace vessarin::app
