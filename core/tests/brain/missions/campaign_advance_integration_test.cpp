// Campaign advancement over real quest and campaign files: the next runnable
// mission and why none can run, the campaign's state moves, the report (a
// golden file), the conductor's claim and the start conflict.
#include <gtest/gtest.h>

#include "brain/missions/campaign_fixture.hpp"
#include "recall/artifacts.hpp"
#include "support/foreign_lock.hpp"
#include "support/test_env.hpp"
#include "util/env.hpp"
#include "util/fs.hpp"

namespace vessarin::brain::missions::campaign_test {
namespace advance_test {

// Every test starts from the stored campaign qst_c, in Planning with auto-run on and without
// missions. Missions created without a campaign id belong to it.
class CampaignAdvance : public CampaignFixture {
 protected:
  // The base fixture has to be set up first, because storing the campaign relies on it.
  void SetUp() override {
    CampaignFixture::SetUp();
    store_campaign({.id = "qst_c", .title = "Release", .goal = "Ship 2.0", .status = CampaignState::Planning,
                    .auto_run = true, .created_at = "2026-03-01T11:00:00.000Z"});
  }
  // Asks again on each call, so a test can save a changed mission and see the new answer at once.
  NextMission next() { return campaigns().next_runnable_mission(ws(), "qst_c"); }
};

TEST_F(CampaignAdvance, TheNextRunnableMissionFollowsDependenciesInsideTheCampaign) {
  // A campaign without missions is not the same as a finished one: it gives NoMissions here and
  // Idle when advanced, not AllDone.
  EXPECT_EQ(next().kind, NextMission::Kind::NoMissions);
  EXPECT_EQ(campaigns().advance_campaign(ws(), "qst_c").kind, AdvanceOutcome::Kind::Idle);

  mission("qst_outside", "Elsewhere", QuestStatus::Active, {}, "qst_other");
  mission("qst_a", "Build", QuestStatus::Completed);
  // Three kinds of dependency at once: qst_a is completed, qst_outside is unfinished but belongs
  // to another campaign, and qst_missing was never saved. Only dependencies inside the campaign
  // can hold a mission, so qst_b is runnable while qst_d waits for it.
  mission("qst_b", "Test", QuestStatus::Active, {"qst_a", "qst_outside", "qst_missing"});
  mission("qst_d", "Ship", QuestStatus::Active, {"qst_b"});
  NextMission n = next();
  ASSERT_EQ(n.kind, NextMission::Kind::Next);
  EXPECT_EQ(n.mission_id, "qst_b");

  const AdvanceOutcome started = campaigns().advance_campaign(ws(), "qst_c");
  ASSERT_EQ(started.kind, AdvanceOutcome::Kind::Started);
  EXPECT_EQ(started.mission_id, "qst_b");
  // The prompt names the mission and the campaign by title, not by id. Only its opening is
  // compared, so the rest of the text can change without breaking this test.
  EXPECT_TRUE(started.text.starts_with("You are running the mission \"Test\" as part of the campaign \"Release\". "
                                       "Work it to completion now.\n\nThis is an autonomous run"))
      << started.text;
  // Starting a mission is also what moves the campaign from Planning to Running.
  EXPECT_EQ(campaign_record("qst_c").status, CampaignState::Running);

  // Everything completed: all done.
  Quest b = m("qst_b");
  // The quest is a local copy, so the new status counts only once it is saved.
  b.status = QuestStatus::Completed;
  save(b);
  Quest d = m("qst_d");
  d.status = QuestStatus::Completed;
  save(d);
  EXPECT_EQ(next().kind, NextMission::Kind::AllDone);
}

// The cases build on one another in the same campaign, each adding a stronger reason than the one
// before: cycle, aborted dependency, blocked mission, account problem. Reordering the steps would
// change what each expectation sees.
TEST_F(CampaignAdvance, WhyNothingCanRun) {
  const std::string cycle =
      "no mission is runnable (every remaining one waits on an unfinished dependency \u2014 likely a dependency "
      "cycle)";
  const std::string aborted = "a mission depends on one that was aborted \u2014 resolve or re-open it";

  // Each of the two waits for the other, so neither can ever start.
  mission("qst_a", "A", QuestStatus::Active, {"qst_b"});
  mission("qst_b", "B", QuestStatus::Active, {"qst_a"});
  NextMission n = next();
  EXPECT_EQ(n.kind, NextMission::Kind::Stuck);
  EXPECT_EQ(n.reason, cycle);
  // A stuck campaign is paused, and the same reason reaches both the caller and the stored record.
  const AdvanceOutcome halted = campaigns().advance_campaign(ws(), "qst_c");
  EXPECT_EQ(halted.kind, AdvanceOutcome::Kind::Halted);
  EXPECT_EQ(halted.text, cycle);
  EXPECT_EQ(campaign_record("qst_c").status, CampaignState::Paused);
  EXPECT_EQ(campaign_record("qst_c").paused_reason, cycle);

  // A dependency on an aborted mission.
  mission("qst_f", "F", QuestStatus::Failed);
  Quest a = m("qst_a");
  // This breaks the cycle: qst_a now waits for the aborted qst_f and qst_b still waits for qst_a.
  // The reason has to name the abort, since waiting longer would not help.
  a.depends_on = {"qst_f"};
  save(a);
  EXPECT_EQ(next().reason, aborted);

  // A blocked mission takes precedence, and an account problem before it.
  Quest blank = mission("qst_x", "X", QuestStatus::Blocked);
  // A summary of spaces counts as no reason, which is why the general "mission is blocked" appears
  // below.
  blank.event_log.push_back({"2026-03-01T11:00:00.000Z", "blocked", "   ", {}});
  save(blank);
  n = next();
  EXPECT_EQ(n.kind, NextMission::Kind::Blocked);
  EXPECT_EQ(n.mission_id, "qst_x");
  EXPECT_EQ(n.reason, "mission is blocked");
  Quest account = mission("qst_y", "Y", QuestStatus::Blocked);
  account.event_log.push_back({"2026-03-01T11:00:00.000Z", "blocked", "older reason", {}});
  // The later blocked event replaces the older one as the reason. Its text about an API key is
  // also what puts qst_y ahead of qst_x, although qst_x was blocked first.
  account.event_log.push_back({"2026-03-01T11:01:00.000Z", "blocked", "Missing API key for the provider", {}});
  save(account);
  n = next();
  EXPECT_EQ(n.mission_id, "qst_y");
  EXPECT_EQ(n.reason, "Missing API key for the provider");

  // The campaign is already Paused with the cycle as its reason. Advancing it again still looks at
  // the missions and overwrites that reason with the current one.
  const AdvanceOutcome blocked = campaigns().advance_campaign(ws(), "qst_c");
  EXPECT_EQ(blocked.kind, AdvanceOutcome::Kind::Blocked);
  EXPECT_EQ(blocked.mission_id, "qst_y");
  EXPECT_EQ(campaign_record("qst_c").paused_reason, "Missing API key for the provider");

  Quest with_next = m("qst_x");
  // The blocked event of qst_x is still blank, so the text can only come from next_action, which
  // is used before the general fallback.
  with_next.next_action = "ask for the key";
  save(with_next);
  EXPECT_EQ(mission_block_reason(m("qst_x")), "ask for the key");
}

// qst_a is runnable throughout, so the campaign's state alone is what stops it from starting.
TEST_F(CampaignAdvance, FinishedAndPromotingCampaignsAreLeftAlone) {
  mission("qst_a", "A", QuestStatus::Active);
  // Done and Aborted have nothing left to do and give Idle. Promoting gives Halted with a text,
  // because there the caller has something to wait for.
  for (const auto& [state, kind] : {std::pair{CampaignState::Done, AdvanceOutcome::Kind::Idle},
                                    std::pair{CampaignState::Aborted, AdvanceOutcome::Kind::Idle},
                                    std::pair{CampaignState::Promoting, AdvanceOutcome::Kind::Halted}}) {
    ASSERT_TRUE(campaign::set_campaign_status(ws(), "qst_c", state, std::nullopt, clock_, quiet_));
    const AdvanceOutcome out = campaigns().advance_campaign(ws(), "qst_c");
    EXPECT_EQ(out.kind, kind);
    EXPECT_EQ(campaign_record("qst_c").status, state);
    if (kind == AdvanceOutcome::Kind::Halted) {
      EXPECT_EQ(out.text,
                "campaign is Promoting (final Grade gate / ship in flight) \u2014 wait for Commit/Merge to finish");
    }
  }
  // A mission linked to a campaign record that is gone still starts.
  mission("qst_z", "Z", QuestStatus::Active, {}, "qst_gone");
  // Without a record there is no title to quote, so the prompt carries an empty one instead of
  // failing.
  const AdvanceOutcome orphan = campaigns().advance_campaign(ws(), "qst_gone");
  EXPECT_EQ(orphan.kind, AdvanceOutcome::Kind::Started);
  EXPECT_TRUE(orphan.text.starts_with("You are running the mission \"Z\" as part of the campaign \"\"."));
}

// The four missions cover the four statuses, with and without usable events, so that a change to
// any part of the report shows up as a difference from the golden file.
TEST_F(CampaignAdvance, TheReportOfAFixtureCampaignMatchesItsGoldenFile) {
  Quest done = mission("qst_a", "Build the parser", QuestStatus::Completed);
  done.verification_plan = {{"command", " cargo test "}, {"note", "looked at it"}};
  done.event_log.push_back({"2026-03-01T11:00:00.000Z", "completed", "Mission verified and completed", {}});
  save(done);
  Quest blocked = mission("qst_b", "Wire the CLI", QuestStatus::Blocked);
  // The entries vary the case of "command", repeat the command of qst_a without its padding and
  // include a blank one. The golden file fixes how the report treats each of these.
  blocked.verification_plan = {{"COMMAND", "cargo test"}, {"command", "   "}, {"Command", "cargo clippy"}};
  blocked.event_log.push_back({"2026-03-01T11:05:00.000Z", "blocked", "Waiting on the API key", {}});
  save(blocked);
  Quest failed = mission("qst_d", "Old approach", QuestStatus::Failed);
  failed.event_log.push_back({"2026-03-01T11:06:00.000Z", "note", "  ", {}});
  save(failed);
  mission("qst_e", "Docs", QuestStatus::Active);

  // The report is built from quests loaded back from disk and narrowed to this campaign, not from
  // the local copies above.
  const std::string report = campaign_report_text(campaign_record("qst_c"), campaign::campaign_missions_in(
                                                                              missions().load_quests(ws()), "qst_c"));
  const stdfs::path golden = testing::source_dir() / "core/tests/brain/missions/golden/campaign_report.md";
  // With the flag set the file is rewritten before it is read, so the comparison below cannot
  // fail. Read the change to the golden file before keeping it, then run again without the flag.
  if (env::flag("VESSARIN_UPDATE_GOLDEN", false)) {
    ASSERT_TRUE(fs::write_file_atomic(golden, report));
  }
  auto expected = fs::read_file(golden);
  ASSERT_TRUE(expected) << golden;
  EXPECT_EQ(report, *expected);
}

TEST_F(CampaignAdvance, ReadyForReviewWritesTheReportOnceAndLinksIt) {
  mission("qst_a", "A", QuestStatus::Active);
  // Unfinished missions are not an error: the call succeeds and holds an empty value. An unknown
  // campaign, on the next line, does fail.
  EXPECT_EQ(*campaigns().mark_ready_for_review(ws(), "qst_c"), std::nullopt);
  EXPECT_FALSE(campaigns().mark_ready_for_review(ws(), "qst_nope"));

  Quest a = m("qst_a");
  a.status = QuestStatus::Completed;
  save(a);
  // With every mission completed, advancing does the whole step itself: it writes the report,
  // stores its id on the campaign and returns the same id.
  const AdvanceOutcome ready = campaigns().advance_campaign(ws(), "qst_c");
  ASSERT_EQ(ready.kind, AdvanceOutcome::Kind::ReadyForReview);
  ASSERT_TRUE(ready.report_artifact);
  const Campaign after = campaign_record("qst_c");
  EXPECT_EQ(after.status, CampaignState::ReadyForReview);
  EXPECT_EQ(after.report_artifact, ready.report_artifact);
  const std::vector<recall::Artifact> artifacts = recall::load_artifacts(ws());
  // Stops here if the count is off, since the lines below read the first artifact.
  ASSERT_EQ(artifacts.size(), 1u);
  EXPECT_EQ(artifacts[0].title, "Campaign report \u2014 Release");
  EXPECT_EQ(artifacts[0].kind, recall::ArtifactKind::Runbook);
  EXPECT_EQ(artifacts[0].tags, (std::vector<std::string>{"campaign-report"}));

  // Again: the same report, no second artifact; a paused campaign with a
  // report moves back to review.
  ASSERT_TRUE(campaign::set_campaign_status(ws(), "qst_c", CampaignState::Paused, "x", clock_, quiet_));
  // The stored report id is what prevents a second report. The call returns it and still moves the
  // campaign from Paused back to review.
  EXPECT_EQ(*campaigns().mark_ready_for_review(ws(), "qst_c"), ready.report_artifact);
  EXPECT_EQ(campaign_record("qst_c").status, CampaignState::ReadyForReview);
  EXPECT_EQ(recall::load_artifacts(ws()).size(), 1u);
}

// qst_a has an assigned agent and qst_b has none, so the two claims show the agent's name and the
// "Conductor" fallback with an empty agent id.
TEST_F(CampaignAdvance, TheConductorClaimsWithTheAssignedAgentsName) {
  write_agents("{\"agents\": [" + engine_test::agent_object("agt_ada", "engineer") + "]}");
  Quest a = mission("qst_a", "A", QuestStatus::Active);
  a.assigned_agent = "agt_ada";
  save(a);
  mission("qst_b", "B", QuestStatus::Active);
  campaigns().claim_for_conductor(ws(), "qst_c", "qst_a");
  campaigns().claim_for_conductor(ws(), "qst_c", "qst_b");
  ASSERT_TRUE(m("qst_a").claim);
  // The session id is "conductor:" followed by the campaign id. Lease recovery in board hygiene
  // recognises this form, so the two have to change together.
  EXPECT_EQ(m("qst_a").claim->session_id, "conductor:qst_c");
  EXPECT_EQ(m("qst_a").claim->agent_name, "agt_ada");
  // An exact comparison, which holds only because the clock does not move between the claim and
  // this check. The lease is one hour.
  EXPECT_EQ(m("qst_a").claim->expires_at, in_seconds(3600));
  EXPECT_EQ(m("qst_b").claim->agent_name, "Conductor");
  EXPECT_EQ(m("qst_b").claim->agent_id, "");

  // Another session's live claim stays.
  Quest held = mission("qst_h", "H", QuestStatus::Active);
  // The lease has ten minutes left, so the conductor must not take it over. The call does not
  // report the refusal here; only the stored claim shows it.
  held.claim = rpg::MissionClaim{"ses-other", "", "Other", in_seconds(-10), in_seconds(600)};
  save(held);
  campaigns().claim_for_conductor(ws(), "qst_c", "qst_h");
  EXPECT_EQ(m("qst_h").claim->session_id, "ses-other");
}

// A conflict means the conductor is about to run a mission itself. An unclaimed, runnable mission
// in an auto-run campaign is the plain case.
TEST_F(CampaignAdvance, TheStartConflictNamesTheMissionTheConductorWillRun) {
  Quest a = mission("qst_a", "First step", QuestStatus::Active);
  ASSERT_EQ(campaigns().pending_conductor_mission(ws(), "ses-1")->mission_title, "First step");
  EXPECT_EQ(campaigns().pending_conductor_mission(ws(), "ses-1")->campaign_title, "Release");

  // The lease is in seconds from now. The conductor's own claim is a conflict, a live claim by the
  // asking session or by another one is not, and a claim that ended five seconds ago counts as
  // none.
  const struct {
    const char* session;
    int lease;
    bool conflict;
  } claims[] = {
      {"conductor:qst_c", 600, true}, {"ses-1", 600, false}, {"ses-other", 600, false}, {"ses-other", -5, true}};
  for (const auto& c : claims) {
    a.claim = rpg::MissionClaim{c.session, "", "", in_seconds(-60), in_seconds(c.lease)};
    save(a);
    EXPECT_EQ(campaigns().pending_conductor_mission(ws(), "ses-1").has_value(), c.conflict) << c.session;
  }
  // Drops the expired claim left by the last row, so from here on only the campaign's own settings
  // decide.
  a.claim.reset();
  save(a);
  // Paused campaigns and campaigns without autoRun are not starting.
  ASSERT_TRUE(campaign::set_campaign_status(ws(), "qst_c", CampaignState::Paused, "x", clock_, quiet_));
  EXPECT_FALSE(campaigns().pending_conductor_mission(ws(), "ses-1"));
  ASSERT_TRUE(campaign::set_campaign_status(ws(), "qst_c", CampaignState::Running, std::nullopt, clock_, quiet_));
  EXPECT_TRUE(campaigns().pending_conductor_mission(ws(), "ses-1"));
  std::vector<Campaign> all = campaign::load_campaigns(ws(), clock_);
  // qst_c is the only campaign stored, so it is the first in the list. It is Running at this
  // point, which leaves auto_run as the sole reason for no conflict.
  all[0].auto_run = false;
  ASSERT_TRUE(campaign::save_campaigns(ws(), all, clock_, quiet_));
  EXPECT_FALSE(campaigns().pending_conductor_mission(ws(), "ses-1"));
}

TEST_F(CampaignAdvance, AFailedAdvancementPausesTheCampaignWithItsReason) {
  // No mission qst_a is saved in this test. Its id and the error text only go into the reason, so
  // the pause does not depend on the mission being readable.
  campaigns().report_advancement_failure(ws(), "qst_a", std::string("qst_c"), "disk full");
  EXPECT_EQ(campaign_record("qst_c").status, CampaignState::Paused);
  EXPECT_EQ(campaign_record("qst_c").paused_reason,
            "Could not advance after mission `qst_a` completed: disk full. Retry the campaign transition.");
}

// advance_campaign reports the held lock as a Halted outcome with its own text, while the other
// two calls return the timeout as an error.
TEST_F(CampaignAdvance, WhileAnotherProgramHoldsTheBrainLockNothingAdvances) {
  mission("qst_a", "A", QuestStatus::Active);
  ::vessarin::testing::LockHolder other(ws());
  ASSERT_TRUE(other.ready());
  const AdvanceOutcome halted = campaigns().advance_campaign(ws(), "qst_c");
  EXPECT_EQ(halted.kind, AdvanceOutcome::Kind::Halted);
  EXPECT_EQ(halted.text, "brain write lock unavailable; retry");
  auto report = campaigns().mark_ready_for_review(ws(), "qst_c");
  ASSERT_FALSE(report);
  EXPECT_EQ(report.error().message, "brain write lock timed out; retry mutation");
  auto quest = campaigns().create_quest(ws(), "B", "", {}, 50, 1);
  ASSERT_FALSE(quest);
  EXPECT_EQ(quest.error().message, "brain write lock timed out; retry mutation");
  other.release();
  // Unlike the halt of a stuck campaign, this one must not pause anything. The state is still
  // Planning, and the same call succeeds once the lock is free.
  EXPECT_EQ(campaign_record("qst_c").status, CampaignState::Planning);
  EXPECT_EQ(campaigns().advance_campaign(ws(), "qst_c").kind, AdvanceOutcome::Kind::Started);
}

}  // namespace advance_test
}  // namespace vessarin::brain::missions::campaign_test
