// The Safety page's grant list reaching a real bubblewrap sandbox: a folder
// under the (test) home, hidden from contained commands, is readable and
// writable from the next one once granted on the page, and hidden again from
// the command after "Stop granting", with the same sandbox object (no
// restart).
#include <gtest/gtest.h>
#include <imgui.h>

#include <memory>
#include <string>
#include <vector>

#include "sandbox/sandbox_test_support.hpp"
#include "settings_pages/safety_page.hpp"
#include "support/headless_ui.hpp"
#include "support/peers.hpp"

namespace vessarin::app::settings_pages {
namespace {

namespace stdfs = std::filesystem;

// The grants of a sandbox under test: the page's hand-over reaches it; no
// dialog opens and a revoke only answers.
class BoxGrants final : public SafetyGrants {
 public:
  explicit BoxGrants(sandbox::SandboxGrants& grants) : grants_(grants) {}
  void set_grant_dirs(std::vector<stdfs::path> dirs) override { grants_.set_extra_dirs(std::move(dirs)); }
  void pick_folder() override {}
  std::string revoke() override { return "revoked 0 grant(s)"; }

 private:
  sandbox::SandboxGrants& grants_;
};

TEST(SafetyGrants, AGrantHoldsFromTheNextContainedCommandAndGoesWithoutARestart) {
  REQUIRE_PEER("bwrap");
  sandbox::testing::SandboxPlace place;
  sandbox::OsSandbox& box = place.sandbox();
  const stdfs::path cargo = place.home() / ".cargo";
  sandbox::testing::write_text(cargo / "env", "toolchain\n");
  const std::string read = "cat '" + (cargo / "env").string() + "' 2>/dev/null; echo built > '" +
                           (cargo / "out").string() + "' 2>/dev/null; echo done";

  auto before = box.run(place.ws(), read, 30000);
  ASSERT_TRUE(before) << before.error().message;
  EXPECT_EQ(before->stdout_text, "done\n") << "the home folder was visible without a grant";

  settings::Settings settings = settings::Settings::defaults();
  settings.sandbox_mode = settings::SandboxMode::Os;
  SafetyPageState state;
  std::optional<std::string> picked = cargo.string();
  ControlRects controls;
  const auto page = [&](ui::Context& ctx) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(620, 900));
    ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration);
    controls.clear();
    SafetyPageParts parts;
    parts.settings = &settings;
    parts.state = &state;
    parts.store = [](settings::SectionValue) {};
    parts.grants = std::make_shared<BoxGrants>(box.grants());
    parts.picked_folder = std::exchange(picked, std::nullopt);
    parts.controls = &controls;
    draw_safety_page(ctx, parts);
    ImGui::End();
  };
  app::testing::HeadlessUi ui{800, 900, app::testing::vessarin_fonts()};
  ui.frame(page);
  ASSERT_EQ(settings.sandbox_grant_dirs, std::vector<std::string>{cargo.string()});

  auto granted = box.run(place.ws(), read, 30000);
  ASSERT_TRUE(granted) << granted.error().message;
  EXPECT_EQ(granted->stdout_text, "toolchain\ndone\n") << granted->stderr_text;
  EXPECT_EQ(sandbox::testing::read_text(cargo / "out"), "built\n");
  stdfs::remove(cargo / "out");

  // "Stop granting" on the row.
  ui.frame(page);
  std::optional<ui::Rect> row;
  for (const auto& [name, r] : controls) {
    if (name == "grant row 0") row = r;
  }
  ASSERT_TRUE(row);
  ui.click((row->x0 + row->x1) / 2, (row->y0 + row->y1) / 2, page);
  ASSERT_TRUE(settings.sandbox_grant_dirs.empty());

  auto after = box.run(place.ws(), read, 30000);
  ASSERT_TRUE(after) << after.error().message;
  EXPECT_EQ(after->stdout_text, "done\n");
  EXPECT_FALSE(stdfs::exists(cargo / "out"));
}

}  // namespace
}  // namespace vessarin::app::settings_pages
