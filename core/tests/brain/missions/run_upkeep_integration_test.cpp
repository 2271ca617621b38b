// A run's mission upkeep on the real quest file and roster, on a fixed clock:
// the plan check, the continue nudge, the claimed card, the close at the
// run's end and after a stop, and the board root a worktree run uses.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "agent/roster/roster.hpp"
#include "brain/missions/quest_board.hpp"
#include "brain/missions/run_upkeep.hpp"
#include "mission_engine_fixture.hpp"
#include "relaunch/mission_card.hpp"
#include "support/foreign_lock.hpp"

namespace vessarin::brain::missions {
namespace run_upkeep_test {

using engine_test::agent_object;
using rpg::TodoStatus;

// The run context and the seeded claims share this id. The upkeep finds the run's mission by
// matching the two.
constexpr const char* kSession = "sess-1";

// Skill statistics in which the skill "lexing" succeeds nine times in ten, so
// an agent with it in its loadout is trusted (tier 1).
class ReliableLexing final : public SkillStats {
 public:
  // The answer is the same for any workspace and no file is read, so trust in these tests depends
  // only on whether an agent's loadout names this skill.
  std::vector<SkillStat> load_skill_stats(const std::filesystem::path&) override {
    SkillStat stat = new_skill_stat("lexing", "lexing");
    stat.reliability = 0.9f;
    return {stat};
  }
  std::vector<SkillStat> sync_skill_stats(const std::filesystem::path& ws) override { return load_skill_stats(ws); }
  // Strength is fixed at 0 and recorded uses are dropped, so nothing a test does can shift the
  // statistics between two checks.
  float skill_strength(const SkillStat&, std::uint32_t, std::int64_t) override { return 0; }
  void record_skill_use(const std::filesystem::path&, std::string_view) override {}
};

// Adds a board, the upkeep under test and a run context to the engine fixture. Every event the
// upkeep sends is collected in events_, which the tests read back through notices() and card().
class RunUpkeep : public engine_test::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    // Set before the board is built from services(), so that the board's engine works out trust
    // from these statistics.
    services_.progression.stats = std::make_shared<ReliableLexing>();
    board_ = std::make_shared<QuestBoard>(services());
    // The upkeep gets the board's own engine rather than a second one, so both work with the same
    // services.
    upkeep_ = std::make_unique<RunMissionUpkeep>(board_, board_->shared_engine());
    // Both roots are the same folder here. Only the worktree test sets them apart.
    ctx_.workspace_root = ws();
    ctx_.project_root = ws();
    ctx_.session_id = kSession;
  }

  // A mission the session holds a live claim on, in progress.
  Quest claimed(std::string id, std::vector<TodoItem> todos = {}) {
    // Saves the mission and also returns a copy. A test that changes the copy has to save it
    // again, or the upkeep will still read the plain version from the file.
    Quest q = seed(std::move(id), "Tidy the parser");
    q.todos = std::move(todos);
    q.column = BoardColumn::InProgress;
    // Claimed a minute ago and held for another hour by the fixture's clock, so the claim is live
    // throughout a test.
    q.claim = rpg::MissionClaim{kSession, "agt_x", "X", in_seconds(-60), in_seconds(3600)};
    // A "claimed" event does not count as substantive, so a mission seeded without to-dos still
    // passes for an empty shell.
    q.event_log.push_back(rpg::MissionEvent{in_seconds(-60), "claimed", "Claimed", {}});
    save(q);
    return q;
  }

  // The sink captures the fixture and appends in the order of sending. Events pile up over several
  // calls, so tests that loop clear events_ between rounds.
  agent::EventSink sink() {
    return agent::EventSink([this](agent::AgentEvent e) { events_.push_back(std::move(e)); });
  }
  std::vector<std::string> notices() const {
    std::vector<std::string> out;
    for (const agent::AgentEvent& e : events_) {
      if (auto* n = std::get_if<agent::ev::Notice>(&e)) out.push_back(n->text);
    }
    return out;
  }
  // Returns the first mission card sent, not the latest. After a second publish without clearing
  // events_ it would still give the old one.
  std::optional<agent::ev::Mission> card() const {
    for (const agent::AgentEvent& e : events_) {
      if (auto* m = std::get_if<agent::ev::Mission>(&e)) return *m;
    }
    return std::nullopt;
  }
  // Runs the end-of-run step with the given facts. Empty facts describe a run that ended by
  // itself, changed no files and left no background job.
  void close(RunEndFacts facts) { upkeep_->auto_close_mission(ctx_, facts, sink()); }

  std::shared_ptr<QuestBoard> board_;
  std::unique_ptr<RunMissionUpkeep> upkeep_;
  agent::RunContext ctx_;
  std::vector<agent::AgentEvent> events_;
};

// One of three steps is done, which is where the "2 of 3 step(s) left" in the nudge comes from.
const std::vector<TodoItem> kOneOfThreeDone = {{"read the grammar", TodoStatus::Done},
                                                {"fix the lexer", TodoStatus::InProgress},
                                                {"add tests", TodoStatus::Pending}};
const std::vector<TodoItem> kAllDone = {{"read the grammar", TodoStatus::Done}, {"fix the lexer", TodoStatus::Done}};

TEST_F(RunUpkeep, TheNudgesFollowTheClaimedMissionsColumnChecklistAndAgent) {
  // agt_new has no loadout and stays supervised. agt_lexer carries the reliable skill and is
  // trusted.
  write_agents("{\"agents\": [" + agent_object("agt_new", "engineer") + ", " +
               agent_object("agt_lexer", "engineer", ", \"loadout\": [\"lexing\"]") + "]}");
  // Three steps less one done leaves two, and both are named whether they are in progress or still
  // pending, joined by "; ". The table compares this text as a prefix, so the nudge may go on
  // after it.
  const std::string open_steps =
      "You are not done yet \u2014 the mission still has 2 of 3 step(s) left and you hold its claim. Still open: fix "
      "the lexer; add tests. Call MissionTodos NOW: mark finished steps done and set the next unfinished step to "
      "in-progress (exactly one) before more investigation. Then take that next step. When the acceptance is met and "
      "verified call MissionComplete (with evidence). If you are genuinely blocked, call MissionBlock with the "
      "reason.";
  struct Case {
    const char* name;
    std::vector<TodoItem> todos;
    BoardColumn column;
    std::optional<std::string> agent;
    std::string session;
    std::optional<std::string> want_continue;  // a prefix of the nudge; none: no nudge
    std::optional<std::string> want_harness;   // a piece of the nudge; none: no nudge
  };
  // The two nudges split the work. With every step done only the continue nudge speaks, asking for
  // the mission to be finalized. Without a checklist only the harness nudge does. A supervised
  // agent gets no continue nudge but still gets the harness one, and outside the in-progress
  // column both are silent.
  const Case cases[] = {
      {"steps open", kOneOfThreeDone, BoardColumn::InProgress, std::nullopt, kSession, open_steps,
       "Still open: fix the lexer; add tests."},
      {"every step done", kAllDone, BoardColumn::InProgress, std::nullopt, kSession,
       "You've checked off every step but haven't FINALIZED the mission.", std::nullopt},
      {"no checklist", {}, BoardColumn::InProgress, std::nullopt, kSession, std::nullopt, "without a live checklist"},
      {"review", kOneOfThreeDone, BoardColumn::Review, std::nullopt, kSession, std::nullopt, std::nullopt},
      {"done", kOneOfThreeDone, BoardColumn::Done, std::nullopt, kSession, std::nullopt, std::nullopt},
      {"blocked", kOneOfThreeDone, BoardColumn::Blocked, std::nullopt, kSession, std::nullopt, std::nullopt},
      {"aborted", kOneOfThreeDone, BoardColumn::Aborted, std::nullopt, kSession, std::nullopt, std::nullopt},
      {"supervised agent", kOneOfThreeDone, BoardColumn::InProgress, "agt_new", kSession, std::nullopt,
       "Still open: fix the lexer; add tests."},
      {"agent not on the roster", kOneOfThreeDone, BoardColumn::InProgress, "agt_gone", kSession, open_steps,
       "Still open:"},
      {"trusted agent", kOneOfThreeDone, BoardColumn::InProgress, "agt_lexer", kSession, open_steps, "Still open:"},
      {"no session", kOneOfThreeDone, BoardColumn::InProgress, std::nullopt, "", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same id is seeded afresh in each round, so a case does not inherit the column or agent
    // of the one before.
    Quest q = claimed("qst_n", c.todos);
    q.column = c.column;
    q.assigned_agent = c.agent;
    save(q);
    // Only the run's session changes here. The claim in the file stays with kSession, so in the
    // last case a live claim exists but does not belong to the run.
    ctx_.session_id = c.session;
    const auto cont = upkeep_->mission_continue_nudge(ctx_);
    // Compared before the text is read, because the block below dereferences both optionals.
    ASSERT_EQ(cont.has_value(), c.want_continue.has_value());
    if (cont) {
      EXPECT_TRUE(cont->starts_with(*c.want_continue)) << *cont;
    }
    // This nudge does not go through the upkeep or the run context. It reads the board directly,
    // with the session and clock passed in.
    const auto harness = relaunch::checklist_harness_nudge(*board_, ws(), c.session, clock_);
    ASSERT_EQ(harness.has_value(), c.want_harness.has_value());
    if (harness) {
      EXPECT_NE(harness->find(*c.want_harness), std::string::npos) << *harness;
    }
  }
}

TEST_F(RunUpkeep, APlanIsNeededOnlyForASupervisedAgentWithoutToDos) {
  write_agents("{\"agents\": [" + agent_object("agt_new", "engineer") + ", " +
               agent_object("agt_lexer", "engineer", ", \"loadout\": [\"lexing\"]") + "]}");
  struct Case {
    const char* name;
    std::vector<TodoItem> todos;
    std::optional<std::string> agent;
    bool want;
  };
  // A plan is asked for only when three things meet: the mission has no to-dos, it has an assigned
  // agent found on the roster, and that agent is not trusted. Each of the other rows breaks one of
  // them.
  const Case cases[] = {
      {"supervised, no to-dos", {}, "agt_new", true},
      {"supervised, planned", kOneOfThreeDone, "agt_new", false},
      {"no agent", {}, std::nullopt, false},
      {"trusted agent", {}, "agt_lexer", false},
      {"agent not on the roster", {}, "agt_gone", false},
  };
  const auto agents = agent::roster::load_agents(ws());
  const auto lexer = std::find_if(agents.begin(), agents.end(), [](const auto& a) { return a.id == "agt_lexer"; });
  ASSERT_NE(lexer, agents.end());
  // Checks the tier by itself first. If the statistics no longer gave tier 1, the fault would show
  // here and not only as a wrong answer in the trusted row.
  EXPECT_EQ(board_->engine().agent_trust_tier(ws(), *lexer).tier, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Quest q = claimed("qst_p", c.todos);
    q.assigned_agent = c.agent;
    save(q);
    EXPECT_EQ(upkeep_->mission_needs_plan(ctx_), c.want);
  }
  ctx_.session_id.clear();
  EXPECT_FALSE(upkeep_->mission_needs_plan(ctx_));
}

TEST_F(RunUpkeep, TheCardIsTheClaimedMissionAndAnUnknownIdSendsNothing) {
  claimed("qst_c");
  upkeep_->publish_claimed_mission_card(ctx_, sink());
  // Publishing sends two events, the card and then its to-do list. The list is sent even when it
  // is empty.
  ASSERT_EQ(events_.size(), 2u);
  EXPECT_EQ(std::get<agent::ev::Mission>(events_[0]), (agent::ev::Mission{"qst_c", "Tidy the parser", "In progress"}));
  EXPECT_TRUE(std::get<agent::ev::Todos>(events_[1]).items.empty());

  events_.clear();
  // An id the board does not know sends nothing at all, and neither does a run without a session
  // below.
  relaunch::publish_mission_card(*board_, sink(), ws(), "qst_nope", clock_);
  ctx_.session_id.clear();
  upkeep_->publish_claimed_mission_card(ctx_, sink());
  EXPECT_TRUE(events_.empty());
}

TEST_F(RunUpkeep, AnEmptyShellWithoutChangesIsAbortedWithItsNotice) {
  claimed("qst_shell");
  // With empty facts and no to-dos the mission counts as a shell: nothing was planned and nothing
  // was changed.
  close({});
  const Quest q = m("qst_shell");
  // The abort changes several fields together. The status becomes Failed, the column Aborted, the
  // mission is archived and its claim is released.
  EXPECT_EQ(q.status, rpg::QuestStatus::Failed);
  EXPECT_EQ(q.column, BoardColumn::Aborted);
  EXPECT_TRUE(q.archived);
  EXPECT_FALSE(q.claim.has_value());
  ASSERT_FALSE(q.event_log.empty());
  EXPECT_EQ(q.event_log.back().kind, "aborted");
  EXPECT_EQ(q.event_log.back().summary, kEmptyShellAbortSummary);
  // The event's time comes from the fixture's fixed clock, so it can be compared exactly.
  EXPECT_EQ(q.event_log.back().at, "2026-03-01T12:00:00Z");
  EXPECT_TRUE(q.event_log.back().evidence.empty());
  EXPECT_EQ(notices(), (std::vector<std::string>{"Auto-aborted an empty mission shell (no plan, no file changes) so "
                                                 "it doesn't clutter the board."}));
  ASSERT_TRUE(card().has_value());
  // The card shows the state after the abort, so it has to be published once the change is
  // written.
  EXPECT_EQ(card()->status, "Aborted");
}

TEST_F(RunUpkeep, AnUnplannedMissionWithCleanEditsIsCompletedWithItsFilesAsEvidence) {
  claimed("qst_done");
  // After trimming, the second path equals the first and is dropped, so three entries become two
  // pieces of evidence. The edits flag is passed separately from the list of files.
  close({.edited_files = {"src/a.cpp", " src/a.cpp ", "src/b.cpp"}, .edits_made = true});
  const Quest q = m("qst_done");
  EXPECT_EQ(q.status, rpg::QuestStatus::Completed);
  EXPECT_TRUE(q.archived);
  // Looked up by kind, because the evidence is on the "verified" event and that need not be the
  // last one in the log.
  const auto verified = std::find_if(q.event_log.begin(), q.event_log.end(),
                                     [](const rpg::MissionEvent& e) { return e.kind == "verified"; });
  ASSERT_NE(verified, q.event_log.end());
  EXPECT_EQ(verified->evidence, (std::vector<std::string>{"src/a.cpp", "src/b.cpp"}));
  EXPECT_EQ(notices(), (std::vector<std::string>{"Auto-completed this unplanned chat mission because the run changed "
                                                 "files, passed diagnostics, and left no todo plan to resume."}));
  ASSERT_TRUE(card().has_value());
  EXPECT_EQ(card()->status, "Done");
}

TEST_F(RunUpkeep, APlannedMissionWithEveryStepDoneAndEditsIsCompleted) {
  claimed("qst_plan", kAllDone);
  // The edits flag alone is enough here. No file names are given, and the evidence is the sentence
  // about the finished to-dos.
  close({.edits_made = true});
  const Quest q = m("qst_plan");
  EXPECT_EQ(q.status, rpg::QuestStatus::Completed);
  const auto verified = std::find_if(q.event_log.begin(), q.event_log.end(),
                                     [](const rpg::MissionEvent& e) { return e.kind == "verified"; });
  ASSERT_NE(verified, q.event_log.end());
  EXPECT_EQ(verified->evidence, (std::vector<std::string>{"All mission todos completed"}));
  EXPECT_EQ(notices(), (std::vector<std::string>{"Auto-completed this mission because every todo was Done, the run "
                                                 "changed files, and no verification gate remained."}));
}

// Each row is close to a mission that would be closed and has one thing that holds it back. The
// quest file must stay the same and no event may be sent, not even a card.
TEST_F(RunUpkeep, MissionsTheRunEndLeavesAlone) {
  struct Case {
    const char* name;
    std::vector<TodoItem> todos;
    RunEndFacts facts;
    // A plain function pointer, null when the seeded mission is used as it is. Lambdas without
    // captures convert to it.
    void (*shape)(Quest&);
  };
  // The facts that complete an unplanned mission. A row using them shows that its own detail is
  // what prevents the completion.
  const RunEndFacts clean{.edited_files = {"a.cpp"}, .edits_made = true};
  // Rows with otherwise empty facts, such as the campaign mission or the one in review, would be
  // aborted as shells without their one difference. Finished steps without any edits do not
  // complete a mission, and a command in the verification plan keeps it open even after clean
  // edits. A stopped run is left to abort_mission_on_cancel.
  const Case cases[] = {
      {"diagnostics failing", {}, {.edited_files = {"a.cpp"}, .edits_made = true, .diagnostics_fed_back = true},
       nullptr},
      {"steps done, no changes", kAllDone, {}, nullptr},
      {"steps open", kOneOfThreeDone, clean, nullptr},
      {"substantive event", {}, clean,
       [](Quest& q) { q.event_log.push_back({"2026-03-01T11:00:00Z", "note", "looked around", {}}); }},
      {"command step", {}, clean, [](Quest& q) { q.verification_plan = {{"Command", " make test "}}; }},
      {"campaign mission", {}, {}, [](Quest& q) { q.campaign_id = "cmp_1"; }},
      {"in review", {}, {}, [](Quest& q) { q.column = BoardColumn::Review; }},
      {"stopped run", {}, {.stopped = true}, nullptr},
      {"background job in the project", {}, {.background_job_running = true}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    events_.clear();
    Quest q = claimed("qst_keep", c.todos);
    if (c.shape) c.shape(q);
    save(q);
    // The whole file text is compared, so a change to the log or to any field would be noticed,
    // not just one to the mission's column.
    const std::string before = quest_file();
    close(c.facts);
    EXPECT_EQ(quest_file(), before);
    EXPECT_TRUE(events_.empty());
  }
}

TEST_F(RunUpkeep, AStopMidReplyAbortsAnEmptyShellWithoutANotice) {
  claimed("qst_cancel");
  // This path takes no run facts. It aborts a shell as the run's end does, but with its own
  // summary and without a notice, while the card is still sent.
  upkeep_->abort_mission_on_cancel(ctx_, sink());
  const Quest q = m("qst_cancel");
  EXPECT_EQ(q.column, BoardColumn::Aborted);
  EXPECT_TRUE(q.archived);
  EXPECT_EQ(q.event_log.back().summary, kCancelledAbortSummary);
  EXPECT_TRUE(notices().empty());
  ASSERT_TRUE(card().has_value());
  EXPECT_EQ(card()->status, "Aborted");

  // Planned and campaign missions are not shells.
  for (auto shape : {+[](Quest& x) { x.todos = kAllDone; }, +[](Quest& x) { x.campaign_id = "cmp_1"; }}) {
    events_.clear();
    Quest keep = claimed("qst_keep");
    // claimed() has already saved a plain shell. The to-dos or campaign id are added to the
    // returned copy and count only after the save below.
    shape(keep);
    save(keep);
    const std::string before = quest_file();
    upkeep_->abort_mission_on_cancel(ctx_, sink());
    EXPECT_EQ(quest_file(), before);
    EXPECT_TRUE(events_.empty());
  }
}

TEST_F(RunUpkeep, AWorktreeRunFindsItsMissionOnTheProjectsBoard) {
  const stdfs::path worktree = dir_.path() / "worktree";
  stdfs::create_directories(worktree);
  // Only the workspace root moves to the worktree. The project root still points at the folder
  // where the mission is seeded, and the upkeep has to look there.
  ctx_.workspace_root = worktree;
  claimed("qst_wt", kOneOfThreeDone);
  ASSERT_TRUE(upkeep_->mission_continue_nudge(ctx_).has_value());
  upkeep_->publish_claimed_mission_card(ctx_, sink());
  ASSERT_TRUE(card().has_value());
  EXPECT_EQ(card()->id, "qst_wt");

  // Seeding the same id again without to-dos turns the planned mission into an empty shell, which
  // the close then aborts.
  claimed("qst_wt");
  close({});
  EXPECT_EQ(m("qst_wt").column, BoardColumn::Aborted);
  // Neither the lookups nor the abort may leave a second board folder in the worktree.
  EXPECT_FALSE(stdfs::exists(worktree / ".vessarin"));
}

TEST_F(RunUpkeep, AnAbortTheBrainLockKeptOutSendsNoNotice) {
  claimed("qst_locked");
  {
    ::vessarin::testing::LockHolder holder(ws());
    // The lock must really be held before the close runs. Otherwise the abort would go through and
    // the checks below would fail for the wrong reason. The holder lets go at the end of this
    // block.
    ASSERT_TRUE(holder.ready());
    close({});
  }
  // The close returns without changing the mission when it cannot get the lock, and it must not
  // announce an abort that did not happen.
  EXPECT_EQ(m("qst_locked").column, BoardColumn::InProgress);
  EXPECT_TRUE(notices().empty());
  ASSERT_TRUE(card().has_value());  // the card still shows the board as it is
  EXPECT_EQ(card()->status, "In progress");
}

TEST_F(RunUpkeep, AnUnreadableQuestFileGivesNoNudgeCardOrWrite) {
  // Seeds a valid claimed mission first and then overwrites the file, so the text that cannot be
  // parsed is the only reason for the silence below.
  claimed("qst_bad", kOneOfThreeDone);
  ::vessarin::testing::write_text(rpg::quest_file_path(ws()), "{ not json");
  EXPECT_FALSE(upkeep_->mission_continue_nudge(ctx_).has_value());
  EXPECT_FALSE(upkeep_->mission_needs_plan(ctx_));
  upkeep_->publish_claimed_mission_card(ctx_, sink());
  close({});
  upkeep_->abort_mission_on_cancel(ctx_, sink());
  EXPECT_TRUE(events_.empty());
  // The broken text is still there. Had a failed read been treated as an empty board and saved, it
  // would have replaced the file.
  EXPECT_EQ(quest_file(), "{ not json");
}

// The programs' board, except that the mission "qst_gone" is deleted from
// the quest file just before the `delete_on_load`-th read of the missions
// (another run or the window deleting it while this run checks it).
class VanishingBoard final : public relaunch::MissionBoard {
 public:
  // The count starts at 1, so a value of 2 deletes the mission just before the second read is
  // answered.
  VanishingBoard(std::shared_ptr<QuestBoard> inner, int delete_on_load)
      : inner_(std::move(inner)), delete_on_load_(delete_on_load) {}
  Result<std::vector<Quest>> load_quests(const stdfs::path& ws) override {
    // Tests for equality and not for "at least", so the deletion happens once however many reads
    // follow.
    if (++loads_ == delete_on_load_) {
      // Goes to the inner store directly. These reads and writes do not pass through load_quests
      // here, so they do not advance the count.
      rpg::QuestStoreFile file = inner_->store().load(ws);
      std::erase_if(file.quests, [](const Quest& q) { return q.id == "qst_gone"; });
      // EXPECT and not ASSERT, since a googletest ASSERT returns without a value and cannot be
      // used in a method that returns a result.
      EXPECT_TRUE(inner_->store().save(ws, file));
    }
    return inner_->load_quests(ws);
  }
  // The single lookups go to the inner board and are not counted. Only load_quests moves towards
  // the deletion, so the number passed in depends on how often the upkeep reads the full list.
  std::optional<std::string> find_claimed_mission(const stdfs::path& ws, std::string_view session) override {
    return inner_->find_claimed_mission(ws, session);
  }
  Result<Quest> find_mission(const stdfs::path& ws, std::string_view id) override {
    return inner_->find_mission(ws, id);
  }
  // This and the remaining overrides pass straight through, so writes land in the same quest file
  // the test inspects.
  Status upsert_quest(const stdfs::path& ws, const Quest& quest) override { return inner_->upsert_quest(ws, quest); }
  Status checkpoint_mission(const stdfs::path& ws, std::string_view id, std::string_view summary,
                            std::string_view next, const std::vector<std::string>& evidence) override {
    return inner_->checkpoint_mission(ws, id, summary, next, evidence);
  }
  Status claim_mission(const stdfs::path& ws, std::string_view id, std::string_view session, std::string_view agent,
                       std::string_view name, std::uint64_t lease) override {
    return inner_->claim_mission(ws, id, session, agent, name, lease);
  }
  Result<std::vector<relaunch::Campaign>> load_campaigns(const stdfs::path& ws) override {
    return inner_->load_campaigns(ws);
  }
  Status set_restart_resume_pending(const stdfs::path& ws, const std::vector<std::string>& ids) override {
    return inner_->set_restart_resume_pending(ws, ids);
  }
  Result<std::vector<memory::MemoryRecord>> list_team_records(const stdfs::path& folder) override {
    return inner_->list_team_records(folder);
  }
  Status stage_team_memory_publication(const stdfs::path& folder, std::string_view id) override {
    return inner_->stage_team_memory_publication(folder, id);
  }

 private:
  std::shared_ptr<QuestBoard> inner_;
  int delete_on_load_;
  int loads_ = 0;
};

TEST_F(RunUpkeep, AMissionDeletedBeforeTheAbortIsNotWrittenBackOrAnnounced) {
  // The first read finds the shell; the one under the lock finds it gone.
  claimed("qst_gone");
  // A separate upkeep is needed because the fixture's own holds the plain board. The engine is
  // still the real board's, so both work on one file.
  RunMissionUpkeep upkeep(std::make_shared<VanishingBoard>(board_, 2), board_->shared_engine());
  upkeep.auto_close_mission(ctx_, {}, sink());
  EXPECT_TRUE(notices().empty());
  EXPECT_TRUE(events_.empty());
  // The id must be absent from the whole text. If the copy from the first read were written back,
  // it would appear here.
  EXPECT_EQ(quest_file().find("qst_gone"), std::string::npos);
}

TEST(RunUpkeepRules, CompletionEvidenceAndSubstantiveEvents) {
  struct EvidenceCase {
    std::vector<std::string> files;
    std::vector<std::string> want;
  };
  // Paths are trimmed, blank ones are dropped, and a path is skipped only when it equals the one
  // kept just before it. The first two entries become one "a.cpp", the two blanks vanish, and the
  // last "a.cpp" stays because "b.cpp" lies between.
  const EvidenceCase evidence[] = {
      {{}, {}},
      {{" a.cpp", "a.cpp  ", "", "  ", "b.cpp", "a.cpp"}, {"a.cpp", "b.cpp", "a.cpp"}},
  };
  for (const EvidenceCase& c : evidence) EXPECT_EQ(completion_evidence(c.files), c.want);

  // Builds events with nothing but a kind, since the kind alone decides the checks below.
  auto events = [](std::vector<std::string> kinds) {
    std::vector<rpg::MissionEvent> out;
    for (std::string& k : kinds) out.push_back(rpg::MissionEvent{"", std::move(k), "", {}});
    return out;
  };
  EXPECT_FALSE(has_substantive_events({}));
  // These four kinds are bookkeeping and do not count as work, however many of them there are.
  EXPECT_FALSE(has_substantive_events(events({"claimed", "verified", "completed", "checkpoint"})));
  // A single event of another kind is enough, even next to a bookkeeping one.
  EXPECT_TRUE(has_substantive_events(events({"claimed", "aborted"})));
  // Kinds are compared with regard to case. "Claimed" is not the bookkeeping kind "claimed" and so
  // counts as substantive.
  EXPECT_TRUE(has_substantive_events(events({"Claimed"})));
}

}  // namespace run_upkeep_test
}  // namespace vessarin::brain::missions
