// A mission's whole completion in real git: a campaign mission's work is
// committed in its worktree (or in the main worktree), its campaign moves on
// to the next mission under the conductor's claim, and a repeat awards
// nothing and commits nothing.
#include <gtest/gtest.h>

#include "brain/campaign/campaign_file.hpp"
#include "brain/missions/campaign_engine.hpp"
#include "brain/missions/change_records.hpp"
#include "brain/missions/quest_board.hpp"
#include "brain/rpg/quest_store.hpp"
#include "git/worktree/worktree.hpp"
#include "git/worktree/worktree_repo.hpp"
#include "support/foreign_lock.hpp"
#include "util/time.hpp"

namespace vessarin::brain::missions {
namespace mission_completion_test {

using campaign::Campaign;
using campaign::CampaignState;

// Each test starts from a fresh repository with three open missions: qst_m1 and qst_m2 in campaign
// qst_c1, and qst_chat in none. The campaign record itself is not stored here, so a test that
// needs it calls store_campaign first.
class MissionCompletion : public git::worktree::testing::CampaignRepoTest {
 protected:
  void SetUp() override {
    CampaignRepoTest::SetUp();
    // A skip or fatal failure in the base SetUp returns only from that function, so without this
    // check the seeding would go on without a usable repository.
    if (IsSkipped() || HasFatalFailure()) return;
    rpg::QuestStoreFile file;
    for (const char* id : {"qst_m1", "qst_m2"}) {
      rpg::Quest q;
      q.id = id;
      q.name = std::string("Build ") + id;
      q.campaign_id = "qst_c1";
      q.created_at = timefmt::rfc3339_ms(clock.now_ms());
      file.quests.push_back(q);
    }
    // qst_m2 follows qst_m1, so a claim on it after qst_m1 completes shows that the campaign moved
    // on.
    file.quests[1].depends_on = {"qst_m1"};
    rpg::Quest chat;
    chat.id = "qst_chat";
    chat.name = "Plan the offsite";
    chat.created_at = timefmt::rfc3339_ms(clock.now_ms());
    file.quests.push_back(chat);
    ASSERT_TRUE(store->save(repo, file));
  }

  // Saves a list that holds just this campaign. A failed ASSERT leaves only this helper, not the
  // test that called it.
  void store_campaign(CampaignState state, bool auto_run = true) {
    const Campaign c{.id = "qst_c1", .title = "Release", .status = state, .auto_run = auto_run};
    ASSERT_TRUE(campaign::save_campaigns(repo, {c}, clock, sink));
  }

  // Loads the store again on each call, so a test sees what was saved and must call again after a
  // change. It uses ADD_FAILURE because ASSERT macros cannot be used in a function that returns a
  // value.
  rpg::Quest mission(std::string_view id) {
    for (const rpg::Quest& q : store->load(repo).quests) {
      if (q.id == id) return q;
    }
    ADD_FAILURE() << "no mission " << id;
    return {};
  }

  // Members are built in the order they are declared: the store needs the clock and the board
  // needs the store, so these three must keep their order.
  SystemClock clock;
  std::shared_ptr<rpg::QuestStore> store =
      std::make_shared<rpg::QuestStore>(rpg::real_quest_files(clock), clock, NoticeSink([](const std::string&) {}));
  QuestBoard board{MissionEngineServices{store, {}, nullptr, nullptr}};
};

TEST_F(MissionCompletion, ACampaignMissionCommitsInItsWorktreeAndTheConductorTakesTheNext) {
  store_campaign(CampaignState::Running);
  // The worktree's name is the mission id, a dash and the mission name. finish_mission gets only
  // the repository and the id, yet its commit has to land in this worktree.
  auto made = git::worktree::create_campaign_worktree(repo, "qst_m1-Build qst_m1", std::nullopt, clock);
  ASSERT_TRUE(made) << made.error().message;
  git::worktree::testing::write_text(made->path / "feature.txt", "done\n");

  auto awards = board.finish_mission(repo, "qst_m1", {"feature.txt written"});
  ASSERT_TRUE(awards) << awards.error().message;

  EXPECT_EQ(git_text(made->path, {"log", "-1", "--format=%s"}), "campaign(Release): Build qst_m1");
  // An empty status shows that the new, untracked feature.txt went into the commit too.
  EXPECT_EQ(git_text(made->path, {"status", "--porcelain"}), "");
  EXPECT_EQ(mission("qst_m1").status, rpg::QuestStatus::Completed);
  const rpg::Quest next = mission("qst_m2");
  ASSERT_TRUE(next.claim.has_value());
  // The conductor claims under a session id made of "conductor:" and the campaign id, which tells
  // its lease apart from an agent's.
  EXPECT_EQ(next.claim->session_id, "conductor:qst_c1");
  EXPECT_EQ(campaign::find_campaign(repo, "qst_c1", clock)->status, CampaignState::Running);

  // A clean worktree on the next completion makes no commit.
  const std::string head = git_text(made->path, {"rev-parse", "HEAD"});
  auto second = board.finish_mission(repo, "qst_m1", {});
  ASSERT_TRUE(second) << second.error().message;
  // The repeat passes no evidence and still succeeds. The empty award list shows that a completion
  // pays out once.
  EXPECT_TRUE(second->empty());
  EXPECT_EQ(git_text(made->path, {"rev-parse", "HEAD"}), head);
}

TEST_F(MissionCompletion, WithoutAMissionWorktreeTheMainWorktreeIsCommittedOnlyWhenItChanged) {
  store_campaign(CampaignState::Running);
  const std::string first = git_text(repo, {"rev-parse", "HEAD"});
  // The evidence names a path, but no file is written, so there is nothing to commit. Saving the
  // completion does not count as a change either.
  ASSERT_TRUE(board.finish_mission(repo, "qst_m1", {"docs/notes.md"}));
  EXPECT_EQ(git_text(repo, {"rev-parse", "HEAD"}), first);  // nothing to commit

  git::worktree::testing::write_text(repo / "result.txt", "ok\n");
  ASSERT_TRUE(board.finish_mission(repo, "qst_m2", {"result.txt"}));
  EXPECT_EQ(git_text(repo, {"log", "-1", "--format=%s"}), "campaign(Release): Build qst_m2");
}

TEST_F(MissionCompletion, ACampaignRemovedBeforeAdvancementLeavesTheCompletionStanding) {
  // No campaign record: the message names the id and nothing advances.
  git::worktree::testing::write_text(repo / "result.txt", "ok\n");
  // With no campaign record there is no title for the commit message, so the id takes its place.
  // The commit and the completion both stand although the campaign cannot advance.
  auto awards = board.finish_mission(repo, "qst_m1", {"result.txt"});
  ASSERT_TRUE(awards) << awards.error().message;
  EXPECT_EQ(git_text(repo, {"log", "-1", "--format=%s"}), "campaign(qst_c1): Build qst_m1");
  EXPECT_EQ(mission("qst_m1").status, rpg::QuestStatus::Completed);
  EXPECT_FALSE(mission("qst_m2").claim.has_value());
}

// Finishing qst_m1 leaves qst_m2 open, so the campaign stays in Planning, and the conductor takes
// no claim. Both the state and the auto-run flag differ from the first test.
TEST_F(MissionCompletion, APlanningCampaignWithoutAutoRunIsOnlyCheckedForShipping) {
  store_campaign(CampaignState::Planning, false);
  ASSERT_TRUE(board.finish_mission(repo, "qst_m1", {"result"}));
  EXPECT_FALSE(mission("qst_m2").claim.has_value());
  EXPECT_EQ(campaign::find_campaign(repo, "qst_c1", clock)->status, CampaignState::Planning);
}

TEST_F(MissionCompletion, AChatMissionCompletesWithOneChangeRecordAndNoCommit) {
  // This file makes the worktree dirty, so the unchanged HEAD below shows that a mission outside a
  // campaign commits nothing even when there is something to commit.
  git::worktree::testing::write_text(repo / "stray.txt", "x\n");
  const std::string first = git_text(repo, {"rev-parse", "HEAD"});
  auto awards = board.finish_mission(repo, "qst_chat", {"out.txt"});
  ASSERT_TRUE(awards) << awards.error().message;
  EXPECT_EQ(mission("qst_chat").column, rpg::BoardColumn::Done);
  EXPECT_EQ(read_change_records(repo).size(), 1u);
  EXPECT_EQ(git_text(repo, {"rev-parse", "HEAD"}), first);

  // Evidence of spaces counts as none; a deleted mission is not found.
  EXPECT_FALSE(board.finish_mission(repo, "qst_m1", {"   "}));
  EXPECT_EQ(mission("qst_m1").status, rpg::QuestStatus::Active);
  auto missing = board.finish_mission(repo, "qst_gone", {"x"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "Mission not found.");
}

// The refusal has to come before the first write: neither the quest file nor the change records
// may show a trace of the attempt, so that the caller can simply retry.
TEST_F(MissionCompletion, ABrainLockHeldByAnotherProgramWritesNothing) {
  store_campaign(CampaignState::Running);
  const std::string before = git::worktree::testing::read_text(rpg::quest_file_path(repo));
  ::vessarin::testing::LockHolder other(repo);
  // The other holder must have the lock before the call, or finish_mission could get it first and
  // succeed.
  ASSERT_TRUE(other.ready());
  auto refused = board.finish_mission(repo, "qst_m1", {"result"});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "brain write lock timed out; retry mutation");
  other.release();
  EXPECT_EQ(git::worktree::testing::read_text(rpg::quest_file_path(repo)), before);
  EXPECT_TRUE(read_change_records(repo).empty());
}

}  // namespace mission_completion_test
}  // namespace vessarin::brain::missions
