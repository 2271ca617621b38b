// The mission card events and the stale-card nudge, read afresh from the
// board: the session's claim, the mission's column and its checklist decide.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "relaunch/mission_card.hpp"
#include "support/fake_mission_board.hpp"
#include "util/time.hpp"

namespace vessarin::relaunch {
namespace {

using testing::FakeBoard;

// The mission event comes first and the checklist second. Since std::get throws on the wrong
// alternative, the two reads by index also check that order.
TEST(MissionCard, TheCardIsTheMissionWithItsChecklist) {
  FakeBoard board;
  Quest q = testing::quest("m1", QuestStatus::Active);
  q.column = BoardColumn::Review;
  q.todos = {{"read", TodoStatus::Done}, {"fix", TodoStatus::InProgress}, {"test", TodoStatus::Pending}};
  // The mission m10 stands ahead of m1, so a lookup that took the first entry, or matched by
  // prefix, would publish the wrong card.
  board.quests = {testing::quest("m10", QuestStatus::Active), q};
  std::vector<agent::AgentEvent> events;
  // The sink holds a reference to the events list, so the list is declared before it and outlives
  // it.
  const agent::EventSink sink([&](agent::AgentEvent e) { events.push_back(std::move(e)); });

  publish_mission_card(board, sink, "/w", "m1", system_clock());
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(std::get<agent::ev::Mission>(events[0]), (agent::ev::Mission{"m1", "Mission m1", "Review"}));
  EXPECT_EQ(std::get<agent::ev::Todos>(events[1]).items,
            (std::vector<agent::TodoEntry>{{"read", "done"}, {"fix", "in-progress"}, {"test", "pending"}}));

  events.clear();
  publish_mission_card(board, sink, "/w", "m", system_clock());  // ids match exactly
  EXPECT_TRUE(events.empty());
}

// A nudge needs a session, a claim that names a mission on the board, and work still open in a
// column that isn't waiting on someone else. Its wording then depends on whether there is a
// checklist at all.
TEST(MissionCard, TheHarnessNudgeFollowsTheClaimedMissionsChecklist) {
  const std::string no_list =
      "Harness: you have been working this claimed mission without a live checklist. Call MissionTodos NOW with the "
      "remaining steps (exactly one in-progress), then continue from the current step. Do not re-plan work you "
      "already finished.";
  // The closing list names the steps that aren't done, in checklist order: of read, fix and test
  // only the last two appear, because read is done.
  const std::string stale =
      "Harness: the mission card is stale \u2014 you have been investigating without ticking it. Call MissionTodos "
      "NOW: mark finished steps done and set the next unfinished step to in-progress (exactly one). Then continue "
      "that next step. Do not re-diagnose a done step. Still open: fix; test.";
  const std::vector<TodoItem> some_open = {
      {"read", TodoStatus::Done}, {"fix", TodoStatus::InProgress}, {"test", TodoStatus::Pending}};
  const std::vector<TodoItem> all_done = {{"read", TodoStatus::Done}};
  struct Case {
    const char* name;
    std::string session;
    std::optional<std::string> claimed;
    std::optional<BoardColumn> column;
    std::vector<TodoItem> todos;
    std::optional<std::string> want;
  };
  // Review and blocked silence the nudge whatever the checklist holds: open steps in one case, an
  // empty list in the other. A checklist with every step done also gives none.
  const Case cases[] = {
      {"no checklist", "s1", "m1", std::nullopt, {}, no_list},
      {"steps open", "s1", "m1", BoardColumn::InProgress, some_open, stale},
      {"every step done", "s1", "m1", std::nullopt, all_done, std::nullopt},
      {"in review", "s1", "m1", BoardColumn::Review, some_open, std::nullopt},
      {"blocked", "s1", "m1", BoardColumn::Blocked, {}, std::nullopt},
      {"no claim", "s1", std::nullopt, std::nullopt, {}, std::nullopt},
      {"claim not on the board", "s1", "gone", std::nullopt, {}, std::nullopt},
      {"no session", "", "m1", std::nullopt, {}, std::nullopt},
  };
  // The board holds m1 in each round, so the claim "gone" points at a mission that isn't there.
  // With an empty session the claim on m1 counts for nothing.
  for (const Case& c : cases) {
    FakeBoard board;
    Quest q = testing::quest("m1", QuestStatus::Active);
    q.column = c.column;
    q.todos = c.todos;
    board.quests = {q};
    board.claimed = c.claimed;
    EXPECT_EQ(checklist_harness_nudge(board, "/w", c.session, system_clock()), c.want) << c.name;
  }
}

// What a run's record says of its mission's verification.
TEST(VerifySnapshot, CountsCommandChecksAndReadsTheRecordedEvidence) {
  Quest q = testing::quest("m1", QuestStatus::Active);
  // The kind of a check is compared without regard to case, so "command" and "COMMAND" make the
  // count of 2 and the manual check is left out.
  q.verification_plan = {{"command", "ctest"}, {"COMMAND", "make lint"}, {"manual", "look at it"}};
  struct Case {
    const char* name;
    std::vector<MissionEvent> events;
    std::vector<std::string> evidence;
    bool ran;
  };
  // Evidence is gathered from verification and completion events only, so the checkpoint's
  // notes.md is ignored. In the second case {z, a} and {a} merge to {a, z}. Such an event marks
  // the checks as run even when it carries no evidence, and both "complete" and "completed" are
  // accepted.
  const Case cases[] = {
      {"nothing recorded", {{"t", "checkpoint", "c", {"notes.md"}}}, {}, false},
      {"verified evidence, sorted once",
       {{"t", "verified", "v", {"z: ok", "a: ok"}}, {"t", "complete", "c", {"a: ok"}}},
       {"a: ok", "z: ok"},
       true},
      {"a completion without evidence", {{"t", "completed", "done", {}}}, {}, true},
      {"a verification without evidence", {{"t", "verified", "v", {}}}, {}, true},
  };
  for (const Case& c : cases) {
    q.event_log = c.events;
    const agent::VerifySnapshot snap = verify_snapshot_of("m1", &q);
    EXPECT_EQ(snap.mission_id, std::optional<std::string>("m1")) << c.name;
    EXPECT_EQ(snap.mission_title, std::optional<std::string>("Mission m1")) << c.name;
    EXPECT_EQ(snap.command_count, 2u) << c.name;
    EXPECT_EQ(snap.evidence, c.evidence) << c.name;
    EXPECT_EQ(snap.ran, c.ran) << c.name;
  }
  // With no mission to read, the snapshot keeps the id it was asked for and leaves the other
  // fields at their defaults.
  agent::VerifySnapshot missing;
  missing.mission_id = "gone";
  EXPECT_EQ(verify_snapshot_of("gone", nullptr), missing);
}

}  // namespace
}  // namespace vessarin::relaunch
