// The commit watch feature over a real repository: a new commit of the open
// project gives its skill experience on the next check, checks come at most
// every few seconds, and none runs while computer control drives the desktop.
#include <gtest/gtest.h>

#include <deque>
#include <optional>

#include "brain/rpg/skill_stats.hpp"
#include "git/base/git_test_repo.hpp"
#include "settings/settings.hpp"
#include "skills/commit_watch_feature.hpp"
#include "skills/skills_library.hpp"
#include "support/fake_window_facts.hpp"
#include "support/files.hpp"
#include "support/headless_ui.hpp"
#include "support/wait.hpp"
#include "util/time.hpp"

namespace vessarin::app::skills_tab {
namespace {

class CommitWatch : public git::testing::RepoTest {
 protected:
  void SetUp() override {
    RepoTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    git::testing::git_ok(repo, {"config", "user.name", "Test"});
    git::testing::git_ok(repo, {"config", "user.email", "test@example.invalid"});
    git::testing::git_ok(repo, {"config", "commit.gpgsign", "false"});
    vessarin::testing::write_text(skills::project_skills_dir(repo) / "parser" / "SKILL.md",
                                  "---\nname: Parser\ndescription: Parsing\n---\n# Parser\n");
    git::testing::commit_file(repo, "a.txt", "a\n", "first");
    window = std::make_unique<app::testing::FakeWindowFacts>(settings, repo);
    feature = std::make_unique<CommitWatchFeature>(
        *window, [this] { return controlled; }, NoticeSink([](const std::string&) {}));
  }
  // One logic pass after `seconds` more of the window's clock; then waits
  // until the check it may have started is done.
  void pass(double seconds) {
    ui.advance(seconds);
    ui.frame();
    feature->logic(ui.ctx());
    ASSERT_TRUE(vessarin::testing::wait_until([&] { return feature->idle(); }));
  }
  unsigned parser_xp() {
    for (const auto& stat : brain::rpg::load_skill_stats(repo, system_clock())) {
      if (stat.slug == "parser") return stat.xp;
    }
    return 0;
  }

  testing::HeadlessUi ui;
  settings::Settings settings = settings::Settings::defaults();
  bool controlled = false;
  std::unique_ptr<app::testing::FakeWindowFacts> window;
  std::unique_ptr<CommitWatchFeature> feature;
};

TEST_F(CommitWatch, ANewCommitGivesXpAtMostEveryFewSecondsAndNeverUnderComputerControl) {
  pass(0.0);  // the first check remembers the commits there are
  EXPECT_EQ(parser_xp(), 0u);

  controlled = true;
  git::testing::commit_file(repo, "b.txt", "b\n", "Fix parser cache");
  pass(skills::CommitXpWatch::kIntervalSeconds);
  EXPECT_EQ(parser_xp(), 0u);

  controlled = false;
  pass(0.0);
  EXPECT_EQ(parser_xp(), 20u);

  git::testing::commit_file(repo, "c.txt", "c\n", "Speed up parser");
  pass(0.0);  // too soon after the last check
  EXPECT_EQ(parser_xp(), 20u);
  pass(skills::CommitXpWatch::kIntervalSeconds);
  EXPECT_EQ(parser_xp(), 40u);
}

}  // namespace
}  // namespace vessarin::app::skills_tab
