// The Source Control view in the real program under a private Xvfb, read
// from its frame report: the activity bar's item shows it; a folder outside
// any repository shows git's own message; with no git on PATH the view says
// Git is not installed (a screenshot is kept); one commit behind a local bare
// upstream, Sync pulls and the arrows read 0 after the refresh; the picker,
// opened by the branch button, switches to a branch and creates one.
#include <gtest/gtest.h>

#include <string>

#include "git/git_test_repo.hpp"
#include "main/shell_state.hpp"
#include "support/files.hpp"
#include "support/side_bar_window.hpp"
#include "support/wait.hpp"
#include "support/window_test_support.hpp"
#include "support/x11_harness.hpp"
#include "util/env.hpp"
#include "util/text.hpp"

namespace vessarin::app::testing {
namespace source_control_gui_test {

std::string glyph(char32_t cp) {
  std::string out;
  text::append_utf8(out, cp);
  return out;
}

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

class SourceControlGui : public SideBarWindowTest {
 protected:
  SourceControlGui() : SideBarWindowTest("scm-gui-home") {}
  void SetUp() override {
    REQUIRE_PEER("git");
    git::testing::isolate_git_config();
    SideBarWindowTest::SetUp();
  }
  bool click_item(SidebarView view, const std::string& what) {
    const std::string item = glyph(activity_item_icon(view));
    return click_when([&](const ReportedText& t) { return t.text == item && t.rect.x1 < kActivityBarWidth; }, what);
  }
  // A fresh profile may open on Source Control: the Search view first, then
  // the activity bar's Source Control item.
  void open_view() {
    ASSERT_TRUE(click_item(SidebarView::Search, "the Search item"));
    ASSERT_TRUE(click_item(SidebarView::SourceControl, "the Source Control item"));
  }
  bool click_side(const std::function<bool(const std::string&)>& pick, const std::string& what) {
    return click_when([&](const ReportedText& t) { return t.rect.x0 > kActivityBarWidth && pick(t.text); }, what);
  }
  static std::function<bool(const std::string&)> holding(std::string needle) {
    return [needle = std::move(needle)](const std::string& text) { return text.find(needle) != std::string::npos; };
  }
  static std::function<bool(const std::string&)> exactly(std::string word) {
    return [word = std::move(word)](const std::string& text) { return text == word; };
  }
  std::string head_of(const stdfs::path& repo) {
    return trimmed(git::testing::git_ok(repo, {"rev-parse", "--abbrev-ref", "HEAD"}));
  }
  // Commits as the test's author (the program's own git sees only its HOME).
  void commit(const stdfs::path& repo, const std::string& file, const std::string& body, const std::string& message) {
    git::testing::git_ok(repo, {"-c", "user.name=Test", "-c", "user.email=test@example.invalid", "add", "-A"});
    vessarin::testing::write_text(repo / file, body);
    git::testing::git_ok(repo, {"add", file});
    git::testing::git_ok(repo, {"-c", "user.name=Test", "-c", "user.email=test@example.invalid", "commit", "-q", "-m",
                                message});
  }
};

TEST_F(SourceControlGui, TheActivityItemShowsTheViewAndAFolderOutsideARepositoryShowsGitsMessage) {
  ASSERT_NO_FATAL_FAILURE(start_on_project());
  ASSERT_NO_FATAL_FAILURE(open_view());
  ASSERT_TRUE(watch_.wait_for(shows("Git status unavailable")))
      << "the view did not show: " << (watch_.last() ? watch_.last()->all_text() : std::string());
  EXPECT_TRUE(watch_.wait_for(shows("not a git repository")));
  (void)x_->grab(artifacts_dir() / "scm-no-repository.png");
}

TEST_F(SourceControlGui, WithNoGitOnPathTheViewSaysGitIsNotInstalled) {
  platform::EnvChanges env = isolated_env(home_.path());
  env.set["PATH"] = bin().string();
  app_ = start_vessarin_on(*x_, proj(), env, &watch_);
  ASSERT_NE(app_, nullptr);
  follow_ = FrameWatches::follow(app_->pid(), watch_);
  xdo_ = XDo(x_->display());
  window_ = xdo_.window_of_pid(app_->pid());
  ASSERT_TRUE(window_) << "no window";
  ASSERT_NO_FATAL_FAILURE(open_view());
  ASSERT_TRUE(watch_.wait_for(shows("Git is not installed"))) << "no Git-missing card";
  EXPECT_TRUE(watch_.wait_for(shows("Check again")));
  EXPECT_TRUE(watch_.wait_for(shows("Get Git")));
  EXPECT_TRUE(x_->grab(artifacts_dir() / "scm-git-missing.png"));
}

TEST_F(SourceControlGui, SyncPullsTheCommitBehindAndThePickerSwitchesAndCreates) {
  // proj is a clone one commit behind its bare origin, and knows it.
  const stdfs::path origin = home_.path() / "origin.git";
  const stdfs::path other = home_.path() / "other";
  stdfs::remove_all(proj());
  git::testing::git_ok(home_.path(), {"init", "-q", "--bare", origin.string()});
  git::testing::git_ok(home_.path(), {"clone", "-q", origin.string(), other.string()});
  git::testing::git_ok(other, {"checkout", "-q", "-b", "main"});
  commit(other, "shared.txt", "one\n", "first");
  git::testing::git_ok(other, {"push", "-q", "-u", "origin", "main"});
  git::testing::git_ok(home_.path(), {"clone", "-q", origin.string(), proj().string()});
  git::testing::git_ok(proj(), {"branch", "-q", "dev"});
  commit(other, "shared.txt", "two\n", "second");
  git::testing::git_ok(other, {"push", "-q", "origin", "main"});
  git::testing::git_ok(proj(), {"fetch", "-q"});

  ASSERT_NO_FATAL_FAILURE(start_on_project());
  ASSERT_NO_FATAL_FAILURE(open_view());
  const std::string down = glyph(0xE03E), up = glyph(0xE08E);
  ASSERT_TRUE(click_side(holding(down + "1"), "the Sync button"));
  ASSERT_TRUE(watch_.wait_for(shows("Pulled 1 commit from origin/main."))) << "no sync notice";
  ASSERT_TRUE(watch_.wait_for(shows(down + "0"))) << "the arrows after the refresh";
  EXPECT_EQ(vessarin::testing::read_text(proj() / "shared.txt"), "two\n");

  // The branch button opens the picker; a row switches.
  ASSERT_TRUE(click_side(holding(" main "), "the branch button"));
  ASSERT_TRUE(watch_.wait_for(shows("2 branches"))) << "no picker";
  ASSERT_TRUE(click_side(exactly("dev"), "the dev row"));
  ASSERT_TRUE(vessarin::testing::wait_until([&] { return head_of(proj()) == "dev"; })) << head_of(proj());
  ASSERT_TRUE(watch_.wait_for(shows(" dev ")));
  (void)x_->grab(artifacts_dir() / "scm-switched.png");

  // And creates one from its name.
  ASSERT_TRUE(click_side(holding(" dev "), "the branch button"));
  ASSERT_TRUE(watch_.wait_for([](const ReportedFrame& f) {
    const std::string all = f.all_text();
    return all.find("Create new branch") != std::string::npos && all.find("Loading branches") == std::string::npos;
  }));
  ASSERT_TRUE(click_side(holding("Create new branch"), "Create new branch"));
  ASSERT_TRUE(watch_.wait_for(shows("new-branch-name")))
      << (watch_.last() ? watch_.last()->all_text() : std::string());
  ASSERT_TRUE(click_side(holding("new-branch-name"), "the name field"));
  ASSERT_TRUE(xdo_.type("topic/x"));
  ASSERT_TRUE(watch_.wait_for(shows("topic/x")));
  ASSERT_TRUE(click_side(exactly("Create branch"), "Create branch"));
  EXPECT_TRUE(vessarin::testing::wait_until([&] { return head_of(proj()) == "topic/x"; })) << head_of(proj());
}

}  // namespace source_control_gui_test
}  // namespace vessarin::app::testing
