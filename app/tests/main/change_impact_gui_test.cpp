// The change-impact review in the real program on a private Xvfb: a
// test-made repository where a helper that twelve files call was edited.
// "Analyze change impact" in the Source Control view runs the analysis off
// the UI thread and opens the window with the helper ranked High; Escape
// closes it, "Details" on the card opens it again, and a row opens that
// file's diff in the centre. Every step waits on the frame report.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/process.hpp"
#include "support/panel_screen.hpp"

namespace vessarin::app::testing {
namespace change_impact_gui_test {

namespace vt = ::vessarin::testing;

void impact_git(const stdfs::path& root, std::vector<std::string> args) {
  platform::ProcessSpec spec;
  spec.argv = {"git", "-c", "user.name=Test", "-c", "user.email=test@example.invalid"};
  spec.argv.insert(spec.argv.end(), args.begin(), args.end());
  spec.cwd = root;
  spec.timeout = std::chrono::seconds(60);
  const auto ran = platform::run_process(spec);
  ASSERT_TRUE(ran.ok() && ran->success()) << args[0];
}

class ChangeImpactGui : public PanelScreenTest {
 protected:
  stdfs::path shop() const { return home_.path() / "shop"; }
  std::string screen_text() const { return block_text(0, 0, Xvfb::kWidth, Xvfb::kHeight); }
  // Clicks the word `word` (followed by `next` when given) anywhere in the window.
  void click_word(const std::string& word, const std::string& next = {}) {
    const auto last = watch_.last();
    ASSERT_TRUE(last);
    const auto at =
        last->word_in(ui::Rect{0, 0, static_cast<float>(Xvfb::kWidth), static_cast<float>(Xvfb::kHeight)}, word, next);
    ASSERT_TRUE(at) << "no \"" << word << "\" in the window: " << screen_text();
    click(at->first, at->second);
  }
};

TEST_F(ChangeImpactGui, AnalyzeOpensTheRankedWindowAndDetailsReopensIt) {
  REQUIRE_PEER("git");
  stdfs::create_directories(shop() / "src");
  vt::write_text(shop() / "src" / "lib.rs", "pub fn widely_used_helper() -> u32 {\n    1\n}\n");
  for (int i = 0; i < 12; ++i) {
    vt::write_text(shop() / "src" / ("user" + std::to_string(i) + ".rs"),
                   "pub fn user_" + std::to_string(i) + "() -> u32 { crate::widely_used_helper() }\n");
  }
  ASSERT_NO_FATAL_FAILURE(impact_git(shop(), {"init", "-q"}));
  ASSERT_NO_FATAL_FAILURE(impact_git(shop(), {"add", "-A"}));
  ASSERT_NO_FATAL_FAILURE(impact_git(shop(), {"commit", "-q", "-m", "first"}));
  vt::write_text(shop() / "src" / "lib.rs", "pub fn widely_used_helper() -> u32 {\n    2\n}\n");

  ASSERT_NO_FATAL_FAILURE(start(shop()));
  ASSERT_NO_FATAL_FAILURE(wait_ready());
  ASSERT_NO_FATAL_FAILURE(focus_window());
  ASSERT_NO_FATAL_FAILURE(chord("ctrl+shift", "p"));
  ASSERT_TRUE(wait_for_text("Type a command\u2026"));
  ASSERT_NO_FATAL_FAILURE(type("View: Source Control"));
  ASSERT_TRUE(input().burst({"key", "Return"}));
  ASSERT_TRUE(wait_for_text("Analyze change impact")) << "the change-impact card did not show";

  ASSERT_NO_FATAL_FAILURE(click_word("Analyze", "change"));
  ASSERT_TRUE(wait_for_text("What to check (click opens diff)")) << screen_text();
  ASSERT_TRUE(wait_for_text("wide fan-out")) << screen_text();
  EXPECT_NE(squeeze_spaces(screen_text()).find("Scope: uncommitted changes vs HEAD"), std::string::npos);

  ASSERT_TRUE(input().burst({"key", "Escape"}));
  ASSERT_TRUE(wait_until_gone_from_block(0, 0, Xvfb::kWidth, Xvfb::kHeight, "What to check", "the window closed"));
  EXPECT_NE(screen_text().find("high-risk symbol"), std::string::npos) << "the card keeps the headline";

  ASSERT_NO_FATAL_FAILURE(click_word("Details"));
  ASSERT_TRUE(wait_for_text("What to check (click opens diff)")) << "Details did not reopen the window";

  ASSERT_NO_FATAL_FAILURE(click_word("High", "widely_used_helper"));
  EXPECT_TRUE(wait_for_text("Change 1 of 1")) << "the row did not open its diff";
  stop();
}

}  // namespace change_impact_gui_test
}  // namespace vessarin::app::testing
