// The Explorer in the real program under a private Xvfb, read from its frame
// report: the activity bar's Explorer item shows the workspace, a click opens
// a folder, a file made on disk appears once the workspace watcher reports
// it, a text file opens in the editor and a PDF goes to the system opener (a
// stand-in xdg-open first on PATH that records its argument).
#include <gtest/gtest.h>

#include <signal.h>

#include <string>

#include "git/git_test_repo.hpp"
#include "main/shell_state.hpp"
#include "main/sidebar/activity_button.hpp"
#include "support/files.hpp"
#include "support/wait.hpp"
#include "support/side_bar_window.hpp"
#include "support/window_test_support.hpp"
#include "support/x11_harness.hpp"
#include "util/env.hpp"
#include "util/text.hpp"

namespace vessarin::app::testing {
namespace explorer_gui_test {

class ExplorerGui : public SideBarWindowTest {
 protected:
  ExplorerGui() : SideBarWindowTest("explorer-gui-home") {}
  void SetUp() override {
    REQUIRE_PEER("git");
    SideBarWindowTest::SetUp();
  }
  // A row of the side bar (right of the activity bar, left of the centre).
  bool click_row(const std::string& text) {
    return click_when([&](const ReportedText& t) { return t.text == text && t.rect.x0 > kActivityBarWidth && t.rect.x1 < 420; },
                      text);
  }
};

TEST_F(ExplorerGui, BrowsesFollowsTheDiskAndOpensFiles) {
  git::testing::isolate_git_config();
  git::testing::git_ok(home_.path(), {"init", "-q", proj().string()});
  vessarin::testing::write_text(proj() / "src" / "main.rs", "fn main() {}\n");
  vessarin::testing::write_text(proj() / "src" / "notes.txt", "hello from the notes file\n");
  vessarin::testing::write_text(proj() / "manual.pdf", "%PDF-1.4\n");
  const stdfs::path opened_log = home_.path() / "xdg-open.log";
  write_stub("xdg-open", "printf '%s\\n' \"$1\" >> '" + opened_log.string() + "'\n");

  ASSERT_NO_FATAL_FAILURE(start_on_project());

  // A fresh profile opens on the Explorer; otherwise its activity item shows it.
  std::string explorer_glyph;
  text::append_utf8(explorer_glyph, activity_item_icon(SidebarView::Files));
  const auto first = watch_.wait_for([&](const ReportedFrame& f) {
    for (const ReportedText& t : f.texts) {
      if (t.text == explorer_glyph || t.text == "Files") return true;
    }
    return false;
  });
  ASSERT_TRUE(first) << "no activity bar";
  if (!shows("Files")(*first) && !shows("No folder open.")(*first)) {
    ASSERT_TRUE(click_when(
        [&](const ReportedText& t) { return t.text == explorer_glyph && t.rect.x1 < kActivityBarWidth; },
        "the Explorer item"));
  }
  ASSERT_TRUE(watch_.wait_for(shows("Files"))) << "the Explorer did not show";
  ASSERT_TRUE(click_row("src"));
  ASSERT_TRUE(watch_.wait_for(shows("main.rs"))) << "src did not open";
  (void)x_->grab(artifacts_dir() / "explorer-src.png");

  // Made outside the program: shown once the watcher reports the change.
  vessarin::testing::write_text(proj() / "src" / "new.rs", "");
  ASSERT_TRUE(watch_.wait_for(shows("new.rs"))) << "the new file never appeared";

  ASSERT_TRUE(click_row("notes.txt"));
  ASSERT_TRUE(watch_.wait_for([](const ReportedFrame& f) {
    for (const ReportedText& t : f.texts) {
      if (t.text.find("hello from the notes file") != std::string::npos) return true;
    }
    return false;
  })) << "the text file did not open in the editor";

  ASSERT_TRUE(click_row("manual.pdf"));
  ASSERT_TRUE(vessarin::testing::wait_until([&] {
    return stdfs::exists(opened_log) && vessarin::testing::read_text(opened_log) == (proj() / "manual.pdf").string() + "\n";
  })) << "the PDF did not reach the system opener";
}

}  // namespace explorer_gui_test
}  // namespace vessarin::app::testing
