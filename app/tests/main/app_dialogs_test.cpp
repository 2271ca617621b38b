// The settings window and the What's new dialog in headless frames of the
// real App: both are registered dialogs in the frame's order, opened by
// command or by an agent's OpenPanel, General holds the theme section and the
// other categories but Account & Cloud say their page is to come, a cloud
// result lands with the window closed, and What's new after an
// upgrade records the version once it is dismissed.
#include <gtest/gtest.h>
#include <imgui.h>

#include <string>
#include <vector>

#include "main/agent_side/agent_side.hpp"
#include "main/app.hpp"
#include "settings_window/settings_window_feature.hpp"
#include "main/shell/shell_state.hpp"
#include "ui/frame_report.hpp"
#include "cloud_account/cloud_feature.hpp"
#include "cloud_account/cloud_account.hpp"
#include "whats_new/whats_new_feature.hpp"
#include "support/files.hpp"
#include "support/headless_ui.hpp"
#include "support/temp_home.hpp"
#include "support/wait.hpp"

namespace vessarin::app::testing {
namespace {

class AppDialogs : public ::testing::Test {
 protected:
  void start(const std::string& settings_json = {}) {
    if (!settings_json.empty()) vessarin::testing::write_text(home_.config() / "settings.json", settings_json);
    ui_.emplace(1280, 800);
    std::filesystem::create_directories(home_.path() / "proj");
    app_ = App::create(ui_->ctx(), LaunchArgs{{(home_.path() / "proj").string()}});
    ASSERT_TRUE(app_);
    frames(2);
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) ui_->frame(draw());
  }
  std::function<void(ui::Context&)> draw() {
    return [this](ui::Context& ctx) {
      app_->logic(ctx);
      app_->ui(ctx);
    };
  }
  void click(const ui::Rect& r) { ui_->click((r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2, draw()); }
  bool drew(const std::string& text) const { return has_text(ui_->texts(), text); }
  // Drawn anywhere but on the status bar, whose clock, readout and phone chip
  // hold digits and words of their own.
  bool drew_off_bar(std::string_view needle) const {
    const float bar = ImGui::GetIO().DisplaySize.y - kStatusBarHeight;
    for (const ui::DrawnText& t : ui::drawn_texts(ImGui::GetDrawData(), *ImGui::GetIO().Fonts)) {
      if (t.rect.y0 < bar && t.text.find(needle) != std::string::npos) return true;
    }
    return false;
  }

  ScopedTempHome home_;
  std::optional<HeadlessUi> ui_;
  std::unique_ptr<App> app_;
};

TEST_F(AppDialogs, SettingsOpensByCommandAndByOpenPanelAndKeepsItsCategory) {
  start();
  std::vector<std::string> ids;
  for (const WindowEntry& d : app_->registry().dialogs()) ids.push_back(d.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"feedback", "settings", "welcome", "whats-new", "clone", "backup_export",
                                           "backup_import", "add-capability", "connect-phone"}));
  EXPECT_FALSE(app_->feature<SettingsWindowFeature>().settings_open());

  app_->commands().push(cmd::OpenDialog{std::string(kSettingsWindow)});
  frames(3);
  ASSERT_TRUE(app_->feature<SettingsWindowFeature>().settings_open());
  EXPECT_TRUE(app_->feature<SettingsWindowFeature>().settings_window_layout().shown);
  // General: the theme section over the window's themes.
  EXPECT_TRUE(drew("Active: "));
  EXPECT_TRUE(drew("Built-in themes are read-only."));

  click(app_->feature<SettingsWindowFeature>().settings_window_layout().rows[1]);
  frames(1);
  EXPECT_EQ(app_->feature<SettingsWindowFeature>().settings_category(), SettingsCategory::AccountCloud);
  EXPECT_TRUE(drew("Refresh Cloud status"));
  EXPECT_FALSE(drew("Active: "));

  ui_->key(ui::Key::Escape);
  frames(1);
  EXPECT_FALSE(app_->feature<SettingsWindowFeature>().settings_open());
  frames(1);
  EXPECT_FALSE(drew("Refresh Cloud status"));

  // An agent's OpenPanel "settings" opens it again where it was left.
  app_->agent_side().app_requests()->post(app_control::OpenPanelRequest{"settings"});
  frames(3);
  EXPECT_TRUE(app_->feature<SettingsWindowFeature>().settings_open());
  EXPECT_TRUE(drew("Refresh Cloud status"));
  // The theme section's "Modify with AI" and "Open in editor" close it
  // through the window's command.
  app_->commands().push(cmd::CloseSettingsWindow{});
  frames(1);
  EXPECT_FALSE(app_->feature<SettingsWindowFeature>().settings_open());
}

// The list shows only the categories that have a page (a category without
// one falls back to the first listed page: settings_window_feature_test);
// the Phone page is the connect-phone feature's.
TEST_F(AppDialogs, OnlyCategoriesWithAPageAreListed) {
  start();
  std::vector<SettingsCategory> pages;
  for (const SettingsPageEntry& page : app_->registry().settings_pages()) pages.push_back(page.category);
  EXPECT_EQ(pages, (std::vector<SettingsCategory>{SettingsCategory::General, SettingsCategory::AgentsMissions,
                                                  SettingsCategory::Safety, SettingsCategory::Editor,
                                                  SettingsCategory::Help, SettingsCategory::DataBackup,
                                                  SettingsCategory::About, SettingsCategory::AccountCloud,
                                                  SettingsCategory::Phone}));
  app_->commands().push(cmd::OpenSettingsPage{SettingsCategory::AccountCloud});
  app_->run_commands();
  frames(2);
  EXPECT_TRUE(drew("Vessarin Cloud"));
  EXPECT_TRUE(drew("Refresh Cloud status"));
  for (const SettingsCategoryRow& row : settings_category_rows()) {
    const bool listed = app_->registry().settings_page(row.category) != nullptr;
    EXPECT_EQ(drew_off_bar(row.label), listed) << row.label;
  }
  app_->commands().push(cmd::OpenSettingsPage{SettingsCategory::Phone});
  app_->run_commands();
  frames(2);
  EXPECT_EQ(app_->feature<SettingsWindowFeature>().settings_category(), SettingsCategory::Phone);
  EXPECT_TRUE(drew("Keep this desktop available for phone access"));
  EXPECT_TRUE(drew("1. Choose a connection method"));
}

// The Data & Backup page and the backup dialogs as the window holds them:
// the page lists the folders, "Export Data…" opens the export dialog over it.
TEST_F(AppDialogs, TheDataAndBackupPageAndTheExportDialog) {
  start();
  app_->commands().push(cmd::OpenSettingsPage{SettingsCategory::DataBackup});
  app_->run_commands();
  frames(2);
  EXPECT_TRUE(drew("Where your data lives"));
  EXPECT_TRUE(drew("Global data & settings"));
  EXPECT_TRUE(drew("This project's data"));
  app_->commands().push(cmd::OpenDialog{"backup_export"});
  app_->run_commands();
  frames(4);
  EXPECT_TRUE(drew("Tick what you want to include, then choose where to save."));
  EXPECT_TRUE(drew("Choose folder & export"));
}

TEST_F(AppDialogs, TheLogicPassTakesACloudResultWithTheSettingsWindowClosed) {
  start();
  app_->commands().push(cmd::OpenSettingsPage{SettingsCategory::AccountCloud});
  app_->run_commands();
  frames(2);
  EXPECT_TRUE(drew("Sign in to Vessarin Cloud"));
  // A refresh without a stored credential makes no request; its answer
  // arrives while the window is closed and is shown when it opens again.
  app_->feature<CloudFeature>().controller().refresh_cloud_status();
  app_->commands().push(cmd::CloseSettingsWindow{});
  app_->run_commands();
  const std::string failed = "Cloud sign-in failed: Sign in to Vessarin Cloud first.";
  ASSERT_TRUE(vessarin::testing::wait_until([&] {
    frames(1);
    return !app_->feature<CloudFeature>().controller().busy();
  }));
  ASSERT_TRUE(app_->feature<CloudFeature>().controller().cloud_status());
  EXPECT_EQ(app_->feature<CloudFeature>().controller().cloud_status()->text, failed);
  app_->commands().push(cmd::OpenDialog{std::string(kSettingsWindow)});
  app_->run_commands();
  frames(2);
  EXPECT_TRUE(drew(failed));
}

TEST_F(AppDialogs, WhatsNewAfterAnUpgradeRecordsTheVersionOnceDismissed) {
  start(R"({"last_seen_version": "0.2.9"})");
  ASSERT_TRUE(app_->feature<WhatsNewFeature>().whats_new());
  frames(2);
  EXPECT_TRUE(drew("What's new in 0.2.10"));
  EXPECT_TRUE(drew("You were on 0.2.9."));
  click(app_->feature<WhatsNewFeature>().whats_new_layout().got_it);
  EXPECT_FALSE(app_->feature<WhatsNewFeature>().whats_new());
  EXPECT_EQ(app_->settings().last_seen_version, "0.2.10");
  app_->settings_file().flush();  // saves are written by a job
  EXPECT_NE(vessarin::testing::read_text(home_.config() / "settings.json").find("\"last_seen_version\": \"0.2.10\""),
            std::string::npos);
  frames(1);
  EXPECT_FALSE(drew("What's new in"));

  // Asked for again (the About page, the update banner): the notes of this build.
  app_->commands().push(cmd::OpenDialog{std::string(kWhatsNewDialog)});
  frames(3);
  EXPECT_TRUE(app_->feature<WhatsNewFeature>().whats_new());
  EXPECT_TRUE(drew("What's new in 0.2.10"));
  EXPECT_TRUE(drew("Release notes for this build."));
}

}  // namespace
}  // namespace vessarin::app::testing
