// A secret added in the add-capability dialog, in a real GNOME Keyring on a
// private session bus (the test starts itself again inside it,
// support/keyring_session.hpp): secret-tool finds it under "mcp:NAME", the
// Secrets section lists its name, and no text the view, the centre or the
// dialog draws holds its value.
#include <gtest/gtest.h>

#include <imgui.h>

#include <cstdio>
#include <cstdlib>

#include "main/app.hpp"
#include "skills/skills_feature.hpp"
#include "support/temp_dir.hpp"
#include "support/temp_home.hpp"
#include "skills/skills_draw.hpp"
#include "support/headless_ui.hpp"
#include "support/keyring_session.hpp"
#include "support/peers.hpp"
#include "support/wait.hpp"

namespace vessarin::app::testing {
namespace {

constexpr const char* kSkillsKeyringChild = "VESSARIN_SKILLS_KEYRING_CHILD";
constexpr const char* kSecretValue = "tok-5f3b9e-never-drawn";

void skills_keyring_child() {
  const std::vector<std::string> probe = {"secret-tool", "store",   "--label=probe", "service",
                                          "dev.Vessarin.probe", "account", "probe"};
  if (!::vessarin::testing::run_keyring_tool(probe, std::string("p")).success()) {
    std::printf("%s\n", ::vessarin::testing::kKeyringUnavailable);
    PEER_UNAVAILABLE("secret-tool could not keep an entry in this keyring");
  }
  // The private session's bus, which the temporary home would otherwise
  // keep from the App, so its secrets go to the keyring under test.
  const std::string bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const std::string runtime = std::getenv("XDG_RUNTIME_DIR");
  ScopedTempHome home{"skills-keyring"};
  home.env().set("DBUS_SESSION_BUS_ADDRESS", bus);
  home.env().set("XDG_RUNTIME_DIR", runtime);
  vessarin::testing::TempDir project{"skills-keyring-project"};
  ui::Context app_ctx;
  LaunchArgs launch;
  launch.args = {project.path().string()};
  std::unique_ptr<App> app = App::create(app_ctx, launch);
  skills_tab::SkillsTab& tab = app->feature<skills_tab::SkillsFeature>().tab();
  HeadlessUi ui{420, 700, vessarin_fonts()};
  std::optional<std::filesystem::path> workspace = project.path();
  CentreView centre = CentreView::Editor;
  std::vector<std::string> drawn;
  auto frame = [&] {
    ui.advance(1.5);
    ui.frame([&](ui::Context& ctx) {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(420, 700));
      ImGui::Begin("skills_host", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
      skills_tab::draw_capabilities_view(ctx, tab, workspace, app->settings(), centre);
      skills_tab::draw_skills_work_panel(ctx, workspace, tab);
      ImGui::End();
      skills_tab::draw_add_capability_dialog(ctx, tab, workspace);
    });
    for (const std::string& t : ui.texts()) drawn.push_back(t);
  };
  tab.open_dialog();
  tab.form.kind = skills_tab::AddKind::Secret;
  tab.form.secret_name = "DEPLOY_TOKEN";
  tab.form.secret_value = kSecretValue;
  frame();
  tab.start_add(project.path());
  ASSERT_TRUE(vessarin::testing::wait_until([&] {
    frame();
    return !tab.busy();
  }));
  ASSERT_FALSE(tab.add_dialog_failed) << tab.add_dialog_text.value_or("");
  EXPECT_EQ(::vessarin::testing::keyring_lookup("dev.Vessarin", "mcp:DEPLOY_TOKEN"), kSecretValue);
  tab.active_section = skills_tab::Section::Secrets;
  ASSERT_TRUE(vessarin::testing::wait_until([&] {
    frame();
    return tab.count(skills_tab::Section::Secrets) == 1 && has_text(ui.texts(), "DEPLOY_TOKEN");
  }));
  tab.selected = skills_tab::CapabilityId{skills_tab::Section::Secrets, "DEPLOY_TOKEN"};
  frame();
  EXPECT_TRUE(has_text(ui.texts(), "system keyring"));
  for (const std::string& t : drawn) EXPECT_EQ(t.find(kSecretValue), std::string::npos) << t;
  EXPECT_TRUE(tab.form.secret_value.empty());
}

TEST(SkillsSecretKeyring, ASecretAddedInTheDialogIsInTheKeyringAndNeverDrawn) {
  if (std::getenv(kSkillsKeyringChild) != nullptr) return skills_keyring_child();
  ::vessarin::testing::run_suite_in_private_keyring(kSkillsKeyringChild, "SkillsSecretKeyring.*",
                                                    std::chrono::seconds(180));
}

}  // namespace
}  // namespace vessarin::app::testing
