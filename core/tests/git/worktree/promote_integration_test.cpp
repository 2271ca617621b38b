// Promoting a campaign in real git: the checks before anything runs, the
// merge of its integration branch, a branch already merged, the gate (its
// failure, its output's tail, Stop), no integration worktree with a clean or
// a dirty tree, a conflict, and two promotions at once.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "brain/campaign/campaign_file.hpp"
#include "brain/rpg/quest_store.hpp"
#include "git/worktree/promote.hpp"
#include "git/worktree/worktree_repo.hpp"
#include "support/wait.hpp"
#include "util/time.hpp"

namespace vessarin::git::worktree {
namespace promote_integration_test {

using brain::campaign::Campaign;
using brain::campaign::CampaignState;
using testing::commit_file;
using testing::read_text;
using testing::write_text;

// The same id links the stored campaign, its missions, the name of its integration worktree and
// the subject of the merge commit.
constexpr std::string_view kId = "qst_c1";

// Gives each test a repository with one campaign that is ready to promote. Tests then change the
// campaign's state, its missions or its worktree, call promote, and read the outcome from git and
// from the stored campaign.
class Promote : public testing::CampaignRepoTest {
 protected:
  void SetUp() override {
    CampaignRepoTest::SetUp();
    // A fatal failure or a skip in the base set-up does not stop this function by itself, and
    // without a repository there is nothing to store into.
    if (IsSkipped() || HasFatalFailure()) return;
    store_campaign(CampaignState::ReadyForReview);
    // Both missions are done, so a test that changes nothing passes the check for verified work.
    store_missions(2, 2);
  }
  void store_campaign(CampaignState state) {
    const Campaign c{.id = std::string(kId), .title = "Release", .status = state, .auto_run = true};
    ASSERT_TRUE(brain::campaign::save_campaigns(repo, {c}, clock, sink));
  }
  // `total` missions of the campaign, the first `completed` of them done.
  void store_missions(int total, int completed) {
    // Starts from an empty file on each call, so a save replaces the earlier missions. With a
    // total of 3 and 2 completed, qst_m0 and qst_m1 are done and qst_m2 is active.
    brain::rpg::QuestStoreFile file;
    for (int i = 0; i < total; ++i) {
      brain::rpg::Quest q;
      q.id = "qst_m" + std::to_string(i);
      q.name = q.id;
      q.campaign_id = std::string(kId);
      q.status = i < completed ? brain::rpg::QuestStatus::Completed : brain::rpg::QuestStatus::Active;
      file.quests.push_back(q);
    }
    ASSERT_TRUE(quests.save(repo, file));
  }
  // Looks the campaign up again on each call, so a test sees the state that the promotion saved,
  // also while one is still running.
  Campaign stored() { return brain::campaign::find_campaign(repo, kId, clock).value(); }
  // Makes the campaign's integration worktree and commits one file there. An empty file name skips
  // the commit, which leaves the branch at main's tip and so already merged.
  CampaignWorktree integration_with(const std::string& file, const std::string& text) {
    auto made = create_campaign_worktree(repo, "campaign-" + std::string(kId), std::nullopt, clock);
    EXPECT_TRUE(made) << made.error().message;
    if (!file.empty()) commit_file(made->path, file, text, "campaign work");
    return *made;
  }
  Result<std::string> promote(const std::optional<std::string>& command = std::nullopt) {
    // The services are put together at the time of the call, so a test has to set up the gate
    // before it calls this.
    return promote_campaign(repo, kId, command, PromoteServices{quests, clock, sink, gate});
  }
  std::string head() { return git_text(repo, {"rev-parse", "HEAD"}); }
  std::string short_head() { return git_text(repo, {"rev-parse", "--short", "HEAD"}); }

  SystemClock clock;
  // Declared after the clock because its initializer uses it; members are built in the order of
  // their declaration.
  brain::rpg::QuestStore quests{brain::rpg::real_quest_files(clock), clock, sink};
  PromoteGate gate;
};

TEST_F(Promote, OnlyAFullyVerifiedCampaignInReviewIsPromoted) {
  auto missing = promote_campaign(repo, "qst_other", std::nullopt, PromoteServices{quests, clock, sink, gate});
  EXPECT_EQ(missing.error().message, "Campaign 'qst_other' not found.");

  // A campaign without missions is refused as well: 0 of 0 does not count as verified.
  store_missions(0, 0);
  EXPECT_EQ(promote().error().message, "Campaign 'Release' is not fully verified Done (0/0 done).");
  store_missions(3, 2);
  EXPECT_EQ(promote().error().message, "Campaign 'Release' is not fully verified Done (2/3 done).");
  // A refusal must leave the stored state alone, so that the campaign can be promoted once its
  // missions are done.
  EXPECT_EQ(stored().status, CampaignState::ReadyForReview);

  // With all missions done again, the state is the only reason left for a refusal.
  store_missions(2, 2);
  for (CampaignState state : {CampaignState::Running, CampaignState::Done, CampaignState::Planning}) {
    store_campaign(state);
    EXPECT_EQ(promote().error().message, "Campaign 'Release' is " +
                                             std::string(brain::campaign::campaign_state_name(state)) +
                                             ", not ReadyForReview.");
  }
}

TEST_F(Promote, TheIntegrationBranchIsMergedBehindAPassingGateAndItsWorktreeRemoved) {
  const CampaignWorktree wt = integration_with("feature.txt", "shipped\n");
  // The file is so far only on the integration branch, and a failing gate leaves main where it
  // was, so the gate has to run in the worktree, ahead of the merge. The spaces around the command
  // are gone from the message below.
  auto shipped = promote(std::string("  test -f feature.txt && echo gate-ok  "));
  ASSERT_TRUE(shipped) << shipped.error().message;
  // short_head runs after the promotion, so it gives the id of the new merge commit and not of the
  // tip before it.
  EXPECT_EQ(*shipped, "Campaign \"Release\" shipped and marked Done. Promoted campaign into main (merge " +
                          short_head() + "); removed worktree " + wt.path.string() + " and branch " + wt.branch +
                          ". Gate: `test -f feature.txt && echo gate-ok` \u2192 exit 0; gate-ok");
  EXPECT_EQ(git_text(repo, {"log", "-1", "--format=%s"}), "Promote campaign: qst_c1");
  EXPECT_EQ(read_text(repo / "feature.txt"), "shipped\n");
  EXPECT_FALSE(stdfs::exists(wt.path));
  EXPECT_FALSE(branch_exists(wt.branch));
  const Campaign after = stored();
  EXPECT_EQ(after.status, CampaignState::Done);
  EXPECT_EQ(after.paused_reason, std::nullopt);
  EXPECT_EQ(git_text(repo, {"status", "--porcelain"}), "");
}

TEST_F(Promote, AnInterruptedPromotionRunsAgainAndAMergedBranchIsNotMergedTwice) {
  const CampaignWorktree wt = integration_with("", "");
  // Stands for a run that ended halfway. Promoting is accepted like ReadyForReview, or such a
  // campaign could never be finished.
  store_campaign(CampaignState::Promoting);
  const std::string before = head();
  // A command of spaces alone counts as no gate, which is why the message has no gate part.
  auto shipped = promote(std::string("   "));
  ASSERT_TRUE(shipped) << shipped.error().message;
  // The branch has nothing that main lacks, so no commit is made, yet the worktree and the branch
  // are still removed.
  EXPECT_EQ(head(), before);
  EXPECT_EQ(*shipped, "Campaign \"Release\" shipped and marked Done. Promoted campaign into main (merge " +
                          short_head() + "); removed worktree " + wt.path.string() + " and branch " + wt.branch + ".");
  EXPECT_EQ(stored().status, CampaignState::Done);
}

TEST_F(Promote, AFailingGateShowsTheTailOfItsOutputAndKeepsEverything) {
  const CampaignWorktree wt = integration_with("feature.txt", "work\n");
  // 500 bytes; the last 400 would begin inside the "é".
  const std::string output = std::string(99, 'a') + "\u00e9" + std::string(399, 'c');
  write_text(tmp.path() / "gate-output.txt", output);
  const std::string command = "cat '" + (tmp.path() / "gate-output.txt").string() + "'; exit 3";
  const std::string before = head();
  auto failed = promote(command);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "Promote verification gate failed: verify command exited 3 Gate: `" + command +
                                        "` \u2192 exit 3; \u2026" + std::string(399, 'c') +
                                        " Integration worktree kept at " + wt.path.string() + " (branch " +
                                        wt.branch + ").");
  // The gate failed before the merge, so main has not moved and there is nothing to undo.
  EXPECT_EQ(head(), before);
  EXPECT_TRUE(stdfs::is_regular_file(wt.path / "feature.txt"));
  const Campaign after = stored();
  // Back in review rather than left in Promoting, so that the same call can be made again after a
  // repair.
  EXPECT_EQ(after.status, CampaignState::ReadyForReview);
  EXPECT_EQ(after.paused_reason, std::nullopt);
}

TEST_F(Promote, AHangingGateEndsOnStop) {
  CancelFlag stop;
  // The gate holds its own copy of the flag, and cancelling the test's flag reaches it.
  gate.stop = stop;
  std::jthread stopper([&] {
    // Waits for the stored state, so that the cancel comes after the promotion has begun and does
    // not stop it at the door.
    EXPECT_TRUE(vessarin::testing::wait_until([&] { return stored().status == CampaignState::Promoting; }));
    stop.cancel();
  });
  auto stopped = promote(std::string("sleep 600"));
  stopper.join();
  ASSERT_FALSE(stopped);
  // A killed gate has a reason in place of an exit code. There is no output to quote and no
  // integration worktree, so both of those parts are absent from the message.
  EXPECT_EQ(stopped.error().message,
            "Promote verification gate failed: verify command exited [killed: verification cancelled] Gate: `sleep "
            "600` \u2192 exit [killed: verification cancelled]");
  EXPECT_EQ(stored().status, CampaignState::ReadyForReview);
}

TEST_F(Promote, WithoutAnIntegrationWorktreeTheWorkOnMainIsCommittedWhenDirty) {
  // Taken before both promotions: the second message names this tip as well as the commit that it
  // adds.
  const std::string tip = short_head();
  auto clean = promote();
  ASSERT_TRUE(clean) << clean.error().message;
  EXPECT_EQ(*clean, "Campaign \"Release\" shipped and marked Done. No integration worktree; campaign work is already "
                    "on `main` tip " + tip + " (working tree clean).");
  EXPECT_EQ(short_head(), tip);

  // The first promotion left the campaign Done, which would be refused.
  store_campaign(CampaignState::ReadyForReview);
  write_text(repo / "notes" / "release.md", "notes\n");
  auto dirty = promote();
  ASSERT_TRUE(dirty) << dirty.error().message;
  EXPECT_EQ(*dirty, "Campaign \"Release\" shipped and marked Done. No integration worktree; campaign work is already "
                    "on `main` tip " + tip + " (working tree dirty \u2014 commit campaign files before Done if "
                    "needed). Committed local-main campaign changes (" + short_head() + ").");
  EXPECT_EQ(git_text(repo, {"log", "-1", "--format=%s"}), "campaign: Release");
  EXPECT_EQ(git_text(repo, {"status", "--porcelain"}), "");
  EXPECT_EQ(stored().status, CampaignState::Done);
}

TEST_F(Promote, AConflictAbortsTheMergeAndSendsTheCampaignBackToReview) {
  const CampaignWorktree wt = integration_with("README.md", "theirs\n");
  // Main and the integration branch now change the same file from a common start, which makes the
  // merge conflict.
  commit_file(repo, "README.md", "ours\n", "ours");
  const std::string before = head();
  auto conflicted = promote();
  ASSERT_FALSE(conflicted);
  EXPECT_EQ(conflicted.error().message, "Promote conflicted; merge aborted. Resolve in " + wt.path.string() +
                                            " (branch " + wt.branch + "). Conflicts: README.md.");
  EXPECT_EQ(head(), before);
  EXPECT_EQ(git_text(repo, {"status", "--porcelain"}), "");
  // The worktree and its branch have to outlive the failure, since the message sends the user
  // there to resolve the conflict.
  EXPECT_TRUE(stdfs::is_directory(wt.path));
  EXPECT_TRUE(branch_exists(wt.branch));
  EXPECT_EQ(stored().status, CampaignState::ReadyForReview);
}

TEST_F(Promote, OnePromotionOfAProjectAtATime) {
  const CampaignWorktree wt = integration_with("feature.txt", "work\n");
  const stdfs::path started = tmp.path() / "started";
  const stdfs::path go = tmp.path() / "go";
  // Opening a named pipe to read blocks until a writer opens it, so the gate holds the first
  // promotion in place for as long as the test needs.
  ASSERT_EQ(::mkfifo(go.c_str(), 0600), 0);
  // The started file is written before the gate blocks on the pipe, so once it exists the
  // promotion is known to be inside its gate.
  const std::string command = "echo up > '" + started.string() + "'; read line < '" + go.string() + "'";
  Result<std::string> first = Error("not run");
  std::jthread promoting([&] { first = promote(command); });
  ASSERT_TRUE(vessarin::testing::wait_for_file(started));

  // Promoting alone is no ground for refusal, as an interrupted promotion may run again. What
  // refuses this call is the lock held by the first one, and it answers at once instead of
  // waiting.
  auto second = promote();
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message, "Campaign 'Release' is already being promoted.");
  EXPECT_EQ(stored().status, CampaignState::Promoting);

  // The temporary stream is flushed and closed at the end of this statement, which lets the gate's
  // read return.
  std::ofstream(go) << "go\n";
  promoting.join();
  // The result is written by the other thread, so it may be read only after the join.
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_TRUE(first->starts_with("Campaign \"Release\" shipped and marked Done. Promoted campaign into main"));
  EXPECT_EQ(stored().status, CampaignState::Done);
  // The lock went with the first promotion: a later call reads the state.
  EXPECT_EQ(promote().error().message, "Campaign 'Release' is Done, not ReadyForReview.");
  EXPECT_FALSE(stdfs::exists(wt.path));
}

}  // namespace promote_integration_test
}  // namespace vessarin::git::worktree
