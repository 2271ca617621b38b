// The About page in headless frames: the build facts, the update row's
// button (disabled states click nothing) and "Download & restart" only when
// shown, the nine shortcut rows, the links, the screenshot and the
// maintenance requests.
#include "settings_pages/about_page.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <filesystem>
#include <string>

#include "support/files.hpp"
#include "support/headless_ui.hpp"
#include "support/temp_dir.hpp"

namespace vessarin::app::settings_pages {
namespace {

using app::testing::has_text;

// Draws the About page in a headless ImGui window from a view that the tests edit, and adds up the
// requests the page returns, so a test clicks a word and then compares a counter. The page reads
// view_ afresh in each frame, so a changed field shows from the next frame on. The last tests need
// no window: they run purge_saved_chats on a temporary folder and website_host on plain strings.
class AboutPageTest : public ::testing::Test {
 protected:
  AboutPageTest() {
    view_.product = "Vessarin";
    view_.version = "0.2.10";
    view_.commit = "7470fdd";
    view_.build_date = "2026-09-14";
    view_.config_dir = "/home/op/.config/vessarin";
    // The links test expects the changelog address to be this one followed by changelog/, so the
    // closing slash counts.
    view_.website = "https://vessarin.example/";
  }
  std::function<void(ui::Context&)> page() {
    return [this](ui::Context& ctx) {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(620, 1400));
      ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration);
      const AboutPageRequests r = draw_about_page(ctx, view_);
      // Requests are added up, not overwritten, because a click spans several frames and a later
      // one would wipe the result. A request reported in two frames would count 2 and fail a check
      // for 1.
      copy_ += r.copy_diagnostics;
      check_ += r.check_for_updates;
      download_ += r.download_and_restart;
      notes_ += r.release_notes;
      shots_ += r.screenshot;
      clears_ += r.clear_recents;
      // Links are kept in click order, which the links test compares.
      if (r.open_link) links_.push_back(*r.open_link);
      asked_ += r.purge_asked;
      confirmed_ += r.purge_confirmed;
      cancelled_ += r.purge_cancelled;
      ImGui::End();
    };
  }
  std::vector<std::string> frame() {
    ui_.frame(page());
    return ui_.texts();
  }
  bool click(std::string_view word) { return ui_.click_word(word, page()); }

  app::testing::HeadlessUi ui_{800, 1400, app::testing::vessarin_fonts()};
  AboutPageView view_;
  int copy_ = 0, check_ = 0, download_ = 0, notes_ = 0, shots_ = 0, clears_ = 0;
  int asked_ = 0, confirmed_ = 0, cancelled_ = 0;
  std::vector<std::string> links_;
};

TEST_F(AboutPageTest, TheBuildFactsAndTheNineShortcuts) {
  const auto texts = frame();
  EXPECT_TRUE(has_text(texts, "Vessarin 0.2.10"));
  // The two escaped bytes are the UTF-8 form of the middle dot, with two spaces on either side.
  EXPECT_TRUE(has_text(texts, "7470fdd  \xC2\xB7  2026-09-14"));
  EXPECT_TRUE(has_text(texts, "Config: /home/op/.config/vessarin"));
  for (const ShortcutRow& row : kAboutShortcuts) EXPECT_TRUE(has_text(texts, row.keys)) << row.keys;
  EXPECT_TRUE(has_text(texts, "vessarin.example"));
  EXPECT_FALSE(has_text(texts, "Download & restart"));
}

TEST_F(AboutPageTest, TheCheckButtonClicksOnlyWhenEnabled) {
  view_.check_enabled = false;
  frame();
  // A true result means that the word was found and clicked, not that the button acted, so it
  // holds for a disabled button too. Only the counter tells the two apart.
  ASSERT_TRUE(click("Check"));
  EXPECT_EQ(check_, 0);
  view_.check_enabled = true;
  frame();
  ASSERT_TRUE(click("Check"));
  EXPECT_EQ(check_, 1);
}

TEST_F(AboutPageTest, DownloadAndRestartOnlyWhenShown) {
  view_.download_shown = true;
  view_.update_text = "Update available.";
  const auto texts = frame();
  EXPECT_TRUE(has_text(texts, "Update available."));
  ASSERT_TRUE(click("Download"));
  EXPECT_EQ(download_, 1);
}

TEST_F(AboutPageTest, TheLinksOpenTheChangelogAndTheSite) {
  frame();
  ASSERT_TRUE(click("changelog"));
  ASSERT_TRUE(click("vessarin.example"));
  EXPECT_EQ(links_, (std::vector<std::string>{"https://vessarin.example/changelog/", "https://vessarin.example/"}));
  ASSERT_TRUE(click("What's"));
  EXPECT_EQ(notes_, 1);
}

TEST_F(AboutPageTest, ScreenshotCopyAndClearAreRequests) {
  frame();
  ASSERT_TRUE(click("(PNG)"));
  ASSERT_TRUE(click("Clear"));
  ASSERT_TRUE(click("diagnostics"));
  EXPECT_EQ(shots_, 1);
  EXPECT_EQ(clears_, 1);
  EXPECT_EQ(copy_, 1);
}

TEST_F(AboutPageTest, ThePurgeIsDisabledWithoutAProjectAndDuringARun) {
  view_.project_open = false;
  EXPECT_TRUE(has_text(frame(), "Open a workspace first."));
  ASSERT_TRUE(click("Purge"));
  EXPECT_EQ(asked_, 0);
  view_.project_open = true;
  view_.project_run_active = true;
  EXPECT_TRUE(has_text(frame(), "Stop the running agents first."));
  ASSERT_TRUE(click("Purge"));
  EXPECT_EQ(asked_, 0);
  view_.project_run_active = false;
  frame();
  // The same click now counts, which shows that the zeros above came from the disabled state and
  // not from a missed button.
  ASSERT_TRUE(click("Purge"));
  EXPECT_EQ(asked_, 1);
}

TEST_F(AboutPageTest, ThePendingPurgeConfirmsOrCancels) {
  view_.project_open = true;
  view_.purge_pending = true;
  frame();
  ASSERT_TRUE(click("Cancel"));
  EXPECT_EQ(cancelled_, 1);
  // Cancel was only reported: the view still says pending, so the page goes on drawing Confirm
  // until the caller clears the flag.
  ASSERT_TRUE(click("Confirm"));
  EXPECT_EQ(confirmed_, 1);
  view_.purge_pending = false;
  view_.purge_message = "Purged 3 transcript file(s).";
  EXPECT_TRUE(has_text(frame(), "Purged 3 transcript file(s)."));
}

namespace stdfs = std::filesystem;

TEST(PurgeSavedChats, OnlyTranscriptsAreDeletedAndCounted) {
  vessarin::testing::TempDir tmp{"purge"};
  const stdfs::path dir = tmp.path() / "sessions";
  for (const char* name : {"index.json", "a.json", "b.json", "c.evicted.jsonl", "notes.txt"}) {
    vessarin::testing::write_text(dir / name, "{}");
  }
  // Not regular files: a folder and a link named like transcripts.
  stdfs::create_directories(dir / "x.json");
  // The link points at notes.txt, so a purge that followed links would also show up in the check
  // on that file.
  stdfs::create_symlink(dir / "notes.txt", dir / "y.json");
  const PurgeOutcome outcome = purge_saved_chats(dir);
  EXPECT_FALSE(outcome.error.has_value());
  // Four of the five files go but three are counted: a.json, b.json and c.evicted.jsonl. The index
  // is deleted without being counted as a transcript.
  EXPECT_EQ(outcome.count, 3u);
  EXPECT_EQ(purge_message(outcome), "Purged 3 transcript file(s).");
  for (const char* gone : {"index.json", "a.json", "b.json", "c.evicted.jsonl"}) EXPECT_FALSE(stdfs::exists(dir / gone));
  EXPECT_TRUE(stdfs::exists(dir / "notes.txt"));
  EXPECT_TRUE(stdfs::is_directory(dir / "x.json"));
  // is_symlink looks at the link itself and does not follow it to its target.
  EXPECT_TRUE(stdfs::is_symlink(dir / "y.json"));
}

TEST(PurgeSavedChats, NoSessionsFolderPurgesNothing) {
  vessarin::testing::TempDir tmp{"purge"};
  const PurgeOutcome outcome = purge_saved_chats(tmp.path() / "sessions");
  // A missing folder gives the success message with a count of 0, not a failure.
  EXPECT_EQ(purge_message(outcome), "Purged 0 transcript file(s).");
}

TEST(PurgeSavedChats, ASessionsPathThatIsNoFolderIsAFailure) {
  vessarin::testing::TempDir tmp{"purge"};
  const std::filesystem::path sessions = tmp.path() / "sessions";
  vessarin::testing::write_text(sessions, "not a folder");
  const PurgeOutcome outcome = purge_saved_chats(sessions);
  ASSERT_TRUE(outcome.error.has_value());
  EXPECT_EQ(outcome.count, 0u);
  // On an error the message leaves out the count and gives the path and the system's reason.
  EXPECT_EQ(purge_message(outcome), "Purge failed: " + sessions.string() + ": Not a directory");
  EXPECT_TRUE(std::filesystem::exists(sessions));
}

TEST(WebsiteHost, TheHostOfAnAddress) {
  EXPECT_EQ(website_host("https://vessarin.example/"), "vessarin.example");
  EXPECT_EQ(website_host("https://vessarin.example/x?y"), "vessarin.example");
  EXPECT_EQ(website_host("vessarin.example"), "vessarin.example");
  EXPECT_EQ(website_host(""), "");
}

}  // namespace
}  // namespace vessarin::app::settings_pages
