/*
 * Checks the rules of a relaunch without starting a process or touching the disk. The text and
 * path functions are compared with exact results, and the fake board supplies missions, campaigns
 * and claims to the rest. Together they cover what a restart needs: the command line for the
 * restarter, the choice of campaign that may continue, the handoff text, and the checkpoint that
 * leaves a claimed mission ready to resume. The handoff tests start from the facts in base_facts
 * and change only what they are about.
 */
#include "relaunch/relaunch.hpp"

#include <gtest/gtest.h>

#include "fake_board.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace vessarin::relaunch {
namespace {

using testing::FakeBoard;
using testing::quest;

// The path is only handed to the calls as the workspace; nothing is created there.
const std::filesystem::path kWs = "/w/project";

TEST(NextBuild, LivesBesideTheOrdinaryBuildFolder) {
  EXPECT_EQ(next_build_dir("/src/vessarin"), std::filesystem::path("/src/vessarin/build-next"));
  EXPECT_EQ(next_build_exe("/src/vessarin/build-next"), std::filesystem::path("/src/vessarin/build-next/bin/vessarin"));
}

// The command is a list of separate arguments, so the space in the workspace path needs no
// quoting.
TEST(RestarterCommandLine, NamesTheOldProcessTheProgramAndTheWorkspace) {
  EXPECT_EQ(restarter_command_line("/opt/v/vessarin", 4242, "/data/runs/7/vessarin", "/w/my project"),
            (std::vector<std::string>{"/opt/v/vessarin", "--relaunch", "--wait-pid", "4242", "--start",
                                      "/data/runs/7/vessarin", "--workspace", "/w/my project"}));
}

// The limit includes the ellipsis: "longer" has 6 characters, so at 5 it keeps 4 and adds one.
// Characters are counted, not bytes; each accented letter takes two bytes in UTF-8 but counts
// once.
TEST(TruncateChars, CutsToNMinusOneCharactersAndAnEllipsis) {
  EXPECT_EQ(truncate_chars_with_ellipsis("short", 5), "short");
  EXPECT_EQ(truncate_chars_with_ellipsis("longer", 5), "long\u2026");
  EXPECT_EQ(truncate_chars_with_ellipsis("\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9", 3), "\u00e9\u00e9\u2026");
  EXPECT_EQ(truncate_chars_with_ellipsis(std::string(200, 'p'), 160), std::string(159, 'p') + "\u2026");
}

// A column set by hand is believed, even Review on a completed mission. In-progress is the
// exception: once its claim has expired, the column is worked out again from the status and the
// assigned agent.
TEST(BoardColumn, ExplicitColumnsWinExceptAStaleInProgress) {
  ManualClock clock(timefmt::parse_rfc3339("2026-01-01T12:00:00Z").value());
  Quest q = quest("m1", QuestStatus::Completed);
  q.column = BoardColumn::Review;
  EXPECT_EQ(q.board_column(clock), BoardColumn::Review);

  // With no column set, an active mission is hailing until it has an agent and assigned
  // afterwards.
  Quest lone = quest("m2", QuestStatus::Active);
  EXPECT_EQ(lone.board_column(clock), BoardColumn::Hailing);
  lone.assigned_agent = "builder";
  EXPECT_EQ(lone.board_column(clock), BoardColumn::Assigned);

  lone.column = BoardColumn::InProgress;
  EXPECT_EQ(lone.board_column(clock), BoardColumn::InProgress);  // no claim
  lone.claim = MissionClaim{"s1", "a1", "Builder", "2026-01-01T11:00:00Z", "2026-01-01T13:00:00Z"};
  EXPECT_EQ(lone.board_column(clock), BoardColumn::InProgress);  // live claim
  // This is one second before the clock's noon. The lease started at 11:00, so only its end
  // decides.
  lone.claim->expires_at = "2026-01-01T11:59:59Z";
  EXPECT_EQ(lone.board_column(clock), BoardColumn::Assigned);    // expired claim
  lone.claim->expires_at = "soon";
  EXPECT_EQ(lone.board_column(clock), BoardColumn::Assigned);    // unreadable expiry
  // The unreadable expiry is still in place, so the campaign id alone brings the column back to
  // in-progress.
  lone.campaign_id = "c1";
  EXPECT_EQ(lone.board_column(clock), BoardColumn::InProgress);  // campaign missions keep it

  const std::pair<QuestStatus, BoardColumn> derived[] = {
      {QuestStatus::Completed, BoardColumn::Done},
      {QuestStatus::Failed, BoardColumn::Aborted},
      {QuestStatus::Blocked, BoardColumn::Blocked},
  };
  for (auto [status, column] : derived) EXPECT_EQ(quest("m", status).board_column(clock), column);
  EXPECT_EQ(board_column_name(BoardColumn::InProgress), "in-progress");
}

class Continuation : public ::testing::Test {
 protected:
  FakeBoard board;
  void SetUp() override {
    // Each campaign is named for the state it tests. The ones called c-manual, c-paused and
    // c-empty have no missions, and m7 belongs to no campaign.
    board.campaigns = {{.id = "c-a", .status = CampaignState::Running, .auto_run = true},
                       {.id = "c-b", .status = CampaignState::Planning, .auto_run = true},
                       {.id = "c-manual", .status = CampaignState::Running},
                       {.id = "c-paused", .status = CampaignState::Paused, .auto_run = true},
                       {.id = "c-done", .status = CampaignState::Running, .auto_run = true},
                       {.id = "c-blocked", .status = CampaignState::Running, .auto_run = true},
                       {.id = "c-empty", .status = CampaignState::Running, .auto_run = true}};
    board.quests = {quest("m1", QuestStatus::Completed, "c-a"), quest("m2", QuestStatus::Active, "c-a"),
                    quest("m3", QuestStatus::Active, "c-b"),    quest("m4", QuestStatus::Completed, "c-done"),
                    quest("m5", QuestStatus::Active, "c-blocked"), quest("m6", QuestStatus::Blocked, "c-blocked"),
                    quest("m7", QuestStatus::Active)};
  }
  // Turns both outcomes into one string, so each rule below fits on a line. On success the number
  // is the campaign's position in the list.
  std::string refusal(std::string_view id) {
    auto r = check_restart_continuation(board.campaigns, board, kWs, id);
    return r.ok() ? "ok " + std::to_string(*r) : r.error().message;
  }
};

// Neither c-manual nor c-paused has any missions, yet each gets its own message, so ownership and
// state are judged before the work is. A campaign with no missions counts as finished. One blocked
// mission is enough to refuse, even beside the active m5.
TEST_F(Continuation, OnlyActiveAgentOwnedUnfinishedCampaignsQualify) {
  EXPECT_EQ(refusal("c-a"), "ok 0");
  EXPECT_EQ(refusal("c-b"), "ok 1");
  EXPECT_EQ(refusal("c-nope"), "Campaign not found.");
  EXPECT_EQ(refusal("c-manual"), "Restart continuation requires an agent-owned campaign.");
  EXPECT_EQ(refusal("c-paused"), "Restart continuation requires an active, non-paused campaign.");
  EXPECT_EQ(refusal("c-done"), "Restart continuation requires unfinished campaign work.");
  EXPECT_EQ(refusal("c-empty"), "Restart continuation requires unfinished campaign work.");
  EXPECT_EQ(refusal("c-blocked"), "Restart continuation will not override a blocked mission.");
}

TEST_F(Continuation, MissionsOfACampaignKeepTheirOrder) {
  auto missions = missions_of_campaign(board, kWs, "c-blocked");
  ASSERT_EQ(missions.size(), 2u);
  EXPECT_EQ(missions[0].id, "m5");
  EXPECT_EQ(missions[1].id, "m6");
}

// The commits are an optional list: a missing list means the log couldn't be read, which the text
// reports differently from a list with entries.
HandoffFacts base_facts() {
  HandoffFacts f;
  f.when = "2026-01-01T12:00:00.000Z";
  f.recent_commits = std::vector<std::string>{"abc1234 Fix the build", "def5678 Add sessions"};
  return f;
}

TEST(HandoffText, WithoutMissionOrQueue) {
  // The parts are joined by line breaks with none at the end, so callers that compare endings must
  // not expect one.
  HandoffFacts f = base_facts();
  EXPECT_EQ(format_restart_handoff(f),
            "When: 2026-01-01T12:00:00.000Z\n"
            "No claimed mission. Check the board before starting a new one.\n"
            "Queued prompts: none\n"
            "Recent commits:\n"
            "- abc1234 Fix the build\n"
            "- def5678 Add sessions");
  f.recent_commits.reset();
  EXPECT_TRUE(format_restart_handoff(f).ends_with("\nRecent commits: (git log unavailable)"));
}

TEST(HandoffText, MissionChecklistQueueAndNotes) {
  HandoffFacts f = base_facts();
  Quest q = quest("m-42", QuestStatus::Active);
  q.name = "  Ship the store  ";
  q.next_action = " wire the picker ";
  q.todos = {{"write tests", TodoStatus::Done}, {"wire picker", TodoStatus::InProgress}, {"docs", TodoStatus::Pending}};
  f.mission = q;
  f.mission_column = "in-progress";
  // Prompts 1 and 4 are blank and get skipped, which leaves no empty bullets. Prompts 10 and 11
  // are missing from the expected text because the list stops at eight bullets here.
  for (int i = 0; i < 12; ++i) f.queued_prompts.push_back(i == 1 || i == 4 ? "   " : "  prompt " + std::to_string(i) + " ");
  // The long prompt is cut to 160 characters, 159 of its own and the ellipsis.
  f.queued_prompts[2] = std::string(200, 'x');
  // Outer blank space is trimmed from the notes, and the second line is indented by two spaces so
  // that it reads as part of them.
  f.agent_notes = "\n line one\nline two\n";
  const std::string text = format_restart_handoff(f);
  EXPECT_EQ(text,
            "When: 2026-01-01T12:00:00.000Z\n"
            "Mission: m-42 \u2014 Ship the store\n"
            "Column: in-progress\n"
            "Next: wire the picker\n"
            "Checklist:\n"
            "- [x] write tests\n"
            "- [~] wire picker\n"
            "- [ ] docs\n"
            "Queued prompts (must still be in this chat after relaunch):\n"
            "- prompt 0\n"
            "- " + std::string(159, 'x') + "\u2026\n"
            "- prompt 3\n"
            "- prompt 5\n"
            "- prompt 6\n"
            "- prompt 7\n"
            "- prompt 8\n"
            "- prompt 9\n"
            "Recent commits:\n"
            "- abc1234 Fix the build\n"
            "- def5678 Add sessions\n"
            "Working notes at restart:\n"
            "line one\n  line two");
}

TEST(HandoffText, LongNotesAreCut) {
  HandoffFacts f = base_facts();
  f.agent_notes = std::string(1000, 'n');
  // The notes are held to 800 characters, ellipsis included: 799 of the 1000 remain.
  EXPECT_TRUE(format_restart_handoff(f).ends_with("\n" + std::string(799, 'n') + "\u2026"));
}

TEST(HandoffText, OverEightKibIsCutOnACharacterBoundary) {
  bool cut_inside_a_character = false;
  // The name's length moves the three-byte characters against the byte limit. Names of one and two
  // letters differ by a single byte, so the limit can't fall between characters in both.
  for (int pad = 0; pad < 3; ++pad) {
    HandoffFacts f = base_facts();
    Quest q = quest("m1", QuestStatus::Active);
    q.name = std::string(pad, 't');
    std::string euros;
    // This makes 12,000 bytes, which alone exceeds the limit.
    for (int i = 0; i < 4000; ++i) euros += "\u20ac";  // three bytes each
    q.todos = {{euros, TodoStatus::Pending}};
    f.mission = q;
    f.mission_column = "hailing";
    const std::string text = format_restart_handoff(f);
    ASSERT_TRUE(text.ends_with(kHandoffTruncatedMarker));
    const std::string kept = text.substr(0, text.size() - kHandoffTruncatedMarker.size());
    EXPECT_LE(kept.size(), kHandoffMaxBytes);
    // Stepping back to the start of a three-byte character drops two bytes at most. A larger loss
    // would mean that more was cut than needed.
    EXPECT_GE(kept.size(), kHandoffMaxBytes - 2);
    EXPECT_TRUE(text::is_valid_utf8(kept));
    EXPECT_TRUE(kept.ends_with("\u20ac"));
    if (kept.size() < kHandoffMaxBytes) cut_inside_a_character = true;
  }
  // Without this the loop could pass while each cut happened to fall between characters, which
  // would leave the interesting case untested.
  EXPECT_TRUE(cut_inside_a_character);
}

TEST(HandoffText, ExactlyEightKibIsKeptWhole) {
  HandoffFacts f = base_facts();
  // The entry is added before the room is measured, so its bullet and line break are already
  // counted. The filler is plain ASCII at one byte a letter, which brings the text to the limit
  // exactly.
  f.recent_commits->push_back("x");
  const std::size_t room = kHandoffMaxBytes - format_restart_handoff(f).size();
  f.recent_commits->back() += std::string(room, 'y');
  const std::string text = format_restart_handoff(f);
  EXPECT_EQ(text.size(), kHandoffMaxBytes);
  EXPECT_FALSE(text.ends_with(kHandoffTruncatedMarker));
  // One byte more is enough for the marker, so the limit itself still counts as fitting.
  f.recent_commits->back() += "z";
  EXPECT_TRUE(format_restart_handoff(f).ends_with(kHandoffTruncatedMarker));
}

TEST(HandoffHeading, IsTheFixedText) {
  // The size is in bytes, so the dash in the heading counts as three. Any edit to the heading has
  // to change this number as well.
  EXPECT_EQ(kRestartHandoffHeading.size(), 708u);
  EXPECT_TRUE(kRestartHandoffHeading.starts_with("## Last RestartVessarin \u2014 already finished, do not recap\n"));
}

class Checkpoint : public ::testing::Test {
 protected:
  FakeBoard board;
  void SetUp() override {
    Quest q = quest("m1", QuestStatus::Active);
    q.next_action = "  run the benchmarks ";
    // The blank step in progress stands before the real one to show that it is passed over, not
    // taken as the current step.
    q.todos = {{"done step", TodoStatus::Done}, {"   ", TodoStatus::InProgress}, {" current step ", TodoStatus::InProgress}};
    q.claim = MissionClaim{"s1", "agent-7", "Builder", "2026-01-01T11:00:00Z", "2026-01-01T12:00:00Z"};
    board.quests = {q};
    board.claimed = "m1";
  }
};

// The claim is renewed under the session and agent it already had, for 3600 seconds, so the
// mission stays with the same agent across the restart.
TEST_F(Checkpoint, RecordsTheCurrentStepAndRenewsTheClaim) {
  EXPECT_EQ(checkpoint_claimed_mission_for_relaunch(board, kWs, "s1"), std::optional<std::string>("m1"));
  ASSERT_EQ(board.checkpoints.size(), 1u);
  EXPECT_EQ(board.checkpoints[0].summary,
            "RestartVessarin interrupted this run. Continue from here \u2014 do not redo work already committed or verified.");
  // The open checklist step wins over the mission's own next action, and it is stored trimmed.
  EXPECT_EQ(board.checkpoints[0].next_action, "current step");
  EXPECT_EQ(board.checkpoints[0].evidence, 0u);
  ASSERT_EQ(board.claims.size(), 1u);
  EXPECT_EQ(board.claims[0].session_id, "s1");
  EXPECT_EQ(board.claims[0].agent_id, "agent-7");
  EXPECT_EQ(board.claims[0].agent_name, "Builder");
  EXPECT_EQ(board.claims[0].lease, 3600u);
}

TEST_F(Checkpoint, FallsBackToTheNextActionThenTheStandardText) {
  board.quests[0].todos.clear();
  // With no claim recorded on the mission there is no agent to renew it for. The checkpoint is
  // still written, but no claim follows.
  board.quests[0].claim.reset();
  ASSERT_TRUE(checkpoint_claimed_mission_for_relaunch(board, kWs, "s1"));
  EXPECT_EQ(board.checkpoints.back().next_action, "run the benchmarks");
  EXPECT_TRUE(board.claims.empty());

  // A next action of blanks counts as missing, so the standard text is used. The new checkpoint is
  // added after the earlier one, which is why back() is read.
  board.quests[0].next_action = "  ";
  ASSERT_TRUE(checkpoint_claimed_mission_for_relaunch(board, kWs, "s1"));
  EXPECT_EQ(board.checkpoints.back().next_action, "Resume after desktop relaunch. Do not redo already-committed work.");
}

TEST_F(Checkpoint, NothingWithoutAClaimOrWhenTheCheckpointFails) {
  // The session claims a mission the board doesn't hold, and that gives the same empty answer as
  // no claim at all.
  board.claimed = "gone";
  EXPECT_FALSE(checkpoint_claimed_mission_for_relaunch(board, kWs, "s1"));
  board.claimed.reset();
  EXPECT_FALSE(checkpoint_claimed_mission_for_relaunch(board, kWs, "s1"));
  board.claimed = "m1";
  board.fail_checkpoint = true;
  EXPECT_FALSE(checkpoint_claimed_mission_for_relaunch(board, kWs, "s1"));
  // The mission still has a claim that could be renewed, so an empty list shows that renewal
  // depends on the checkpoint succeeding.
  EXPECT_TRUE(board.claims.empty());
}

}  // namespace
}  // namespace vessarin::relaunch
