// Commit XP from a real commit of a real repository.
#include "skills/commit_xp.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "brain/rpg/quest_store.hpp"
#include "brain/rpg/skill_stats.hpp"
#include "git/base/git_test_repo.hpp"
#include "skills/skills_library.hpp"
#include "support/files.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace vessarin::skills {
namespace {

// Each test gets a repository with one skill whose folder, name and description differ:
// parsing-tools, Parser and Parsing. The expected slug, parser, can therefore come only from the
// name.
class CommitXp : public git::testing::RepoTest {
 protected:
  void SetUp() override {
    RepoTest::SetUp();
    // A skip or fatal failure in the base SetUp returns from that function alone, so without this
    // check the git calls below would run on a repository that may not be ready.
    if (IsSkipped() || HasFatalFailure()) return;
    git::testing::git_ok(repo, {"config", "user.name", "Test"});
    git::testing::git_ok(repo, {"config", "user.email", "test@example.invalid"});
    // The repository's own setting wins over a user-wide one, so a machine that signs commits by
    // default needs no key here.
    git::testing::git_ok(repo, {"config", "commit.gpgsign", "false"});
    // The folder name differs from the slug of the skill's name.
    vessarin::testing::write_text(project_skills_dir(repo) / "parsing-tools" / "SKILL.md",
                                  "---\nname: Parser\ndescription: Parsing\n---\n# Parser\n");
    store = std::make_unique<brain::rpg::QuestStore>(brain::rpg::real_quest_files(clock), clock,
                                                     NoticeSink([](const std::string&) {}));
  }
  // The new commit's subject and files, as git reports them.
  std::vector<brain::XpAward> commit(const std::string& file, const std::string& subject) {
    git::testing::commit_file(repo, file, "x\n", subject);
    // git log ends the subject with a line feed, which would otherwise end up in the log message.
    const std::string said(text::trim(git::testing::git_ok(repo, {"log", "-1", "--pretty=%s"})));
    std::vector<std::string> files;
    std::istringstream listed(git::testing::git_ok(repo, {"diff-tree", "--no-commit-id", "--name-only", "-r", "HEAD"}));
    for (std::string line; std::getline(listed, line);) {
      if (!line.empty()) files.push_back(line);
    }
    return award_commit_xp(repo, said, files, *store);
  }

  // Declared before store, so it is destroyed after the store that was built with it.
  ManualClock clock{1'772'366'400'000};
  std::unique_ptr<brain::rpg::QuestStore> store;
};

TEST_F(CommitXp, ASharedKeywordGivesTwentyXpAndALogEntry) {
  const auto awards = commit("notes.txt", "Fix parser cache");
  ASSERT_EQ(awards.size(), 1u);
  EXPECT_EQ(awards[0].slug, "parser");
  EXPECT_EQ(awards[0].gained, 20u);
  const auto stats = brain::rpg::load_skill_stats(repo, clock);
  ASSERT_EQ(stats.size(), 1u);
  EXPECT_EQ(stats[0].slug, "parser");
  EXPECT_EQ(stats[0].xp, 20u);
  // Commit XP raises xp without counting as an attempt.
  EXPECT_EQ(stats[0].attempts, 0u);
  EXPECT_EQ(store->load(repo).log.back().message, "parser +20 XP (commit: Fix parser cache)");

  // Neither the subject nor other.txt shares a word with the skill, so no award comes back and the
  // stored total stays at 20.
  EXPECT_TRUE(commit("other.txt", "Update dependencies").empty());
  EXPECT_EQ(brain::rpg::load_skill_stats(repo, clock)[0].xp, 20u);
  // A changed file's name counts as well.
  EXPECT_EQ(commit("src/parser/main.cpp", "Tidy up").size(), 1u);
}

}  // namespace
}  // namespace vessarin::skills

namespace vessarin::skills {
namespace {

TEST_F(CommitXp, TheWatchRemembersTheFirstCountAndAwardsANewCommit) {
  git::testing::commit_file(repo, "a.txt", "a\n", "first");
  CommitXpWatch watch;
  EXPECT_TRUE(watch.poll(repo, 0.0, *store).empty());  // remembered only
  git::testing::commit_file(repo, "b.txt", "b\n", "Fix parser cache");
  EXPECT_TRUE(watch.poll(repo, 1.0, *store).empty());  // too soon
  // The poll at 1.0 must not use up the commit: it saw the second commit already, yet the award
  // has to come now, 3.0 after the poll that was accepted.
  const auto awards = watch.poll(repo, 3.0, *store);
  ASSERT_EQ(awards.size(), 1u);
  EXPECT_EQ(awards[0].slug, "parser");
  EXPECT_TRUE(watch.poll(repo, 6.0, *store).empty());  // no new commit
  EXPECT_TRUE(watch.poll(repo / "none", 9.0, *store).empty());
}

}  // namespace
}  // namespace vessarin::skills
