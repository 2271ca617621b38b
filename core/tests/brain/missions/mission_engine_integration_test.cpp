// The mission engine over a real quest file on a fixed clock: claims and
// their leases, checkpoints with their evidence lines, checklists, releases,
// blockers with their lessons, aborts, archiving, column moves and the
// durable completion.
#include <gtest/gtest.h>

#include "brain/missions/mission_engine_fixture.hpp"
#include "brain/rpg/memory_use_log.hpp"

namespace vessarin::brain::missions {
namespace {

using rpg::MissionClaim;
using rpg::QuestStatus;
using rpg::TodoStatus;
using engine_test::EngineFixture;

class MissionClaims : public EngineFixture {};

TEST_F(MissionClaims, AFreshClaimLeasesStartsTheWorkAndLogsIt) {
  seed("qst_abc", "Login");
  // A unique prefix is enough to claim: "qst_a" finds qst_abc, the one mission seeded so far.
  auto claimed = engine().claim_mission(ws(), "qst_a", "ses-1", "agt_eng", "Rhea", 120, false);
  ASSERT_TRUE(claimed) << claimed.error().message;
  const Quest q = m("qst_abc");
  // The mission handed back equals the stored one, so a caller need not load it again.
  EXPECT_EQ(q, *claimed);
  EXPECT_EQ(q.claim, (MissionClaim{"ses-1", "agt_eng", "Rhea", in_seconds(0), in_seconds(120)}));
  EXPECT_EQ(q.assigned_agent, "agt_eng");
  EXPECT_EQ(q.column, BoardColumn::InProgress);
  ASSERT_EQ(q.event_log.size(), 1u);
  EXPECT_EQ(q.event_log[0].kind, "claimed");
  EXPECT_EQ(q.event_log[0].summary, "Claimed by Rhea");
  // The lookup by session returns the full id, not the prefix used in the claim.
  EXPECT_EQ(engine().find_claimed_mission(ws(), "ses-1"), "qst_abc");

  // Without a name the id signs the claim; without an agent id nothing is assigned.
  seed("qst_def");
  ASSERT_TRUE(engine().claim_mission(ws(), "qst_def", "ses-2", "agt_x", "", 60, false));
  EXPECT_EQ(m("qst_def").event_log.back().summary, "Claimed by agt_x");
  seed("qst_ghi");
  ASSERT_TRUE(engine().claim_mission(ws(), "qst_ghi", "ses-3", "", "Op", 60, false));
  EXPECT_EQ(m("qst_ghi").assigned_agent, std::nullopt);
}

// A lease of 0 becomes 3600 seconds, while 1 is taken as it is. The longest lease ends in ".999Z"
// although the clock stands at a whole second, so its expiry is cut to the last millisecond of
// year 9999. One second more is refused, and so is 2 to the power 63, which does not fit a signed
// 64-bit number.
TEST_F(MissionClaims, LeasesBelowASecondAreAnHourAndTooLongOnesAreRefused) {
  const struct {
    std::uint64_t lease;
    std::optional<std::string> expires;  // none: refused
  } cases[] = {
      {0, in_seconds(3600)},
      {1, in_seconds(1)},
      {kMaxLeaseSeconds, "9999-12-31T23:59:59.999Z"},  // the text keeps its four-digit year
      {kMaxLeaseSeconds + 1, std::nullopt},
      {std::uint64_t{1} << 63, std::nullopt},
  };
  for (const auto& c : cases) {
    // Seeding again clears the claim of the round before. The file is read after that, so the
    // comparison in the refused cases covers the claim call alone.
    seed("qst_lease");
    const std::string before = quest_file();
    auto claimed = engine().claim_mission(ws(), "qst_lease", "ses-1", "agt", "A", c.lease, false);
    if (c.expires) {
      ASSERT_TRUE(claimed) << c.lease << ": " << claimed.error().message;
      EXPECT_EQ(m("qst_lease").claim->expires_at, *c.expires) << c.lease;
      EXPECT_EQ(engine().find_claimed_mission(ws(), "ses-1"), "qst_lease") << c.lease;
    } else {
      ASSERT_FALSE(claimed) << c.lease;
      EXPECT_EQ(claimed.error().message, "Lease is too long.");
      EXPECT_EQ(quest_file(), before) << c.lease;
    }
  }
}

TEST_F(MissionClaims, AnotherSessionsLiveLeaseNeedsForceAStaleOneDoesNot) {
  Quest held = seed("qst_held");
  // Claimed a minute ago and good for ten more, so this lease is live for any other session.
  held.claim = MissionClaim{"ses-other", "agt_o", "Orion", in_seconds(-60), in_seconds(600)};
  save(held);
  auto refused = engine().claim_mission(ws(), "qst_held", "ses-1", "agt", "A", 60, false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message,
            "Mission is already claimed by Orion (session ses-other, lease until " + in_seconds(600) +
                "). Pass force to take over a stale or handed-off lease.");
  EXPECT_EQ(m("qst_held").claim->session_id, "ses-other");
  // The holder renews at any time; force takes the lease over.
  ASSERT_TRUE(engine().claim_mission(ws(), "qst_held", "ses-other", "agt_o", "", 900, false));
  // The renewal puts the end at 900 seconds from now; it does not add to the 600 that were left.
  EXPECT_EQ(m("qst_held").claim->expires_at, in_seconds(900));
  ASSERT_TRUE(engine().claim_mission(ws(), "qst_held", "ses-1", "agt", "A", 60, true));
  EXPECT_EQ(m("qst_held").claim->session_id, "ses-1");

  // An expiry that is not a date is a stale claim: taken without force, and
  // no session holds it meanwhile.
  Quest stale = seed("qst_stale");
  // The lookup and the claim must agree on what a live lease is. If only one of them treated
  // "tomorrow" as expired, a mission could look held and free at once.
  stale.claim = MissionClaim{"ses-other", "agt_o", "", in_seconds(-60), "tomorrow"};
  save(stale);
  EXPECT_EQ(engine().find_claimed_mission(ws(), "ses-other"), std::nullopt);
  ASSERT_TRUE(engine().claim_mission(ws(), "qst_stale", "ses-2", "agt", "B", 60, false));
}

TEST_F(MissionClaims, DoneAndAbortedMissionsCannotBeClaimedABlockedOneStaysBlocked) {
  Quest done = seed("qst_done");
  done.status = QuestStatus::Completed;
  save(done);
  Quest aborted = seed("qst_gone");
  aborted.column = BoardColumn::Aborted;
  save(aborted);
  // Force is set in both calls and does not help, since it overrides a lease and not a closed
  // mission. One mission is closed by its status alone, the other by its column alone, and either
  // is enough.
  EXPECT_EQ(engine().claim_mission(ws(), "qst_done", "s", "a", "A", 60, true).error().message,
            "Mission is already done \u2014 nothing to claim.");
  EXPECT_EQ(engine().claim_mission(ws(), "qst_gone", "s", "a", "A", 60, true).error().message,
            "Mission is already aborted \u2014 nothing to claim.");
  // Two missions begin with "qst_", and an ambiguous prefix is reported as not found instead of
  // picking one of them.
  EXPECT_EQ(engine().claim_mission(ws(), "qst_", "s", "a", "A", 60, false).error().message, "Mission not found.");

  Quest blocked = seed("qst_blocked");
  blocked.status = QuestStatus::Blocked;
  blocked.column = BoardColumn::Blocked;
  save(blocked);
  ASSERT_TRUE(engine().claim_mission(ws(), "qst_blocked", "s", "a", "A", 60, false));
  // A claim moves an open mission to InProgress, but here it must not hide that the mission is
  // still blocked.
  EXPECT_EQ(m("qst_blocked").board_column(clock_), BoardColumn::Blocked);
}

// The time of the claim decides, not the order in the file: qst_one is seeded first but claimed a
// second later, and it wins while both leases still run.
TEST_F(MissionClaims, TwoLiveClaimsOfOneSessionTheLaterWins) {
  seed("qst_one");
  seed("qst_two");
  ASSERT_TRUE(engine().claim_mission(ws(), "qst_two", "ses-1", "a", "A", 60, false));
  clock_.advance_ms(1000);
  ASSERT_TRUE(engine().claim_mission(ws(), "qst_one", "ses-1", "a", "A", 60, false));
  EXPECT_EQ(engine().find_claimed_mission(ws(), "ses-1"), "qst_one");
  // An empty session id matches nothing, so a caller without a session is not handed a mission.
  EXPECT_EQ(engine().find_claimed_mission(ws(), ""), std::nullopt);
}

class MissionProgress : public EngineFixture {};

TEST_F(MissionProgress, ACheckpointLinksItsMemoryIdsOnceAndLogsOneEvidenceLine) {
  Quest q = seed("qst_cp");
  q.assigned_agent = "agt";
  q.linked_memories = {"mem_old"};
  save(q);
  const std::string before = quest_file();
  // The blank summary is refused before anything is written, so even the valid memory id beside it
  // is not linked.
  EXPECT_EQ(engine().checkpoint_mission(ws(), "qst_cp", "   ", std::nullopt, {"mem_x"}).error().message,
            "Checkpoint needs a one-line summary.");
  EXPECT_EQ(quest_file(), before);

  // Of these four, " mem_new " counts once trimmed and "mem_old" counts but is already linked. The
  // path has no memory prefix, and "memo" lacks the underscore.
  const std::vector<std::string> evidence = {" mem_new ", "src/login.cpp", "mem_old", "memo"};
  ASSERT_TRUE(engine().checkpoint_mission(ws(), "qst_cp", "  tests pass  ", std::string("  ship it "), evidence));
  const Quest after = m("qst_cp");
  ASSERT_EQ(after.event_log.size(), 1u);
  EXPECT_EQ(after.event_log[0].kind, "checkpoint");
  EXPECT_EQ(after.event_log[0].summary, "tests pass");
  // The event keeps the evidence as it was given, spaces included, while the summary and the next
  // action are trimmed.
  EXPECT_EQ(after.event_log[0].evidence, evidence);
  EXPECT_EQ(after.next_action, "ship it");
  EXPECT_EQ(after.linked_memories, (std::vector<std::string>{"mem_old", "mem_new"}));
  EXPECT_EQ(after.column, BoardColumn::InProgress);  // it was assigned
  const std::vector<MemoryUse> uses = rpg::read_memory_use_events(ws());
  ASSERT_EQ(uses.size(), 1u);
  EXPECT_EQ(uses[0].kind, MemoryUseKind::EvidenceLinked);
  // The use log names both ids, also the one that was linked before: it records that the evidence
  // was used, not that a link is new.
  EXPECT_EQ(uses[0].memory_ids, (std::vector<std::string>{"mem_new", "mem_old"}));
  EXPECT_EQ(uses[0].mission_id, "qst_cp");
  EXPECT_EQ(uses[0].query, "tests pass");
  EXPECT_EQ(uses[0].source, "MissionCheckpoint");

  // Without memory ids nothing is logged; a blank next action keeps the old.
  ASSERT_TRUE(engine().checkpoint_mission(ws(), "qst_cp", "more", std::string("  "), {"notes.md"}));
  EXPECT_EQ(m("qst_cp").next_action, "ship it");
  EXPECT_EQ(rpg::read_memory_use_events(ws()).size(), 1u);
}

TEST_F(MissionProgress, TheChecklistIsReplacedWholeAndTheTitleSet) {
  Quest q = seed("qst_todo", "Old title");
  q.assigned_agent = "agt";
  q.todos = {{"old step", TodoStatus::Done}};
  save(q);
  // The new list replaces the old one without merging, so "old step" is gone although it was done.
  // A caller must pass each step it wants to keep.
  ASSERT_TRUE(engine().set_mission_todos(ws(), "qst_todo", {{"a", TodoStatus::Pending}, {"b", TodoStatus::Done}},
                                         std::string("New title")));
  const Quest after = m("qst_todo");
  EXPECT_EQ(after.name, "New title");
  EXPECT_EQ(after.todos, (std::vector<TodoItem>{{"a", TodoStatus::Pending}, {"b", TodoStatus::Done}}));
  EXPECT_EQ(after.column, BoardColumn::InProgress);
  // An empty list clears the checklist, whereas a missing title leaves the name alone.
  ASSERT_TRUE(engine().set_mission_todos(ws(), "qst_todo", {}, std::nullopt));
  EXPECT_TRUE(m("qst_todo").todos.empty());
  EXPECT_EQ(m("qst_todo").name, "New title");
}

TEST_F(MissionProgress, AReleaseDropsTheLeaseKeepsTheColumnAndSaysWhatIsNext) {
  const struct {
    std::optional<std::string> next;
    const char* summary;
    const char* event;
    std::optional<std::string> next_after;
  } cases[] = {
      {std::nullopt, " ", "Released", std::nullopt},
      {std::string(" write docs "), "", "Released \u2014 next: write docs", "write docs"},
      {std::nullopt, " half done ", "half done", std::nullopt},
      {std::string("ship"), "half done", "half done \u2014 next: ship", "ship"},
  };
  for (const auto& c : cases) {
    // A fresh mission has no next action, so the third row's missing value cannot be hidden by
    // "write docs" from the second.
    seed("qst_rel");
    ASSERT_TRUE(engine().claim_mission(ws(), "qst_rel", "ses-1", "agt", "A", 60, false));
    ASSERT_TRUE(engine().release_mission(ws(), "qst_rel", c.next, c.summary));
    const Quest after = m("qst_rel");
    EXPECT_EQ(after.claim, std::nullopt);
    // The claim moved the mission to InProgress, and giving the lease back does not undo that.
    EXPECT_EQ(after.column, BoardColumn::InProgress);
    EXPECT_EQ(after.event_log.back().kind, "released");
    EXPECT_EQ(after.event_log.back().summary, c.event);
    EXPECT_EQ(after.next_action, c.next_after);
  }
}

TEST_F(MissionProgress, ABlockerKeepsTheClaimAddsTheDependencyOnceAndRemembersALesson) {
  seed("qst_blk", "Deploy the site");
  ASSERT_TRUE(engine().claim_mission(ws(), "qst_blk", "ses-1", "agt", "A", 60, false));
  // A blank reason is refused before the lesson is stored, so the memory store stays empty.
  EXPECT_EQ(engine().block_mission(ws(), "qst_blk", "  ", std::nullopt).error().message, "A blocker needs a reason.");
  EXPECT_TRUE(memories().empty());
  ASSERT_TRUE(engine().block_mission(ws(), "qst_blk", "  needs the operator's API key  ", std::string("qst_key")));
  // The dependency is trimmed before it is compared, so " qst_key " is the same as "qst_key" and
  // is not added again. No mission of that id is seeded, so a blocker may name one that is not in
  // the store.
  ASSERT_TRUE(engine().block_mission(ws(), "qst_blk", "still", std::string(" qst_key ")));
  const Quest after = m("qst_blk");
  EXPECT_EQ(after.status, QuestStatus::Blocked);
  EXPECT_EQ(after.column, BoardColumn::Blocked);
  EXPECT_EQ(after.depends_on, std::vector<std::string>{"qst_key"});
  EXPECT_EQ(after.claim->session_id, "ses-1");
  // Entry 0 is the claim, so the first blocker is entry 1.
  EXPECT_EQ(after.event_log[1].summary, "needs the operator's API key");
  const std::vector<memory::MemoryRecord> lessons = memories();
  // Each accepted blocker leaves its own lesson, even when it names the same mission and
  // dependency.
  ASSERT_EQ(lessons.size(), 2u);
  EXPECT_EQ(lessons[0].kind, memory::MemoryKind::Fact);
  EXPECT_EQ(lessons[0].tags, std::vector<std::string>{"lesson"});
  EXPECT_EQ(lessons[0].text,
            "Lesson: mission \"qst_blk \u2014 Deploy the site\" blocked. Reason: needs the operator's API key. Recall "
            "before planning or assigning similar work so the same dead-end is not repeated.");
}

TEST_F(MissionProgress, ALessonWithoutNameOrReasonIsShort) {
  // The lesson is built from the arguments alone, as no mission qst_x is stored. A blank name
  // drops the dash and the quoted name after the id, and an empty reason drops the "Reason:"
  // sentence.
  engine().record_mission_lesson(ws(), "qst_x", "  ", "failed", "");
  ASSERT_EQ(memories().size(), 1u);
  EXPECT_EQ(memories()[0].text,
            "Lesson: mission \"qst_x\" failed. Recall before planning or assigning similar work so the same dead-end "
            "is not repeated.");
}

class MissionAborts : public EngineFixture {};

TEST_F(MissionAborts, TheRefusalsAndWhatAnAbortLeaves) {
  using relaunch::Campaign;
  using relaunch::CampaignState;
  // The caller passes the campaigns in, and only their state counts here: a Running one protects
  // its missions, while a Done one, or an id that is not in the list, does not.
  const std::vector<Campaign> campaigns = {Campaign{.id = "cmp_live", .status = CampaignState::Running},
                                           Campaign{.id = "cmp_done", .status = CampaignState::Done}};
  Quest live = seed("qst_live");
  live.campaign_id = "cmp_live";
  save(live);
  Quest finished = seed("qst_fin");
  finished.campaign_id = "cmp_done";
  save(finished);
  Quest missing = seed("qst_lost");
  missing.campaign_id = "cmp_nowhere";
  save(missing);
  Quest claimed = seed("qst_held");
  claimed.claim = MissionClaim{"ses-other", "a", "", in_seconds(-1), in_seconds(60)};
  save(claimed);

  EXPECT_EQ(engine().abort_mission(ws(), "qst_fin", "  ", "ses-1", false, campaigns).error().message,
            "MissionAbort: a one-line reason is required.");
  EXPECT_EQ(engine().abort_mission(ws(), "qst_nope", "x", "ses-1", false, campaigns).error().message,
            "MissionAbort: mission 'qst_nope' not found.");
  // Force does not override a live campaign, because one aborted mission would mark the whole
  // campaign Stuck. Force only lifts the refusal over another session's claim, as the qst_held
  // calls show.
  EXPECT_EQ(engine().abort_mission(ws(), "qst_live", "x", "ses-1", true, campaigns).error().message,
            "MissionAbort: this mission belongs to live campaign `cmp_live`. Call CampaignAbort on that campaign if "
            "the whole effort is no longer relevant (aborting one campaign mission would mark the campaign Stuck).");
  EXPECT_EQ(engine().abort_mission(ws(), "qst_held", "x", "ses-1", false, campaigns).error().message,
            "MissionAbort: another session holds a live claim on 'qst_held'. Pass force=true to abort it anyway.");
  // A refused abort leaves the mission as it was, which the forced abort below relies on.
  EXPECT_EQ(m("qst_held").status, QuestStatus::Active);

  for (const char* id : {"qst_fin", "qst_lost"}) {
    EXPECT_EQ(engine().abort_mission(ws(), id, " obsolete ", "ses-1", false, campaigns).value(),
              "Mission '" + std::string(id) + "' aborted and archived (obsolete). It is off the live board.");
  }
  ASSERT_TRUE(engine().abort_mission(ws(), "qst_held", "moved on", "ses-1", true, campaigns));
  const Quest after = m("qst_held");
  // An abort shares the status Failed with real failures. The Aborted column and the event text
  // tell them apart.
  EXPECT_EQ(after.status, QuestStatus::Failed);
  EXPECT_EQ(after.column, BoardColumn::Aborted);
  EXPECT_TRUE(after.archived);
  EXPECT_EQ(after.claim, std::nullopt);
  EXPECT_EQ(after.event_log.back().summary, "Aborted \u2014 no longer relevant: moved on");
  EXPECT_TRUE(memories().empty());  // an abort is no failure: no lesson
}

// Closing and archiving are separate steps. The first call only archives, the second finds nothing
// left to do, and both succeed with their own message. Neither adds an event or turns Completed
// into Failed.
TEST_F(MissionAborts, AClosedMissionIsOnlyArchived) {
  Quest done = seed("qst_done");
  done.status = QuestStatus::Completed;
  save(done);
  EXPECT_EQ(engine().abort_mission(ws(), "qst_done", "x", "s", false, {}).value(),
            "Mission 'qst_done' was already closed; archived it off the live board.");
  EXPECT_TRUE(m("qst_done").archived);
  EXPECT_EQ(engine().abort_mission(ws(), "qst_done", "x", "s", false, {}).value(),
            "Mission 'qst_done' is already closed and archived.");
  EXPECT_TRUE(m("qst_done").event_log.empty());
  EXPECT_EQ(m("qst_done").status, QuestStatus::Completed);
}

TEST_F(MissionAborts, ColumnsAndArchivingTakeAnExactId) {
  seed("qst_exact");
  // "qst_ex" fits just one mission and would be enough for a claim, but moving a column or
  // archiving asks for the full id.
  EXPECT_EQ(engine().set_mission_column(ws(), "qst_ex", BoardColumn::Review).error().message, "Mission not found.");
  EXPECT_EQ(engine().archive_mission(ws(), "qst_ex", true).error().message, "Mission not found.");
  ASSERT_TRUE(engine().set_mission_column(ws(), "qst_exact", BoardColumn::Review));
  ASSERT_TRUE(engine().archive_mission(ws(), "qst_exact", true));
  EXPECT_EQ(m("qst_exact").column, BoardColumn::Review);
  EXPECT_TRUE(m("qst_exact").archived);
  // Archiving can be undone with the same call and false.
  ASSERT_TRUE(engine().archive_mission(ws(), "qst_exact", false));
  EXPECT_FALSE(m("qst_exact").archived);
  // Unlike the two calls above, this one accepts the prefix. The reason becomes the event text as
  // it stands, without the "Aborted" opening that abort_mission adds.
  ASSERT_TRUE(engine().mark_mission_aborted(ws(), "qst_ex", "idle shell"));
  EXPECT_EQ(m("qst_exact").event_log.back().summary, "idle shell");
}

TEST_F(MissionAborts, ACompletionNeedsEvidenceAndHappensOnce) {
  Quest q = seed("qst_c");
  q.todos = {{"a", TodoStatus::Pending}};
  q.claim = MissionClaim{"ses-1", "a", "", in_seconds(-1), in_seconds(60)};
  save(q);
  const std::string before = quest_file();
  // A text of spaces is no evidence. The check comes before any change, so the claim, the open
  // step and the file's bytes stay as they were.
  EXPECT_EQ(engine().complete_mission(ws(), "qst_c", {"  "}).error().message,
            "Completion needs verification evidence. Attach a command result, test, screenshot, or memory id (here "
            "or via a prior MissionCheckpoint) that proves the acceptance criteria are met.");
  EXPECT_EQ(quest_file(), before);

  // Evidence is cleaned here, unlike in a checkpoint: " mem_proof " is trimmed, the empty text is
  // dropped, and the verified event holds the remaining two.
  ASSERT_TRUE(engine().complete_mission(ws(), "qst_c", {" mem_proof ", "ctest passed", ""}));
  const Quest done = m("qst_c");
  EXPECT_EQ(done.status, QuestStatus::Completed);
  EXPECT_EQ(done.column, BoardColumn::Done);
  EXPECT_EQ(done.claim, std::nullopt);
  // Completion brings the mission's parts into line: progress is raised to the target, the open
  // step is marked done and the claim is dropped.
  EXPECT_EQ(done.progress, done.target);
  EXPECT_EQ(done.completed_at, in_seconds(0));
  EXPECT_EQ(done.todos[0].status, TodoStatus::Done);
  EXPECT_EQ(done.linked_memories, std::vector<std::string>{"mem_proof"});
  ASSERT_EQ(done.event_log.size(), 2u);
  // The evidence is logged as "verified" before the completion event, so the log shows the proof
  // ahead of the result.
  EXPECT_EQ(done.event_log[0].kind, "verified");
  EXPECT_EQ(done.event_log[0].evidence, (std::vector<std::string>{"mem_proof", "ctest passed"}));
  EXPECT_EQ(done.event_log[1].summary, "Mission verified and completed");
  // The store keeps its own log beside each mission's events, and the completion is noted there
  // under the mission's name, here the fixture's default.
  const auto file = rpg::decode_quest_store_strict(quest_file()).value();
  EXPECT_EQ(file.log.back().message, "Quest completed: A mission");
  const std::vector<MemoryUse> uses = rpg::read_memory_use_events(ws());
  ASSERT_EQ(uses.size(), 1u);
  EXPECT_EQ(uses[0].query, "mission completion evidence");
  EXPECT_EQ(uses[0].source, "MissionComplete");

  const std::string completed = quest_file();
  ASSERT_TRUE(engine().complete_mission(ws(), "qst_c", {"again"}));
  // A repeat succeeds but writes nothing: the new evidence is not added and the completion time
  // stays, so a caller may retry freely.
  EXPECT_EQ(quest_file(), completed);

  // Evidence of an earlier checkpoint counts; no "verified" event then.
  seed("qst_d");
  ASSERT_TRUE(engine().checkpoint_mission(ws(), "qst_d", "tested", std::nullopt, {"log.txt"}));
  ASSERT_TRUE(engine().complete_mission(ws(), "qst_d", {}));
  EXPECT_EQ(m("qst_d").event_log.back().kind, "completed");
  // The two events are the checkpoint and the completion. Had the empty evidence list also been
  // logged as verified, there would be three.
  EXPECT_EQ(m("qst_d").event_log.size(), 2u);
}

}  // namespace
}  // namespace vessarin::brain::missions
