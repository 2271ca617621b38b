/*
 * Looks a mission up on the board by exact id and turns it into card events, a nudge text or a
 * verification snapshot. Publishing and nudging share one lookup that loads the folder's missions
 * again on each call, so neither keeps a copy between calls. The snapshot builder asks no board
 * and works on the mission its caller hands in. Both board readers derive the column from the
 * mission and the clock at the moment of the call.
 */
#include "relaunch/mission_card.hpp"

#include <algorithm>
#include <vector>

#include "brain/rpg/mission_evidence.hpp"
#include "util/text.hpp"

namespace vessarin::relaunch {
namespace {

// A load that yields nothing and an id that is not listed both come back as nullopt, so callers
// cannot tell them apart. The match is moved out of the list loaded here, which is dropped on
// return anyway.
std::optional<Quest> listed_mission(MissionBoard& board, const stdfs::path& folder, std::string_view id) {
  auto quests = board.load_quests(folder);
  if (!quests) return std::nullopt;
  for (Quest& quest : *quests) {
    if (quest.id == id) return std::move(quest);
  }
  return std::nullopt;
}

bool open_for_nudges(BoardColumn column) {
  return column == BoardColumn::Hailing || column == BoardColumn::Assigned || column == BoardColumn::InProgress;
}

}  // namespace

std::string_view todo_status_word(TodoStatus status) {
  switch (status) {
    case TodoStatus::Pending: return "pending";
    case TodoStatus::InProgress: return "in-progress";
    case TodoStatus::Done: return "done";
  }
  return "pending";
}

std::vector<std::string> open_todo_texts(const std::vector<TodoItem>& todos) {
  std::vector<std::string> open;
  for (const TodoItem& todo : todos) {
    if (todo.status != TodoStatus::Done) open.push_back(todo.text);
  }
  return open;
}

void publish_mission_card(MissionBoard& board, const agent::EventSink& sink, const stdfs::path& folder,
                          std::string_view mission_id, const Clock& clock) {
  const std::optional<Quest> quest = listed_mission(board, folder, mission_id);
  if (!quest) return;
  sink(agent::ev::Mission{quest->id, quest->name, std::string(board_column_display_name(quest->board_column(clock)))});
  agent::ev::Todos todos;
  for (const TodoItem& todo : quest->todos) {
    todos.items.push_back(agent::TodoEntry{todo.text, std::string(todo_status_word(todo.status))});
  }
  sink(std::move(todos));
}

std::optional<std::string> checklist_harness_nudge(MissionBoard& board, const stdfs::path& project,
                                                   std::string_view session_id, const Clock& clock) {
  if (session_id.empty()) return std::nullopt;
  const std::optional<std::string> claimed = board.find_claimed_mission(project, session_id);
  if (!claimed) return std::nullopt;
  const std::optional<Quest> quest = listed_mission(board, project, *claimed);
  // A claim alone is not enough: a mission in any other column gets no nudge, even with steps left
  // on its checklist.
  if (!quest || !open_for_nudges(quest->board_column(clock))) return std::nullopt;
  if (quest->todos.empty()) {
    return std::string(
        "Harness: you have been working this claimed mission without a live checklist. Call MissionTodos NOW with "
        "the remaining steps (exactly one in-progress), then continue from the current step. Do not re-plan work "
        "you already finished.");
  }
  // Only Done closes a step, so the one in progress is listed too: steps a (done), b (in progress)
  // and c (pending) end the text with "Still open: b; c."
  const std::vector<std::string> open = open_todo_texts(quest->todos);
  if (open.empty()) return std::nullopt;
  return "Harness: the mission card is stale \u2014 you have been investigating without ticking it. Call MissionTodos "
         "NOW: mark finished steps done and set the next unfinished step to in-progress (exactly one). Then continue "
         "that next step. Do not re-diagnose a done step. Still open: " +
         text::join(open, "; ") + ".";
}

agent::VerifySnapshot verify_snapshot_of(std::string_view mission_id, const Quest* quest) {
  agent::VerifySnapshot snap;
  snap.mission_id = std::string(mission_id);
  if (quest == nullptr) return snap;
  snap.mission_title = quest->name;
  for (const VerificationStep& step : quest->verification_plan) {
    if (text::equals_ignore_ascii_case(step.kind, "command")) ++snap.command_count;
  }
  snap.evidence = brain::rpg::mission_evidence_texts(quest->event_log);
  // std::unique drops only neighbouring duplicates, so the sort has to come first: b, a, b becomes
  // a, b, b and then a, b.
  std::sort(snap.evidence.begin(), snap.evidence.end());
  snap.evidence.erase(std::unique(snap.evidence.begin(), snap.evidence.end()), snap.evidence.end());
  // The record keeps no verified flag of its own: without evidence or a
  // verifying event the mission did not run its checks.
  snap.ran = !snap.evidence.empty() ||
             std::any_of(quest->event_log.begin(), quest->event_log.end(), [](const MissionEvent& e) {
               // Consulted only when there is no evidence. Event kinds must match exactly, case
               // included, unlike the step kinds counted above.
               return e.kind == "verified" || e.kind == "completed";
             });
  return snap;
}

}  // namespace vessarin::relaunch
