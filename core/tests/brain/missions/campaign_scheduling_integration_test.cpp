// Campaign scheduling and settings on the real quest, campaign and edge
// files: readiness, retries and repair attempts, the approach and model
// route, open work, and the deletion of a campaign in real git.
#include <gtest/gtest.h>

#include "brain/base/edge_store.hpp"
#include "brain/campaign/campaign_file.hpp"
#include "brain/missions/campaign_fixture.hpp"
#include "brain/missions/campaign_scheduling.hpp"
#include "git/worktree/worktree.hpp"
#include "git/worktree/worktree_repo.hpp"
#include "support/files.hpp"
#include "support/foreign_lock.hpp"

namespace vessarin::brain::missions::campaign_test {
namespace {

// Gives the tests the store as a reference, the form the scheduling functions take it in; it
// dereferences the base fixture's pointer, so it must not be called before that fixture has built
// the store.
class CampaignScheduling : public CampaignFixture {
 protected:
  rpg::QuestStore& store() { return *store_; }
};

// Keeps the order of the input, so comparing the result checks the order of the missions as well
// as which ones were chosen.
std::vector<std::string> scheduling_ids(const std::vector<Quest>& quests) {
  std::vector<std::string> out;
  for (const Quest& q : quests) out.push_back(q.id);
  return out;
}

// The missions are stored as done, open, b, c, f, x. Of those in campaign "qst_c", "qst_done" and
// "qst_f" drop out by status and mission "qst_c" by its open dependency, which leaves "qst_open"
// and "qst_b" in stored order.
TEST_F(CampaignScheduling, ReadyMissionsAreTheCampaignsActiveOnesWithCompletedDependenciesInFileOrder) {
  mission("qst_done", "done", QuestStatus::Completed);
  mission("qst_open", "open", QuestStatus::Active);
  // "qst_elsewhere" names no stored mission. "qst_b" is still expected to be ready, so a
  // dependency that can't be found doesn't hold a mission back.
  mission("qst_b", "after done", QuestStatus::Active, {"qst_done", "qst_elsewhere"});
  // This mission has the same id as its campaign. The campaign argument must be matched against
  // the missions' campaign ids and not their own ids.
  mission("qst_c", "after open", QuestStatus::Active, {"qst_open"});
  mission("qst_f", "failed", QuestStatus::Failed);
  mission("qst_x", "other campaign", QuestStatus::Active, {}, "qst_other");
  EXPECT_EQ(scheduling_ids(ready_campaign_missions(store(), ws_, "qst_c")),
            (std::vector<std::string>{"qst_open", "qst_b"}));
  // Campaign ids are matched with their case. A wrong case and an unknown id both give an empty
  // list, not an error.
  EXPECT_TRUE(ready_campaign_missions(store(), ws_, "QST_C").empty());
  EXPECT_TRUE(ready_campaign_missions(store(), ws_, "qst_none").empty());
}

// The decision is derived from the repair attempts in the mission's event log: the next attempt is
// the number recorded plus one, and retries end at the second recorded attempt or at one logged as
// having changed nothing.
TEST_F(CampaignScheduling, RetriesEndAfterTwoRepairAttemptsOrOneThatChangedNothing) {
  // An unknown mission is retried once with the default reason.
  EXPECT_EQ(decide_mission_retry(store(), ws_, "qst_ghost"),
            (RetryDecision{.kind = RetryDecision::Kind::Retry, .mission_id = "qst_ghost",
                           .reason = std::string(kDefaultRetryReason), .attempt = 1}));
  Quest q = mission("qst_fix", "fix", QuestStatus::Active);
  // The mission's next action becomes the reason of the retry; the default reason stands in when
  // there is no mission to take it from.
  q.next_action = "rerun the failing test";
  save(q);
  EXPECT_EQ(decide_mission_retry(store(), ws_, "qst_fix").reason, "rerun the failing test");
  EXPECT_EQ(decide_mission_retry(store(), ws_, "qst_fix").attempt, 1u);

  // By a unique prefix; the count comes back.
  ASSERT_EQ(record_repair_attempt(store(), ws_, "qst_fi", "patched the parser", true).value(), 1u);
  // One attempt is recorded, so the next is number 2. That equals the maximum and is still
  // allowed: the limit is reached when two are recorded, not when the second is offered.
  RetryDecision second = decide_mission_retry(store(), ws_, "qst_fix");
  EXPECT_EQ(second.kind, RetryDecision::Kind::Retry);
  EXPECT_EQ(second.attempt, 2u);
  EXPECT_EQ(second.max_attempts, 2u);
  ASSERT_EQ(record_repair_attempt(store(), ws_, "qst_fix", "second try", true).value(), 2u);
  // With two attempts recorded the decision turns to GiveUp: the attempt number falls back to 0,
  // the summaries come oldest first and the reason is still the mission's next action.
  EXPECT_EQ(decide_mission_retry(store(), ws_, "qst_fix"),
            (RetryDecision{.kind = RetryDecision::Kind::GiveUp, .mission_id = "qst_fix",
                           .reason = "rerun the failing test", .attempt = 0,
                           .attempt_summaries = {"patched the parser", "second try"}}));
  // An attempt is kept as an event at the end of the mission's log. The exact time can be compared
  // because it comes from the test's clock and not from the system.
  const rpg::MissionEvent last = m("qst_fix").event_log.back();
  EXPECT_EQ(last.kind, "repair-attempt");
  EXPECT_EQ(last.at, "2026-03-01T12:00:00.000Z");
  // Evidence stays empty for an attempt that changed something. The no-change marker tested below
  // is what sets the two kinds apart.
  EXPECT_TRUE(last.evidence.empty());

  mission("qst_idle", "idle", QuestStatus::Active);
  // The last argument tells whether the attempt changed anything. With false, this single attempt
  // ends the retries although one more would fit under the maximum of two.
  ASSERT_EQ(record_repair_attempt(store(), ws_, "qst_idle", "nothing moved", false).value(), 1u);
  EXPECT_EQ(m("qst_idle").event_log.back().evidence, (std::vector<std::string>{"no-change"}));
  const RetryDecision gave_up = decide_mission_retry(store(), ws_, "qst_idle");
  EXPECT_EQ(gave_up.kind, RetryDecision::Kind::GiveUp);
  EXPECT_EQ(gave_up.attempt_summaries, (std::vector<std::string>{"nothing moved"}));

  // "qst_" names several missions; a missing one is refused by its reference.
  EXPECT_EQ(record_repair_attempt(store(), ws_, "qst_", "x", true).error().message, "no mission matching qst_");
  // References are matched with their case, so "QST_FIX" doesn't find "qst_fix". The message
  // repeats the reference as it was passed.
  EXPECT_EQ(record_repair_attempt(store(), ws_, "QST_FIX", "x", true).error().message,
            "no mission matching QST_FIX");
}

// The first approach written wins, while the model route can be replaced or cleared at will. Both
// writes are refused for a campaign that doesn't exist.
TEST_F(CampaignScheduling, TheApproachIsChosenOnceAndTheModelRouteIsTrimmedOrCleared) {
  store_campaign({.id = "qst_c", .title = "Release", .status = CampaignState::Running});
  using A = campaign::CampaignApproach;
  EXPECT_EQ(lock_campaign_approach(store(), ws_, "qst_c", A::Serial).value(), A::Serial);
  // Asking for Isolated after Serial succeeds but hands back Serial. A caller must go on with the
  // returned approach, not with the one it asked for.
  EXPECT_EQ(lock_campaign_approach(store(), ws_, "qst_c", A::Isolated).value(), A::Serial);
  EXPECT_EQ(campaign_record("qst_c").approach, A::Serial);
  EXPECT_EQ(lock_campaign_approach(store(), ws_, "QST_C", A::Isolated).error().message, "Campaign not found.");

  // Spaces and the newline are cut from both ends before the route is stored. A route that is
  // blank after that clears the field, as the next write shows.
  ASSERT_TRUE(set_campaign_model_route(store(), ws_, "qst_c", std::string("  openai/gpt-5 \n")));
  EXPECT_EQ(campaign_record("qst_c").model_route, "openai/gpt-5");
  ASSERT_TRUE(set_campaign_model_route(store(), ws_, "qst_c", std::string("   ")));
  EXPECT_EQ(campaign_record("qst_c").model_route, std::nullopt);
  // Sets a route again first, so that the clearing by nullopt that follows has something to
  // remove.
  ASSERT_TRUE(set_campaign_model_route(store(), ws_, "qst_c", std::string("m")));
  ASSERT_TRUE(set_campaign_model_route(store(), ws_, "qst_c", std::nullopt));
  EXPECT_EQ(campaign_record("qst_c").model_route, std::nullopt);
  EXPECT_EQ(set_campaign_model_route(store(), ws_, "qst_none", std::string("m")).error().message,
            "Campaign not found.");
}

// Four writes run while another holder has the brain lock. They must give the same error, and the
// campaign must come out unchanged.
TEST_F(CampaignScheduling, TheSettingsWritesReportABusyLock) {
  // The campaign and the mission are stored before the lock is taken, so the refusals below can't
  // come from a missing record.
  store_campaign({.id = "qst_c", .title = "Release", .status = CampaignState::Running});
  mission("qst_m", "m", QuestStatus::Active);
  ::vessarin::testing::LockHolder other(ws_);
  // Without this check a lock that was not obtained would let the calls below go through, the
  // deletion among them.
  ASSERT_TRUE(other.ready());
  const std::string busy = "brain write lock timed out; retry mutation";
  EXPECT_EQ(set_campaign_model_route(store(), ws_, "qst_c", std::string("m")).error().message, busy);
  EXPECT_EQ(lock_campaign_approach(store(), ws_, "qst_c", campaign::CampaignApproach::Serial).error().message, busy);
  EXPECT_EQ(record_repair_attempt(store(), ws_, "qst_m", "x", true).error().message, busy);
  EXPECT_EQ(delete_campaign(store(), ws_, "qst_c").error().message, busy);
  // The lock is given up before the state is read back. The campaign still exists and has no
  // approach, so neither the refused deletion nor the refused approach left a trace.
  other.release();
  EXPECT_TRUE(campaign::find_campaign(ws_, "qst_c", clock_));
  EXPECT_EQ(campaign_record("qst_c").approach, std::nullopt);
}

// Two conditions must hold together: the campaign is Running, Paused or Planning, and at least one
// of its missions has a status other than Completed.
TEST_F(CampaignScheduling, OpenWorkNeedsALiveStateAndAMissionNotCompleted) {
  // One row of the table: the state of a campaign, the statuses of its missions, and whether that
  // counts as open work.
  struct Case {
    CampaignState state;
    std::vector<QuestStatus> missions;
    bool open;
  };
  using S = QuestStatus;
  // The first three rows show that Active, Failed and Blocked missions count as open in a live
  // campaign. The next two fail on the missions: both completed, or none at all. The last four
  // have an Active mission but a state that isn't live.
  const Case cases[] = {
      {CampaignState::Running, {S::Completed, S::Active}, true},
      {CampaignState::Paused, {S::Failed}, true},
      {CampaignState::Planning, {S::Blocked}, true},
      {CampaignState::Running, {S::Completed, S::Completed}, false},
      {CampaignState::Running, {}, false},
      {CampaignState::ReadyForReview, {S::Active}, false},
      {CampaignState::Promoting, {S::Active}, false},
      {CampaignState::Done, {S::Active}, false},
      {CampaignState::Aborted, {S::Active}, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Each row gets its own campaign, such as "qst_case0" with mission "qst_case0_m0". The
    // missions of earlier rows stay in the store, so the answer must count those of the asked
    // campaign alone.
    const std::string id = "qst_case" + std::to_string(n++);
    store_campaign({.id = id, .title = id, .status = c.state});
    for (std::size_t i = 0; i < c.missions.size(); ++i) mission(id + "_m" + std::to_string(i), "m", c.missions[i], {}, id);
    // The id is printed on a failure, since its number is the index of the row that failed.
    EXPECT_EQ(campaign_has_open_work(store(), ws_, id), c.open) << id;
  }
  // An unknown campaign has no open work; the question isn't an error.
  EXPECT_FALSE(campaign_has_open_work(store(), ws_, "qst_missing"));
}

// Puts a quest store on real files beside the git repository of the base class, so that a deletion
// can be checked in the quest file, the edge file and git together.
class CampaignDeletionRepo : public git::worktree::testing::CampaignRepoTest {
 protected:
  // Must stay declared before the store: members are initialised in declaration order, and the
  // store's initialiser already uses the clock.
  ManualClock clock{engine_test::kEngineNow};
  std::shared_ptr<rpg::QuestStore> quests =
      std::make_shared<rpg::QuestStore>(rpg::real_quest_files(clock), clock, NoticeSink([](const std::string&) {}));
};

// Campaign "qst_gone" is deleted next to "qst_keep", which has a mission, an edge and a worktree
// of its own. Those must survive, as must a mission without a campaign.
TEST_F(CampaignDeletionRepo, ACampaignGoesWithItsMissionsTheirEdgesAndItsWorktrees) {
  ASSERT_TRUE(campaign::save_campaigns(repo,
                                       {{.id = "qst_keep", .title = "Keep"}, {.id = "qst_gone", .title = "Gone"}},
                                       clock, sink));
  rpg::QuestStoreFile file;
  // The kept mission stands between the two that go, so the deletion has to pick missions by
  // campaign and can't cut out one run of entries.
  for (const auto& [id, camp] : std::vector<std::pair<std::string, std::string>>{
           {"qst_g1", "qst_gone"}, {"qst_k1", "qst_keep"}, {"qst_g2", "qst_gone"}}) {
    rpg::Quest q;
    q.id = id;
    q.name = "work " + id;
    q.campaign_id = camp;
    file.quests.push_back(q);
  }
  file.quests.push_back(rpg::Quest{.id = "qst_free", .name = "free"});
  ASSERT_TRUE(quests->save(repo, file));
  // The first edge ends at a deleted mission and the second starts at one, so both ends must be
  // checked. The third touches the kept mission and is the one expected to remain.
  const std::vector<Edge> edges = {{"mem_a", "qst_g1", EdgeRelation::RelatedTo, 1, "2026-01-01T00:00:00.000Z"},
                                   {"qst_g2", "mem_b", EdgeRelation::RelatedTo, 1, "2026-01-01T00:00:00.000Z"},
                                   {"mem_a", "qst_k1", EdgeRelation::RelatedTo, 1, "2026-01-01T00:00:00.000Z"}};
  ASSERT_TRUE(save_edges(repo, edges, clock, sink));
  const auto main_root = git::worktree::main_worktree_root(repo, clock);
  // The integration worktree of a campaign is named "campaign-" plus the campaign id, a mission's
  // worktree by the mission id alone. The deletion has to look for both forms.
  ASSERT_TRUE(git::worktree::create_campaign_worktree(main_root, "campaign-qst_gone", std::nullopt, clock));
  ASSERT_TRUE(git::worktree::create_campaign_worktree(main_root, "qst_g1", std::nullopt, clock));
  ASSERT_TRUE(git::worktree::create_campaign_worktree(main_root, "qst_k1", std::nullopt, clock));

  const auto deleted = delete_campaign(*quests, repo, "qst_gone");
  ASSERT_TRUE(deleted) << deleted.error().message;
  // The two missions are "qst_g1" and "qst_g2"; the two worktrees are those of the campaign and of
  // "qst_g1". "qst_g2" had no worktree, and that isn't reported as a failure.
  EXPECT_EQ(deleted->missions_deleted, 2u);
  EXPECT_EQ(deleted->worktrees_removed.size(), 2u);
  EXPECT_TRUE(deleted->worktree_failures.empty());

  const auto left = campaign::load_campaigns(repo, clock);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].id, "qst_keep");
  std::vector<std::string> quest_ids;
  for (const rpg::Quest& q : quests->load(repo).quests) quest_ids.push_back(q.id);
  // What remains keeps its order in the file.
  EXPECT_EQ(quest_ids, (std::vector<std::string>{"qst_k1", "qst_free"}));
  EXPECT_EQ(load_edges(repo, clock), (std::vector<Edge>{edges[2]}));
  EXPECT_FALSE(git::worktree::find_campaign_worktree(main_root, "campaign-qst_gone", clock));
  EXPECT_FALSE(git::worktree::find_campaign_worktree(main_root, "qst_g1", clock));
  EXPECT_TRUE(git::worktree::find_campaign_worktree(main_root, "qst_k1", clock));
  // Branches go together with their worktrees. The branch name has hyphens where the worktree name
  // has underscores: "qst_g1" becomes "halvicor/qst-g1".
  EXPECT_FALSE(branch_exists("halvicor/campaign-qst-gone"));
  EXPECT_FALSE(branch_exists("halvicor/qst-g1"));
  EXPECT_TRUE(branch_exists("halvicor/qst-k1"));

  // A second deletion finds no record and is refused, so the call can't be repeated as a silent
  // success.
  EXPECT_EQ(delete_campaign(*quests, repo, "qst_gone").error().message, "Campaign not found.");
}

// With no missions to delete, the quest and edge files must keep their exact text, while the
// record and the integration worktree still go.
TEST_F(CampaignDeletionRepo, ACampaignWithoutMissionsLosesOnlyItsRecordAndWorktrees) {
  ASSERT_TRUE(campaign::save_campaigns(repo, {{.id = "qst_empty", .title = "Empty"}}, clock, sink));
  rpg::QuestStoreFile file;
  file.quests.push_back(rpg::Quest{.id = "qst_free", .name = "free"});
  ASSERT_TRUE(quests->save(repo, file));
  // Taken as raw text and not as parsed quests, so a rewrite that changed just the formatting
  // would fail the comparison too.
  const std::string quest_text = ::vessarin::testing::read_text(rpg::quest_file_path(repo));
  // The edge ends at a mission outside the campaign, which gives the edge file content that a
  // wrong cleanup could lose.
  const std::vector<Edge> edges = {{"mem_a", "qst_free", EdgeRelation::RelatedTo, 1, "2026-01-01T00:00:00.000Z"}};
  ASSERT_TRUE(save_edges(repo, edges, clock, sink));
  const std::string edge_text = ::vessarin::testing::read_text(edges_path(repo));
  const auto main_root = git::worktree::main_worktree_root(repo, clock);
  ASSERT_TRUE(git::worktree::create_campaign_worktree(main_root, "campaign-qst_empty", std::nullopt, clock));

  const auto deleted = delete_campaign(*quests, repo, "qst_empty");
  ASSERT_TRUE(deleted) << deleted.error().message;
  EXPECT_EQ(deleted->missions_deleted, 0u);
  EXPECT_EQ(deleted->worktrees_removed.size(), 1u);
  EXPECT_TRUE(campaign::load_campaigns(repo, clock).empty());
  EXPECT_EQ(::vessarin::testing::read_text(rpg::quest_file_path(repo)), quest_text);
  EXPECT_EQ(::vessarin::testing::read_text(edges_path(repo)), edge_text);
  EXPECT_FALSE(git::worktree::find_campaign_worktree(main_root, "campaign-qst_empty", clock));
}

}  // namespace
}  // namespace vessarin::brain::missions::campaign_test
