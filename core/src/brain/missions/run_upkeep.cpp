/*
 * Finds the mission a chat session holds by asking the board for the claimed id and then loading
 * the quest, and derives the plan check, the nudge and the run-end close from that copy. At a
 * run's end, auto_close_mission filters out runs and missions it must not touch, then hands over
 * to complete or abort_empty_shell. Completion goes through the board's finish_mission, so its
 * gates can still refuse. Both abort paths share write_abort, which reloads the quest under the
 * brain write lock before changing it. Notices and the refreshed card go out through the sink
 * after the write.
 */
#include "brain/missions/run_upkeep.hpp"

#include <algorithm>

#include "agent/roster/roster.hpp"
#include "brain/base/write_lock.hpp"
#include "relaunch/mission_card.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace vessarin::brain::missions {
namespace {

constexpr const char* kFinalizeNudge =
    "You've checked off every step but haven't FINALIZED the mission. Run its verification and call MissionComplete "
    "now (with evidence) so the work is recorded and merged \u2014 don't just stop with a summary. If a verification "
    "command fails, fix it first; if you are genuinely blocked, call MissionBlock with the reason.";
constexpr const char* kCompletedWithTodosNotice =
    "Auto-completed this mission because every todo was Done, the run changed files, and no verification gate "
    "remained.";
constexpr const char* kCompletedUnplannedNotice =
    "Auto-completed this unplanned chat mission because the run changed files, passed diagnostics, and left no todo "
    "plan to resume.";
constexpr const char* kAbortedShellNotice =
    "Auto-aborted an empty mission shell (no plan, no file changes) so it doesn't clutter the board.";

// Wider than the test in auto_close_mission, which accepts InProgress alone: a mission still in
// Hailing or Assigned can be nudged but is not closed automatically.
bool upkeep_open_column(BoardColumn column) {
  return column == BoardColumn::Hailing || column == BoardColumn::Assigned || column == BoardColumn::InProgress;
}

// A command step with a value bars the automatic close, since nothing here runs it. The kind
// matches in any ASCII case, and a blank value does not count: "Command" with "make test" bars the
// close, "command" with only spaces does not.
bool upkeep_has_command_step(const Quest& quest) {
  return std::any_of(quest.verification_plan.begin(), quest.verification_plan.end(),
                     [](const rpg::VerificationStep& step) {
                       return text::equals_ignore_ascii_case(step.kind, "command") && !text::is_blank(step.value);
                     });
}

// A failed load and an unknown id give the same empty answer, so callers treat both as no mission.
std::optional<Quest> upkeep_quest_by_id(relaunch::MissionBoard& board, const std::filesystem::path& root,
                                        std::string_view id) {
  auto quests = board.load_quests(root);
  if (!quests) return std::nullopt;
  for (Quest& quest : *quests) {
    // The list is local and dropped on return, so the quest can be moved out of it.
    if (quest.id == id) return std::move(quest);
  }
  return std::nullopt;
}

}  // namespace

// One event of another kind, "aborted" for example, is enough to make auto_close_mission leave the
// mission alone.
bool has_substantive_events(const std::vector<rpg::MissionEvent>& events) {
  return std::any_of(events.begin(), events.end(), [](const rpg::MissionEvent& e) {
    return e.kind != "claimed" && e.kind != "verified" && e.kind != "completed" && e.kind != "checkpoint";
  });
}

std::vector<std::string> completion_evidence(const std::vector<std::string>& edited_files) {
  std::vector<std::string> evidence;
  for (const std::string& entry : edited_files) {
    const std::string_view trimmed = text::trim(entry);
    if (trimmed.empty()) continue;
    // Compares with the last kept entry only: "a.cpp", " a.cpp ", "", "b.cpp", "a.cpp" gives
    // a.cpp, b.cpp, a.cpp.
    if (!evidence.empty() && evidence.back() == trimmed) continue;
    evidence.emplace_back(trimmed);
  }
  return evidence;
}

// The reference points into the context, so it must not outlive it.
const std::filesystem::path& mission_board_root(const agent::RunContext& ctx) {
  return ctx.project_root.empty() ? ctx.workspace_root : ctx.project_root;
}

RunMissionUpkeep::RunMissionUpkeep(std::shared_ptr<relaunch::MissionBoard> board,
                                   std::shared_ptr<MissionEngine> engine)
    : board_(std::move(board)), engine_(std::move(engine)) {}

// The claim and the quest are two separate reads, so a mission gone in between comes back as none.
// The result is a copy taken without the lock; a later write must reload it, as write_abort does.
std::optional<Quest> RunMissionUpkeep::claimed_quest(const agent::RunContext& ctx) {
  if (ctx.session_id.empty()) return std::nullopt;
  const std::filesystem::path& root = mission_board_root(ctx);
  const std::optional<std::string> claimed = board_->find_claimed_mission(root, ctx.session_id);
  if (!claimed) return std::nullopt;
  return upkeep_quest_by_id(*board_, root, *claimed);
}

bool RunMissionUpkeep::mission_needs_plan(const agent::RunContext& ctx) {
  const std::optional<Quest> quest = claimed_quest(ctx);
  if (!quest || !quest->todos.empty()) return false;
  return engine_->assigned_agent_is_supervised(mission_board_root(ctx), quest->id);
}

std::optional<std::string> RunMissionUpkeep::mission_continue_nudge(const agent::RunContext& ctx) {
  const std::optional<Quest> quest = claimed_quest(ctx);
  if (!quest) return std::nullopt;
  const std::filesystem::path& root = mission_board_root(ctx);
  if (quest->assigned_agent) {
    // A supervised agent stops for the operator; an agent missing from the
    // roster does not hold the nudge back.
    for (const agent::roster::Agent& a : agent::roster::load_agents(root)) {
      if (a.id == *quest->assigned_agent && engine_->agent_trust_tier(root, a).tier == 0) return std::nullopt;
    }
  }
  // The empty to-do list has to be ruled out here, because below it an empty list of open steps is
  // taken to mean that every step is done.
  if (!upkeep_open_column(quest->board_column(engine_->clock())) || quest->todos.empty()) return std::nullopt;
  const std::vector<std::string> open = relaunch::open_todo_texts(quest->todos);
  if (open.empty()) return std::string(kFinalizeNudge);
  // With two open steps among five to-dos the text says "2 of 5 step(s) left" and joins the two
  // with "; ".
  return "You are not done yet \u2014 the mission still has " + std::to_string(open.size()) + " of " +
         std::to_string(quest->todos.size()) + " step(s) left and you hold its claim. Still open: " +
         text::join(open, "; ") +
         ". Call MissionTodos NOW: mark finished steps done and set the next unfinished step to in-progress "
         "(exactly one) before more investigation. Then take that next step. When the acceptance is met and "
         "verified call MissionComplete (with evidence). If you are genuinely blocked, call MissionBlock with the "
         "reason.";
}

void RunMissionUpkeep::publish_claimed_mission_card(const agent::RunContext& ctx, const agent::EventSink& sink) {
  if (ctx.session_id.empty()) return;
  const std::filesystem::path& root = mission_board_root(ctx);
  if (auto claimed = board_->find_claimed_mission(root, ctx.session_id)) {
    relaunch::publish_mission_card(*board_, sink, root, *claimed, engine_->clock());
  }
}

void RunMissionUpkeep::auto_close_mission(const agent::RunContext& ctx, const RunEndFacts& facts,
                                          const agent::EventSink& sink) {
  // A running background job may still change files, so the run's facts are not final yet.
  if (facts.stopped || ctx.session_id.empty() || facts.background_job_running) return;
  const std::optional<Quest> quest = claimed_quest(ctx);
  if (!quest) return;
  // Campaign missions are never closed from here.
  if (quest->campaign_id || quest->board_column(engine_->clock()) != BoardColumn::InProgress) return;
  if (upkeep_has_command_step(*quest) || has_substantive_events(quest->event_log)) return;
  // Diagnostics fed back during the run rule out completion, even when files were edited.
  const bool clean_edits = facts.edits_made && !facts.diagnostics_fed_back;
  if (!quest->todos.empty()) {
    const bool all_done = relaunch::open_todo_texts(quest->todos).empty();
    if (all_done && clean_edits) complete(ctx, *quest, facts, sink);
    // A planned mission never reaches the shell abort below: with steps open, or without clean
    // edits, it stays in progress.
    return;
  }
  // Without a plan there are three outcomes: clean edits complete the mission, no edits abort it,
  // and edits with diagnostics fed back leave it as it is.
  if (clean_edits) {
    complete(ctx, *quest, facts, sink);
  } else if (!facts.edits_made) {
    abort_empty_shell(ctx, quest->id, sink);
  }
}

void RunMissionUpkeep::complete(const agent::RunContext& ctx, const Quest& quest, const RunEndFacts& facts,
                                const agent::EventSink& sink) {
  const std::filesystem::path& root = mission_board_root(ctx);
  const bool planned = !quest.todos.empty();
  std::vector<std::string> evidence = completion_evidence(facts.edited_files);
  // The edits flag can be set while the file list is empty or blank, so a fixed sentence stands in
  // and the evidence is never empty.
  if (evidence.empty()) {
    evidence.emplace_back(planned ? "All mission todos completed" : "Clean agent run made workspace changes");
  }
  // A gate that refuses leaves the mission in progress, as the operator then
  // sees it on the board.
  if (!board_->finish_mission(root, quest.id, evidence)) return;
  (void)engine_->archive_mission(root, quest.id, true);
  // Reached only when finish_mission accepted the completion.
  sink(agent::ev::Notice{planned ? kCompletedWithTodosNotice : kCompletedUnplannedNotice});
  relaunch::publish_mission_card(*board_, sink, root, quest.id, engine_->clock());
}

bool RunMissionUpkeep::write_abort(const std::filesystem::path& root, const std::string& id, const char* summary) {
  // The mission is read again under the lock: another run or the window may
  // have changed it since the checks.
  auto lock = BrainWriteLock::acquire(root, engine_->clock());
  if (!lock) return false;
  std::optional<Quest> quest = upkeep_quest_by_id(*board_, root, id);
  if (!quest) return false;
  // Status, column, claim and archive flag change together in one upsert, so the board does not
  // get a failed mission that is still claimed. The lock is held until the return, across the
  // reload and the write.
  quest->status = rpg::QuestStatus::Failed;
  quest->column = BoardColumn::Aborted;
  quest->claim.reset();
  quest->archived = true;
  // Appended to the reloaded log, which keeps events added since the first read.
  quest->event_log.push_back(rpg::MissionEvent{timefmt::rfc3339_s(engine_->clock().now_ms()), "aborted", summary, {}});
  return static_cast<bool>(board_->upsert_quest(root, *quest));
}

void RunMissionUpkeep::abort_empty_shell(const agent::RunContext& ctx, const std::string& id,
                                         const agent::EventSink& sink) {
  const std::filesystem::path& root = mission_board_root(ctx);
  // The Notice says the shell was aborted, so it follows only a written
  // abort; the card shows the board as it is either way.
  if (write_abort(root, id, kEmptyShellAbortSummary)) sink(agent::ev::Notice{kAbortedShellNotice});
  // Published by id, because a written abort has cleared the claim and a lookup by session would
  // no longer lead to this mission.
  relaunch::publish_mission_card(*board_, sink, root, id, engine_->clock());
}

void RunMissionUpkeep::abort_mission_on_cancel(const agent::RunContext& ctx, const agent::EventSink& sink) {
  const std::optional<Quest> quest = claimed_quest(ctx);
  // A cancelled run brings no RunEndFacts, so the decision rests on the mission record alone.
  if (!quest || !is_empty_mission_shell(*quest)) return;
  const std::filesystem::path& root = mission_board_root(ctx);
  (void)write_abort(root, quest->id, kCancelledAbortSummary);
  relaunch::publish_mission_card(*board_, sink, root, quest->id, engine_->clock());
}

}  // namespace vessarin::brain::missions
