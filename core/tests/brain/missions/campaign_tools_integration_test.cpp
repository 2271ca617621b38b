// The campaign tools on the real quest, campaign and artifact files: what
// CampaignStatus reports, the refusals and texts of CampaignPromote,
// CampaignReviewComplete and CampaignAbort, and in real git the worktrees an
// abort removes, the integration worktree a review refuses over, and a
// promotion through the tool.
#include <gtest/gtest.h>

#include "agent/model/run_context.hpp"
#include "brain/campaign/campaign_file.hpp"
#include "brain/missions/campaign_fixture.hpp"
#include "brain/missions/campaign_tools.hpp"
#include "git/worktree/worktree.hpp"
#include "git/worktree/worktree_repo.hpp"
#include "recall/artifacts.hpp"
#include "support/foreign_lock.hpp"

namespace vessarin::brain::missions::campaign_test {
namespace {

// Uses one directory as both workspace and project root. The flag becomes the campaign guard: true
// lets the agent ship campaigns, false leaves that to the operator.
agent::RunContext tools_context(const stdfs::path& project, bool agent_handles_campaigns) {
  agent::RunContext ctx;
  ctx.workspace_root = project;
  ctx.project_root = project;
  ctx.campaign_guard = agent_handles_campaigns;
  return ctx;
}

// Folds an answer and a refusal into one string, so a test can compare either directly; the
// "error: " prefix keeps a refusal from passing as an answer.
std::string text_or_error(const Result<std::string>& answer) {
  return answer ? *answer : "error: " + answer.error().message;
}

// Wraps the campaign tools so that a test passes just the arguments. The shipping tools run with
// the guard on unless a test turns it off; the status tool takes no run context, so the guard
// doesn't reach it.
class CampaignTools : public CampaignFixture {
 protected:
  std::string status(Json args = Json::object()) { return text_or_error(campaigns().campaign_status_tool(ws_, args)); }
  std::string promote(Json args, bool on = true) {
    return text_or_error(campaigns().campaign_promote_tool(tools_context(ws_, on), args));
  }
  std::string review(Json args, bool on = true) {
    return text_or_error(campaigns().campaign_review_complete_tool(tools_context(ws_, on), args));
  }
  std::string abort(Json args, bool on = true) {
    return text_or_error(campaigns().campaign_abort_tool(tools_context(ws_, on), args));
  }
};

// The choice without an id goes by state first and age second, and it is made again when the
// states change.
TEST_F(CampaignTools, StatusWithoutAnIdReportsTheNewestUnfinishedCampaignElseTheNewest) {
  EXPECT_EQ(status(), "error: No campaigns yet. Use CampaignPlan to create one.");
  store_campaign({.id = "qst_old", .title = "Old", .status = CampaignState::Running});
  mission("qst_m1", "Write the parser", QuestStatus::Active, {}, "qst_old");
  store_campaign({.id = "qst_new", .title = "New", .status = CampaignState::Done});
  // "Old" was stored first but is still Running, so it is preferred to the newer "New", which is
  // Done.
  EXPECT_EQ(status(), "Campaign \"Old\": 0/1 done \u2014 next: run \"Write the parser\".");
  // A given id overrides that choice, even for a finished campaign. It is trimmed before the
  // lookup but matched with its case.
  EXPECT_EQ(status({{"campaign_id", "  qst_new "}}),
            "Campaign \"New\": 0/0 done \u2014 Done \u2014 already shipped; do not CampaignPromote or re-open.");
  EXPECT_EQ(status({{"campaign_id", "QST_NEW"}}), "error: CampaignStatus: campaign 'QST_NEW' not found.");

  // The whole list is loaded and saved again to change one entry. Index 0 is "qst_old", the first
  // one stored.
  std::vector<Campaign> all = campaign::load_campaigns(ws_, clock_);
  all[0].status = CampaignState::Aborted;
  ASSERT_TRUE(campaign::save_campaigns(ws_, all, clock_, quiet_));
  // Every campaign finished: the newest.
  EXPECT_EQ(status(), "Campaign \"New\": 0/0 done \u2014 Done \u2014 already shipped; do not CampaignPromote or re-open.");
  // An aborted campaign is never asked for its next mission.
  EXPECT_EQ(status({{"campaign_id", "qst_old"}}),
            "Campaign \"Old\": 0/1 done \u2014 Aborted \u2014 not live work; do not resume or CampaignPromote.");
}

// The counts are given first, then one next step: a blocked mission is reported as a pause with
// its reason, and a dependency on a failed mission as being stuck.
TEST_F(CampaignTools, StatusCountsBlockedAndFailedMissionsAndNamesWhatHappensNext) {
  store_campaign({.id = "qst_c", .title = "Release", .status = CampaignState::Running});
  EXPECT_EQ(status({{"campaign_id", "qst_c"}}), "Campaign \"Release\": 0/0 done \u2014 no missions yet.");
  for (int i = 0; i < 3; ++i) mission("qst_d" + std::to_string(i), "done", QuestStatus::Completed);
  Quest blocked = mission("qst_b", "Ship keys", QuestStatus::Blocked);
  // The next action of the blocked mission is the text that ends up behind "a mission is
  // blocked:".
  blocked.next_action = "needs the signing key";
  save(blocked);
  mission("qst_f", "Dropped", QuestStatus::Failed);
  // Three completed, one blocked and one failed mission make 3/5. Blocked and failed ones stay in
  // the total, and a failed mission is shown as "aborted".
  EXPECT_EQ(status({{"campaign_id", "qst_c"}}),
            "Campaign \"Release\": 3/5 done, 1 blocked, 1 aborted \u2014 PAUSED \u2014 a mission is blocked: needs "
            "the signing key.");
  // Completing the blocked mission removes the pause, which lets the stuck state below show
  // through.
  blocked.status = QuestStatus::Completed;
  save(blocked);
  // This mission needs "qst_f", which failed. A dependency must be completed before a mission is
  // ready, so the one open mission can't start. The count is now 4/6: three first missions, the
  // former blocked one, the failed one and this one.
  mission("qst_w", "Waits", QuestStatus::Active, {"qst_f"});
  EXPECT_EQ(status({{"campaign_id", "qst_c"}}),
            "Campaign \"Release\": 4/6 done, 1 aborted \u2014 STUCK \u2014 a mission depends on one that was aborted "
            "\u2014 resolve or re-open it.");
}

// Asking for the status also writes here: once the missions are completed, the call creates the
// report and moves the campaign to ReadyForReview. It can't be treated as a plain read.
TEST_F(CampaignTools, StatusMarksACampaignWhoseMissionsAreAllDoneReadyForReviewWithItsReport) {
  store_campaign({.id = "qst_c", .title = "Release", .status = CampaignState::Running});
  mission("qst_a", "a", QuestStatus::Completed);
  mission("qst_b", "b", QuestStatus::Completed);
  EXPECT_EQ(status({{"campaign_id", "qst_c"}}),
            "Campaign \"Release\": 2/2 done \u2014 all missions verified Done \u2014 ReadyForReview; campaign report "
            "artifact written. If you own campaigns, CampaignPromote now \u2014 do not wait for a human review.");
  const Campaign after = campaign_record("qst_c");
  EXPECT_EQ(after.status, CampaignState::ReadyForReview);
  // The record must name its report, and the artifact file must hold exactly one.
  ASSERT_TRUE(after.report_artifact);
  EXPECT_EQ(recall::load_artifacts(ws_).size(), 1u);
}

// The guard is checked ahead of the arguments, so an agent that may not ship learns that first,
// whatever it passed.
TEST_F(CampaignTools, TheShippingToolsRefuseWhileTheOperatorShipsBeforeReadingArguments) {
  const std::string refusal = "error: " + std::string(kCampaignShipRefusal);
  // An empty object would otherwise be answered with the missing 'campaign_id' error; getting the
  // refusal shows the order of the checks.
  EXPECT_EQ(promote(Json::object(), false), refusal);
  EXPECT_EQ(review(Json::object(), false), refusal);
  // The argument isn't even an object here, so the guard must answer before anything looks up a
  // key in it.
  EXPECT_EQ(abort(Json::array(), false), refusal);
  // No value means no objection: the guard returns a text when it refuses.
  EXPECT_EQ(campaign_ship_guard(true), std::nullopt);
}

// The checks run in a fixed order: the campaign id, then for an abort the reason, then the lookup
// of the campaign.
TEST_F(CampaignTools, MissingArgumentsAreRefusedInOrder) {
  // An id of spaces is treated as missing, and so is the number 7 below, which isn't turned into
  // text.
  EXPECT_EQ(promote({{"campaign_id", "  "}}), "error: CampaignPromote: 'campaign_id' is required.");
  EXPECT_EQ(review({{"campaign_id", 7}}), "error: CampaignReviewComplete: 'campaign_id' is required.");
  EXPECT_EQ(abort({{"reason", "stale"}}), "error: CampaignAbort: 'campaign_id' is required.");
  // No such campaign exists, yet the complaint is about the reason: the arguments are checked
  // before the campaign is looked up.
  EXPECT_EQ(abort({{"campaign_id", "qst_none"}}), "error: CampaignAbort: a one-line reason is required.");
  EXPECT_EQ(abort({{"campaign_id", "qst_none"}, {"reason", " \t"}}),
            "error: CampaignAbort: a one-line reason is required.");
  EXPECT_EQ(abort({{"campaign_id", "qst_none"}, {"reason", "stale"}}),
            "error: CampaignAbort: campaign 'qst_none' not found.");
  EXPECT_EQ(review({{"campaign_id", "qst_none"}}), "error: CampaignReviewComplete: campaign 'qst_none' not found.");
  const std::string failed = promote({{"campaign_id", "qst_none"}});
  // rfind with position 0 can match just at the start, so this is a prefix test; the text that
  // follows the prefix is left open. The tool wraps the cause, here the missing campaign, in its
  // own failure message.
  EXPECT_EQ(failed.rfind("error: CampaignPromote failed for 'qst_none'. Campaign 'qst_none' not found.\nCampaign "
                         "stays ReadyForReview.",
                         0),
            0u)
      << failed;
}

// A review passes two gates, the campaign's state and then its missions, before it marks the
// campaign Done.
TEST_F(CampaignTools, ReviewNeedsAReadyCampaignWithEveryMissionDoneAndKeepsOnlyTextEvidence) {
  store_campaign({.id = "qst_run", .title = "Running one", .status = CampaignState::Running});
  // This campaign has no missions either, but the error names the state, which is checked first.
  EXPECT_EQ(review({{"campaign_id", "qst_run"}}),
            "error: CampaignReviewComplete: campaign 'Running one' is Running, not ReadyForReview.");
  store_campaign({.id = "qst_empty", .title = "Empty", .status = CampaignState::ReadyForReview});
  // Zero of zero doesn't count as done: a campaign without missions is refused even when its state
  // is ReadyForReview.
  EXPECT_EQ(review({{"campaign_id", "qst_empty"}}),
            "error: CampaignReviewComplete: campaign 'Empty' is not fully verified Done (0/0 done).");
  store_campaign({.id = "qst_c", .title = "Release", .status = CampaignState::ReadyForReview});
  mission("qst_a", "a", QuestStatus::Completed);
  mission("qst_b", "b", QuestStatus::Active);
  EXPECT_EQ(review({{"campaign_id", "qst_c"}}),
            "error: CampaignReviewComplete: campaign 'Release' is not fully verified Done (1/2 done).");
  Quest b = m("qst_b");
  b.status = QuestStatus::Completed;
  save(b);
  // Of the four entries one is kept, trimmed to "merged as abc123". The blank string, the number
  // and the null are dropped without an error.
  EXPECT_EQ(review({{"campaign_id", "qst_c"}, {"evidence", {" merged as abc123 ", "   ", 5, nullptr}}}),
            "Campaign \"Release\" marked Done after operator review/merge. Evidence: merged as abc123");
  EXPECT_EQ(campaign_record("qst_c").status, CampaignState::Done);

  // Stored with a pause reason to show that closing the campaign clears it.
  store_campaign({.id = "qst_d", .title = "Docs", .status = CampaignState::ReadyForReview,
                  .paused_reason = std::string("waiting")});
  mission("qst_x", "x", QuestStatus::Completed, {}, "qst_d");
  // Evidence is optional: an empty list still closes the campaign, and the answer says that none
  // was given.
  EXPECT_EQ(review({{"campaign_id", "qst_d"}, {"evidence", Json::array()}}),
            "Campaign \"Docs\" marked Done after operator review/merge. No evidence strings were supplied.");
  EXPECT_EQ(campaign_record("qst_d").paused_reason, std::nullopt);
}

// An abort closes the campaign's open missions by marking them Failed, leaves completed ones alone
// and must not touch a mission that belongs to no campaign.
TEST_F(CampaignTools, AbortClosesTheCampaignsLeftoversAndLeavesAFreshOperatorCardOpen) {
  store_campaign({.id = "qst_c", .title = "Release", .status = CampaignState::Running});
  mission("qst_done", "done", QuestStatus::Completed);
  mission("qst_o1", "open one", QuestStatus::Active);
  mission("qst_o2", "open two", QuestStatus::Blocked);
  // The operator's card, made a second before the abort.
  Quest card;
  // The card gets no campaign id, which is what keeps it apart from the leftovers.
  card.id = "qst_card";
  card.name = "Look at the login form";
  card.created_at = timefmt::rfc3339_ms(clock_.now_ms() - 1000);
  save(card);

  // The reason is trimmed. Both numbers are 2, for "qst_o1" and "qst_o2": one counts the missions
  // closed, the other those found open before the sweep. The Blocked mission counts as open, the
  // completed one doesn't.
  EXPECT_EQ(abort({{"campaign_id", "qst_c"}, {"reason", "  superseded by the new plan "}}),
            "Campaign \"Release\" aborted (superseded by the new plan). leftover missions closed: 2. Campaign abort "
            "reported 2 still-open mission(s) before hygiene.");
  EXPECT_EQ(campaign_record("qst_c").status, CampaignState::Aborted);
  EXPECT_EQ(m("qst_o1").status, QuestStatus::Failed);
  EXPECT_EQ(m("qst_o2").status, QuestStatus::Failed);
  EXPECT_EQ(m("qst_done").status, QuestStatus::Completed);
  EXPECT_EQ(m("qst_card").status, QuestStatus::Active);
  EXPECT_FALSE(m("qst_card").archived);

  // Again: already finished, still swept, not an error.
  mission("qst_late", "late", QuestStatus::Active);
  // "qst_late" joined the campaign after the abort. The second call leaves the state alone but
  // repeats the sweep, so the late mission is closed too, and the card survives again.
  EXPECT_EQ(abort({{"campaign_id", "qst_c"}, {"reason", "again"}}),
            "Campaign \"Release\" is already Aborted; leftover missions were swept off the live board.");
  EXPECT_EQ(m("qst_late").status, QuestStatus::Failed);
  EXPECT_EQ(m("qst_card").status, QuestStatus::Active);

  store_campaign({.id = "qst_e", .title = "Empty", .status = CampaignState::Paused});
  // With no open missions the sentence about them is left out, while the space before it stays, so
  // the expected text ends in a space.
  EXPECT_EQ(abort({{"campaign_id", "qst_e"}, {"reason", "no longer needed"}}),
            "Campaign \"Empty\" aborted (no longer needed). leftover missions closed: 0. ");
}

// The abort needs the brain lock before it changes anything; a timeout must leave both the
// campaign and its mission as they were.
TEST_F(CampaignTools, AnAbortMeetingABusyBrainLockReportsItAndChangesNothing) {
  store_campaign({.id = "qst_c", .title = "Release", .status = CampaignState::Running});
  mission("qst_o1", "open one", QuestStatus::Active);
  ::vessarin::testing::LockHolder other(ws_);
  ASSERT_TRUE(other.ready());
  // The lock error comes through as it is, without the "CampaignAbort:" prefix that the tool's own
  // refusals have.
  EXPECT_EQ(abort({{"campaign_id", "qst_c"}, {"reason", "stale"}}), "error: brain write lock timed out; retry mutation");
  other.release();
  EXPECT_EQ(campaign_record("qst_c").status, CampaignState::Running);
  EXPECT_EQ(m("qst_o1").status, QuestStatus::Active);
}

// Removed worktrees are just counted, while those that couldn't be removed are listed with their
// reasons, joined by "; ".
TEST(WorktreeTidySummary, NamesWhatWasRemovedAndWhatWasKept) {
  using git::worktree::TidyReport;
  // An empty report gives no text at all, so a caller can leave the summary out instead of
  // printing zeros.
  EXPECT_EQ(worktree_tidy_summary(TidyReport{}), std::nullopt);
  EXPECT_EQ(worktree_tidy_summary(TidyReport{{"a (halvicor/a)", "b (halvicor/b)"}, {}}),
            "removed 2 campaign worktree(s)");
  EXPECT_EQ(worktree_tidy_summary(TidyReport{{"a (halvicor/a)"}, {"b (halvicor/b): busy", "c (halvicor/c): gone"}}),
            "removed 1 campaign worktree(s); kept 2 worktree(s) (remove failed): b (halvicor/b): busy; c "
            "(halvicor/c): gone");
}

// Stores two completed missions of "qst_c1" in a real repository but no campaign record; a test
// adds that through store_state in the state it needs.
class CampaignToolsRepo : public git::worktree::testing::CampaignRepoTest {
 protected:
  void SetUp() override {
    CampaignRepoTest::SetUp();
    // The base SetUp may have skipped or failed, and returning from it doesn't stop this function.
    if (IsSkipped() || HasFatalFailure()) return;
    rpg::QuestStoreFile file;
    for (const char* id : {"qst_m0", "qst_m1"}) {
      rpg::Quest q;
      q.id = id;
      q.name = id;
      q.campaign_id = "qst_c1";
      q.status = rpg::QuestStatus::Completed;
      file.quests.push_back(q);
    }
    ASSERT_TRUE(store->save(repo, file));
  }
  // Saves a list with this one campaign, so it sets the whole campaign file and not just a state.
  // The missions from SetUp stay as they are.
  void store_state(CampaignState state) {
    const Campaign c{.id = "qst_c1", .title = "Release", .status = state};
    ASSERT_TRUE(campaign::save_campaigns(repo, {c}, clock, sink));
  }

  // The clock, the store and the engine are initialised in this order, and the later ones use the
  // earlier, so the declarations can't be swapped.
  SystemClock clock;
  std::shared_ptr<rpg::QuestStore> store =
      std::make_shared<rpg::QuestStore>(rpg::real_quest_files(clock), clock, NoticeSink([](const std::string&) {}));
  CampaignEngine engine{std::make_shared<MissionEngine>(MissionEngineServices{store, {}, nullptr, nullptr})};
};

// Takes one campaign through a refused review, a promotion stopped by its verify command and one
// that succeeds. The order matters, since the two failures must leave the campaign fit for the
// last step.
TEST_F(CampaignToolsRepo, ReviewRefusesWhileTheIntegrationWorktreeStandsAndPromoteShipsIt) {
  store_state(CampaignState::ReadyForReview);
  auto made = git::worktree::create_campaign_worktree(repo, "campaign-qst_c1", std::nullopt, clock);
  ASSERT_TRUE(made) << made.error().message;
  git::worktree::testing::commit_file(made->path, "feature.txt", "shipped\n", "campaign work");

  // The state is ReadyForReview and both missions are completed, so the standing integration
  // worktree is the one thing left to refuse over.
  const auto refused = engine.campaign_review_complete_tool(tools_context(repo, true), {{"campaign_id", "qst_c1"}});
  ASSERT_FALSE(refused);
  // The message is built from the real path and branch, because it tells the agent where to
  // resolve a conflict.
  EXPECT_EQ(refused.error().message,
            "CampaignReviewComplete: campaign 'Release' still has integration worktree at " + made->path.string() +
                " (branch " + made->branch + "). Call CampaignPromote first so the branch is merged into main "
                "and the worktree is force-removed; only then mark Done with the CampaignPromote evidence line. Do "
                "not invent cleanup \u2014 on conflict, resolve in that worktree and retry CampaignPromote.");

  // The gate's command is passed as it came, untrimmed.
  const auto failed = engine.campaign_promote_tool(tools_context(repo, true),
                                                   {{"campaign_id", "qst_c1"}, {"verify_command", " exit 3"}});
  ASSERT_FALSE(failed);
  // The command ends with 3, and the exit code is reported to the caller. The campaign stays
  // ReadyForReview, so the promotion can be tried again.
  EXPECT_NE(failed.error().message.find("verify command exited 3"), std::string::npos) << failed.error().message;
  EXPECT_EQ(campaign::find_campaign(repo, "qst_c1", clock)->status, CampaignState::ReadyForReview);

  // The same call with a command that exits with 0 gets past the gate, with no reset after the
  // failed try.
  const auto shipped = engine.campaign_promote_tool(tools_context(repo, true),
                                                    {{"campaign_id", "qst_c1"}, {"verify_command", "true"}});
  ASSERT_TRUE(shipped) << shipped.error().message;
  EXPECT_EQ(shipped->rfind("CampaignPromote succeeded \u2014 campaign is Done. Campaign \"Release\" shipped and "
                           "marked Done.",
                           0),
            0u)
      << *shipped;
  EXPECT_NE(shipped->find("\nDo not call CampaignReviewComplete (already closed)."), std::string::npos);
  EXPECT_EQ(campaign::find_campaign(repo, "qst_c1", clock)->status, CampaignState::Done);
  // The file was committed in the integration worktree; finding it in the main checkout shows that
  // the merge took place.
  EXPECT_EQ(git::worktree::testing::read_text(repo / "feature.txt"), "shipped\n");
  // The promotion also removes the worktree over which the review refused.
  EXPECT_FALSE(git::worktree::find_campaign_worktree(repo, "campaign-qst_c1", clock));
}

// Calls abort_campaign directly to read its report, then the tool, to show how a repeated abort
// differs.
TEST_F(CampaignToolsRepo, AbortRemovesTheCampaignsWorktreesWithTheirBranches) {
  store_state(CampaignState::Running);
  rpg::QuestStoreFile file = store->load(repo);
  // One mission is reopened so that the report has one still open.
  file.quests[1].status = rpg::QuestStatus::Active;
  ASSERT_TRUE(store->save(repo, file));
  // The first two worktrees belong to the campaign, by its own name and by that of a mission.
  // "qst_other" matches neither and must survive.
  ASSERT_TRUE(git::worktree::create_campaign_worktree(repo, "campaign-qst_c1", std::nullopt, clock));
  ASSERT_TRUE(git::worktree::create_campaign_worktree(repo, "qst_m1", std::nullopt, clock));
  ASSERT_TRUE(git::worktree::create_campaign_worktree(repo, "qst_other", std::nullopt, clock));

  const auto report = abort_campaign(*store, repo, "qst_c1");
  ASSERT_TRUE(report) << report.error().message;
  EXPECT_EQ(report->still_open, 1u);
  // The two removed are "campaign-qst_c1" and "qst_m1". The completed mission "qst_m0" had no
  // worktree and adds nothing.
  EXPECT_EQ(report->tidy.removed.size(), 2u);
  EXPECT_EQ(worktree_tidy_summary(report->tidy), "removed 2 campaign worktree(s)");
  EXPECT_EQ(campaign::find_campaign(repo, "qst_c1", clock)->status, CampaignState::Aborted);
  // The branches are checked apart from the worktrees, since removing a worktree in git doesn't
  // delete its branch.
  EXPECT_FALSE(branch_exists("halvicor/campaign-qst-c1"));
  EXPECT_FALSE(branch_exists("halvicor/qst-m1"));
  EXPECT_TRUE(branch_exists("halvicor/qst-other"));
  EXPECT_EQ(abort_campaign(*store, repo, "qst_missing").error().message, "Campaign not found.");

  // The tool on the aborted campaign answers without tidying again.
  ASSERT_TRUE(git::worktree::create_campaign_worktree(repo, "campaign-qst_c1", std::nullopt, clock));
  const auto again = engine.campaign_abort_tool(tools_context(repo, true), {{"campaign_id", "qst_c1"}, {"reason", "x"}});
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(*again, "Campaign \"Release\" is already Aborted; leftover missions were swept off the live board.");
  // The worktree made again under the campaign's name is still there: a repeated abort sweeps
  // missions but leaves worktrees alone.
  EXPECT_TRUE(git::worktree::find_campaign_worktree(repo, "campaign-qst_c1", clock));
}

}  // namespace
}  // namespace vessarin::brain::missions::campaign_test
