// The composer's Git changes strip in the real program on a private Xvfb,
// over a repository the test makes: a click on the strip's toggle opens it;
// editing a file shows its row with "M" once the source-control refresh
// lands; "Diff" shows that file in the centre's diff view; with more changes
// than rows the more link shows Source Control in the side bar. Every step
// waits on the frame report.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/process.hpp"
#include "support/panel_screen.hpp"

namespace vessarin::app::testing {
namespace git_strip_gui_test {

namespace vt = ::vessarin::testing;
using namespace panel_screen;

void strip_git(const stdfs::path& root, std::vector<std::string> args) {
  platform::ProcessSpec spec;
  spec.argv = {"git", "-c", "user.name=Test", "-c", "user.email=test@example.invalid"};
  spec.argv.insert(spec.argv.end(), args.begin(), args.end());
  spec.cwd = root;
  spec.timeout = std::chrono::seconds(60);
  const auto ran = platform::run_process(spec);
  ASSERT_TRUE(ran.ok() && ran->success()) << args[0];
}

class GitStripGui : public PanelScreenTest {
 protected:
  stdfs::path shop() const { return home_.path() / "shop"; }
  std::string pane() const { return block_text(kPaneX0, kPaneY0, kPaneX1, Xvfb::kHeight); }
  void click_in_pane(const std::string& word, const std::string& next = {}) {
    const auto at = word_in_block(kPaneX0, kPaneY0, kPaneX1, Xvfb::kHeight, word, next);
    ASSERT_TRUE(at) << "no \"" << word << "\" in the agent pane: " << pane();
    click(at->first, at->second);
  }
};

TEST_F(GitStripGui, TheStripShowsAnEditedFileAndItsDiffAndTheMoreLinkShowsSourceControl) {
  REQUIRE_PEER("git");
  stdfs::create_directories(shop());
  for (int i = 0; i < 10; ++i) vt::write_text(shop() / ("f" + std::to_string(i) + ".txt"), "one\n");
  ASSERT_NO_FATAL_FAILURE(strip_git(shop(), {"init", "-q"}));
  ASSERT_NO_FATAL_FAILURE(strip_git(shop(), {"add", "-A"}));
  ASSERT_NO_FATAL_FAILURE(strip_git(shop(), {"commit", "-q", "-m", "first"}));
  ASSERT_NO_FATAL_FAILURE(start(shop()));
  ASSERT_NO_FATAL_FAILURE(wait_ready());
  ASSERT_NO_FATAL_FAILURE(focus_window());

  // The collapsed strip's header: the project's name on its card, the
  // toggle in the column left of the card.
  ASSERT_TRUE(eventually([&] {
    return word_in_block(kPaneX0, kPaneY0, kPaneX1, Xvfb::kHeight, "shop", "1").has_value();
  })) << pane();
  const auto name = word_in_block(kPaneX0, kPaneY0, kPaneX1, Xvfb::kHeight, "shop", "1");
  ASSERT_TRUE(name);
  click(name->first - 64, name->second);
  ASSERT_TRUE(wait_for_block(kPaneX0, kPaneY0, kPaneX1, Xvfb::kHeight, {"Untracked"}, "the open strip (the project's own untracked files)", nullptr))
      << pane();

  vt::write_text(shop() / "f3.txt", "two\n");
  ASSERT_TRUE(wait_for_block(kPaneX0, kPaneY0, kPaneX1, Xvfb::kHeight, {"M f3.txt", "Working tree"},
                             "the edited file's row", nullptr))
      << pane();
  // The region makes room for the grown strip a frame later.
  nudge();
  nudge();
  ASSERT_NO_FATAL_FAILURE(click_in_pane("Diff"));
  EXPECT_TRUE(wait_for_text("Change 1 of 1")) << "the diff view did not show f3.txt: " << block_text(0, 0, Xvfb::kWidth, Xvfb::kHeight);

  // The Explorer in the side bar; more changes than the eight rows: the link.
  ASSERT_NO_FATAL_FAILURE(chord("ctrl+shift", "p"));
  ASSERT_TRUE(wait_for_text("Type a command\u2026"));
  ASSERT_NO_FATAL_FAILURE(type("View: Explorer"));
  ASSERT_TRUE(input().burst({"key", "Return"}));
  ASSERT_TRUE(wait_until_gone_from_block(0, 36, 640, Xvfb::kHeight, "Commit", "the side bar left Source Control"));
  for (int i = 0; i < 10; ++i) vt::write_text(shop() / ("f" + std::to_string(i) + ".txt"), "three\n");
  ASSERT_TRUE(wait_for_block(kPaneX0, kPaneY0, kPaneX1, Xvfb::kHeight, {"more in Source Control"}, "the more link",
                             nullptr))
      << pane();
  nudge();
  nudge();
  ASSERT_NO_FATAL_FAILURE(click_in_pane("more", "in"));
  EXPECT_TRUE(wait_for_block(0, 36, 640, Xvfb::kHeight, {"Commit"}, "Source Control in the side bar", nullptr))
      << block_text(0, 36, 640, Xvfb::kHeight);
  stop();
}

}  // namespace git_strip_gui_test
}  // namespace vessarin::app::testing
