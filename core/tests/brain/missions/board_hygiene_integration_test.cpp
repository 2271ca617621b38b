// Board hygiene over a real quest and campaign file: which missions each
// rule catches, what it leaves alone, and lease recovery.
#include <gtest/gtest.h>

#include "brain/missions/campaign_fixture.hpp"
#include "support/foreign_lock.hpp"

namespace vessarin::brain::missions::campaign_test {
namespace hygiene_test {

using BoardHygiene = CampaignFixture;

// Seconds, the unit in_seconds takes. The sweep threshold of 21600 in these tests is therefore six
// of these hours.
constexpr std::int64_t kHour = 3600;

// Sets only the id, name and creation time. Plan, claim and campaign stay empty, so an unmodified
// result is what the sweep treats as an idle shell, and `at` alone decides how old it looks. The
// tests also rely on the default status being Active.
Quest hygiene_mission(std::string id, std::string at) {
  Quest q;
  q.id = std::move(id);
  q.name = "Card " + q.id;
  q.created_at = std::move(at);
  return q;
}

// The two empty strings are the agent id and agent name. The times go last, start before expiry,
// and both are strings, so swapping them would compile without a warning.
rpg::MissionClaim hygiene_claim(std::string session, std::string claimed, std::string expires) {
  return rpg::MissionClaim{std::move(session), "", "", std::move(claimed), std::move(expires)};
}

// Seven hours is 25200 seconds, past the 21600 threshold, while qst_fresh has an age of only 3600.
// Each kept mission differs from qst_orphan in one respect, so a failure points at the rule that
// stopped protecting it.
TEST_F(BoardHygiene, IdleEmptyShellsAreAbortedWithTheirReason) {
  save(hygiene_mission("qst_orphan", in_seconds(-7 * kHour)));
  Quest expired = hygiene_mission("qst_expired", in_seconds(-7 * kHour));
  // An assigned agent does not protect the shell. Its claim lasted one hour and ran out six hours
  // ago, so it no longer counts as held.
  expired.assigned_agent = "agt_x";
  expired.claim = hygiene_claim("s1", in_seconds(-7 * kHour), in_seconds(-6 * kHour));
  save(expired);
  save(hygiene_mission("qst_fresh", in_seconds(-1 * kHour)));
  Quest planned = hygiene_mission("qst_planned", in_seconds(-7 * kHour));
  planned.todos = {TodoItem{"a", rpg::TodoStatus::Pending}};
  save(planned);
  Quest released = hygiene_mission("qst_released", in_seconds(-7 * kHour));
  // The released event is the sole difference from qst_orphan, so a mission somebody once held and
  // let go is not swept up as a leftover.
  released.event_log.push_back(rpg::MissionEvent{in_seconds(-7 * kHour), "released", "r", {}});
  save(released);

  auto report = missions().board_hygiene(ws(), 21600, false);
  ASSERT_TRUE(report) << report.error().message;
  EXPECT_EQ(report->aborted_shells, 2u);
  // The two aborts carry different summaries: this one for a mission with no claim at all, the
  // next for one whose claim has expired.
  EXPECT_EQ(m("qst_orphan").event_log.back().summary,
            "Auto-aborted orphan Ready leftover (no plan, no claim, no campaign) \u2014 without waiting for the model.");
  EXPECT_EQ(m("qst_expired").event_log.back().summary,
            "Auto-aborted idle empty mission shell (no plan, no campaign, claim expired).");
  EXPECT_TRUE(m("qst_orphan").archived);
  for (const char* kept : {"qst_fresh", "qst_planned", "qst_released"}) {
    EXPECT_EQ(m(kept).status, QuestStatus::Active) << kept;
  }

  // Threshold 0 takes the one created an hour ago, not one from the future.
  save(hygiene_mission("qst_future", in_seconds(kHour)));
  auto now = missions().board_hygiene(ws(), 0, false);
  ASSERT_TRUE(now);
  // An abort is stored as Failed, so the status and the archived flag have to be read together to
  // tell what the sweep did.
  EXPECT_EQ(m("qst_fresh").status, QuestStatus::Failed);
  EXPECT_EQ(m("qst_future").status, QuestStatus::Active);
}

// Three hours is 10800 seconds, below the 21600 passed to the sweep, yet qst_todos is completed.
// The two-hour limit is separate from the shell threshold.
TEST_F(BoardHygiene, FinishedWorkIsCompletedAfterTwoHoursUnlessItHasACommandGate) {
  Quest todos = hygiene_mission("qst_todos", in_seconds(-3 * kHour));
  todos.todos = {TodoItem{"a", rpg::TodoStatus::Done}, TodoItem{"b", rpg::TodoStatus::Done},
                 TodoItem{"c", rpg::TodoStatus::Done}};
  save(todos);
  Quest young = todos;
  young.id = "qst_young";
  young.created_at = in_seconds(-(2 * kHour - 60));
  save(young);
  Quest evidence = hygiene_mission("qst_evidence", in_seconds(-3 * kHour));
  evidence.event_log.push_back(
      rpg::MissionEvent{in_seconds(-3 * kHour), "checkpoint", "c", {"tests pass", "tests pass", "  "}});
  save(evidence);
  Quest gated = todos;
  gated.id = "qst_gated";
  gated.verification_plan = {{"command", "false"}};
  save(gated);
  Quest blocked = todos;
  blocked.id = "qst_blocked";
  blocked.status = QuestStatus::Blocked;
  save(blocked);

  auto report = missions().board_hygiene(ws(), 21600, false);
  ASSERT_TRUE(report) << report.error().message;
  EXPECT_EQ(report->auto_completed, 2u);
  const std::string hygiene_line = "Board hygiene auto-completed after 2h idle (agent never called MissionComplete)";
  const Quest done = m("qst_todos");
  EXPECT_EQ(done.status, QuestStatus::Completed);
  EXPECT_TRUE(done.archived);
  // Needed before the index below: size() is unsigned, and subtracting 2 from a shorter log would
  // wrap to a huge index.
  ASSERT_GE(done.event_log.size(), 2u);
  // The completion evidence sits in the last event but one, because one more event follows it in
  // the log. The reason for completion comes first and the hygiene line is added after it.
  EXPECT_EQ(done.event_log[done.event_log.size() - 2].evidence,
            (std::vector<std::string>{"All mission todos were Done", hygiene_line}));
  const Quest ev = m("qst_evidence");
  EXPECT_EQ(ev.event_log[ev.event_log.size() - 2].evidence, (std::vector<std::string>{"tests pass", hygiene_line}));
  for (const char* kept : {"qst_young", "qst_gated", "qst_blocked"}) {
    // Checks only that they were not completed, since qst_blocked starts from another status than
    // the other two.
    EXPECT_NE(m(kept).status, QuestStatus::Completed) << kept;
    EXPECT_FALSE(m(kept).archived) << kept;
  }
}

// No campaign qst_missing is stored, and its mission is treated like one of a Done campaign. A
// Promoting campaign has not ended yet, so qst_b stays Active.
TEST_F(BoardHygiene, LeftoversOfEndedCampaignsAreAbortedAndFinishedCardsArchived) {
  store_campaign(Campaign{.id = "qst_done", .title = "Done", .status = CampaignState::Done});
  store_campaign(Campaign{.id = "qst_ship", .title = "Ship", .status = CampaignState::Promoting});
  mission("qst_a", "A", QuestStatus::Active, {}, "qst_done");
  mission("qst_b", "B", QuestStatus::Active, {}, "qst_ship");
  mission("qst_c", "C", QuestStatus::Active, {}, "qst_missing");
  // Created at the current time, so archiving a Completed mission does not wait for any idle
  // period. It is counted under archived, apart from the two leftovers.
  Quest finished = hygiene_mission("qst_finished", in_seconds(0));
  finished.status = QuestStatus::Completed;
  save(finished);

  auto report = missions().board_hygiene(ws(), 21600, false);
  ASSERT_TRUE(report) << report.error().message;
  EXPECT_EQ(report->campaign_leftovers, 2u);
  EXPECT_EQ(report->archived, 1u);
  EXPECT_EQ(m("qst_a").event_log.back().summary, "Auto-aborted leftover mission of a finished or aborted campaign.");
  EXPECT_EQ(m("qst_c").status, QuestStatus::Failed);
  EXPECT_EQ(m("qst_b").status, QuestStatus::Active);
  EXPECT_TRUE(m("qst_finished").archived);
  // Nothing left to change: a second sweep counts nothing.
  EXPECT_EQ(*missions().board_hygiene(ws(), 21600, false), relaunch::BoardHygieneReport{});
}

TEST_F(BoardHygiene, LeaseRecoveryKeepsTheConductorsClaims) {
  Quest live = hygiene_mission("qst_live", in_seconds(0));
  live.todos = {TodoItem{"a", rpg::TodoStatus::Pending}};
  // The lease still has an hour to run, so expiry cannot be why it is cleared. The last argument
  // of board_hygiene, true here, is what asks for the recovery.
  live.claim = hygiene_claim("sess-old", in_seconds(0), in_seconds(kHour));
  save(live);
  Quest conductor = live;
  conductor.id = "qst_conductor";
  // Only the session id differs from qst_live. The "conductor:" form is what spares this claim.
  conductor.claim = hygiene_claim("conductor:qst_c", in_seconds(0), in_seconds(kHour));
  save(conductor);

  auto report = missions().board_hygiene(ws(), 21600, true);
  ASSERT_TRUE(report) << report.error().message;
  EXPECT_EQ(report->leases_cleared, 1u);
  const Quest cleared = m("qst_live");
  EXPECT_FALSE(cleared.claim.has_value());
  EXPECT_EQ(cleared.event_log.back().kind, "released");
  EXPECT_EQ(cleared.event_log.back().summary,
            "Lease cleared \u2014 session `sess-old` has no live session after reopen/restart");
  EXPECT_TRUE(m("qst_conductor").claim.has_value());
}

// With threshold 0 this orphan would be aborted if the sweep ran, so an Active status afterwards
// shows that the timeout came before any write.
TEST_F(BoardHygiene, ALockHeldByAnotherProgramChangesNothing) {
  save(hygiene_mission("qst_orphan", in_seconds(-7 * kHour)));
  ::vessarin::testing::LockHolder other(ws());
  ASSERT_TRUE(other.ready());
  auto report = missions().board_hygiene(ws(), 0, true);
  ASSERT_FALSE(report);
  EXPECT_EQ(report.error().message, "brain write lock timed out; retry mutation");
  other.release();
  EXPECT_EQ(m("qst_orphan").status, QuestStatus::Active);
}

TEST_F(BoardHygiene, FailedCampaignMissionsAreReopened) {
  // Leaving out the last argument of mission puts it in campaign qst_c, the one reopened below.
  // qst_b names another campaign and must stay Failed.
  mission("qst_a", "A", QuestStatus::Failed);
  mission("qst_b", "B", QuestStatus::Failed, {}, "qst_other");
  missions().reopen_failed_campaign_missions(ws(), "qst_c");
  EXPECT_EQ(m("qst_a").status, QuestStatus::Active);
  // Reopening leaves no explicit column behind, so the mission is not pinned to a place on the
  // board that contradicts its Active status.
  EXPECT_FALSE(m("qst_a").column.has_value());
  EXPECT_EQ(m("qst_b").status, QuestStatus::Failed);
}

}  // namespace hygiene_test
}  // namespace vessarin::brain::missions::campaign_test
