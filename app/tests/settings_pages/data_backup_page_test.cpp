// The Data & Backup page in headless frames: the folder rows and the hint
// without a project, the buttons while a job runs, the failure and success
// rows with their buttons, and the requests a click answers.
#include "settings_pages/data_backup_page.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/headless_ui.hpp"

namespace vessarin::app::settings_pages {
namespace {

using app::testing::has_text;

class DataBackupPageTest : public ::testing::Test {
 protected:
  std::vector<std::string> frame() {
    ui_.frame([&](ui::Context& ctx) {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(560, 880));
      ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration);
      requests_ = draw_data_backup_page(ctx, view_);
      ImGui::End();
    });
    return ui_.texts();
  }
  bool click(std::string_view word) {
    DataBackupRequests seen;
    const bool drawn = ui_.click_word(word, [&](ui::Context& ctx) {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(560, 880));
      ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration);
      const DataBackupRequests r = draw_data_backup_page(ctx, view_);
      ImGui::End();
      if (r.open_folder) seen.open_folder = r.open_folder;
      if (r.copy_path) seen.copy_path = r.copy_path;
      seen.create_backup |= r.create_backup;
      seen.restore_backup |= r.restore_backup;
      seen.open_last_backup |= r.open_last_backup;
      seen.dismiss_status |= r.dismiss_status;
    }, /*last=*/true);
    requests_ = seen;
    return drawn;
  }

  app::testing::HeadlessUi ui_{800, 900, app::testing::vessarin_fonts()};
  DataBackupView view_;
  DataBackupRequests requests_;
};

TEST_F(DataBackupPageTest, RowsForTheFoldersThatAreKnown) {
  view_.global_brain = "/home/op/.config/vessarin/global-brain";
  auto texts = frame();
  EXPECT_TRUE(has_text(texts, "Where your data lives"));
  EXPECT_FALSE(has_text(texts, "Global data & settings"));
  EXPECT_TRUE(has_text(texts, "Global brain (cross-project)"));
  EXPECT_TRUE(has_text(texts, std::string(kNoProjectHint)));
  EXPECT_TRUE(has_text(texts, "(the one holding current/bin/vessarin)"));
  EXPECT_TRUE(has_text(texts, "Your API keys are never included"));
  EXPECT_FALSE(has_text(texts, "Dismiss"));

  // A 4 KB path stays on one line, cut.
  view_.config_dir = "/" + std::string(4096, 'd');
  view_.project_data = "/work/shop/.vessarin";
  texts = frame();
  EXPECT_TRUE(has_text(texts, "This project's data"));
  EXPECT_TRUE(has_text(texts, "/work/shop/.vessarin"));
  EXPECT_FALSE(has_text(texts, std::string(kNoProjectHint)));
  EXPECT_FALSE(has_text(texts, std::string(200, 'd')));
}

TEST_F(DataBackupPageTest, BusyDisablesBothButtons) {
  view_.busy = true;
  EXPECT_TRUE(has_text(frame(), "Working…"));
  EXPECT_TRUE(click("Create"));
  EXPECT_FALSE(requests_.create_backup);
  EXPECT_TRUE(click("Restore"));
  EXPECT_FALSE(requests_.restore_backup);
  view_.busy = false;
  EXPECT_FALSE(has_text(frame(), "Working…"));
  EXPECT_TRUE(click("Create"));
  EXPECT_TRUE(requests_.create_backup);
  EXPECT_FALSE(requests_.restore_backup);
  EXPECT_TRUE(click("Restore"));
  EXPECT_TRUE(requests_.restore_backup);
}

TEST_F(DataBackupPageTest, TheStatusRowsAndTheirButtons) {
  view_.status = DataBackupStatus{false, "Backup failed: disk full"};
  view_.last_backup_known = true;
  view_.restart_suggested = true;
  auto texts = frame();
  EXPECT_TRUE(has_text(texts, "Backup failed: disk full"));
  EXPECT_FALSE(has_text(texts, "Open folder"));
  EXPECT_FALSE(has_text(texts, "Restart Vessarin"));
  EXPECT_TRUE(click("Dismiss"));
  EXPECT_TRUE(requests_.dismiss_status);

  view_.status = DataBackupStatus{true, "Restored — 1 project imported."};
  view_.last_backup_known = false;
  texts = frame();
  EXPECT_TRUE(has_text(texts, "Restored — 1 project imported."));
  EXPECT_FALSE(has_text(texts, "Open folder"));
  EXPECT_TRUE(has_text(texts, std::string(kRestartHint)));

  view_.last_backup_known = true;
  EXPECT_TRUE(has_text(frame(), "Open folder"));
  EXPECT_TRUE(click("Open"));
  EXPECT_TRUE(requests_.open_last_backup);
  EXPECT_FALSE(requests_.dismiss_status);
}

}  // namespace
}  // namespace vessarin::app::settings_pages
