// A mission as a run shows it: the Mission and Todos events that keep the
// window's and the phone's card of the mission current, and the stale-card
// nudge the tool phase gives a run that works its claimed mission without
// ticking its checklist. Both read the board afresh every time, so a
// checklist a tool call changed in the same turn is seen at once.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/model/events.hpp"
#include "agent/model/run_records.hpp"
#include "relaunch/mission_board.hpp"

namespace vessarin {
class Clock;
}

namespace vessarin::relaunch {

// "pending", "in-progress", "done".
std::string_view todo_status_word(TodoStatus status);

// The texts of the to-dos not done yet, in checklist order.
std::vector<std::string> open_todo_texts(const std::vector<TodoItem>& todos);

// Sends Mission (id, title, column label) and Todos (also when empty) for the
// mission with exactly this id; nothing when the board does not list it.
void publish_mission_card(MissionBoard& board, const agent::EventSink& sink, const stdfs::path& folder,
                          std::string_view mission_id, const Clock& clock);

// The nudge for the mission the session claims in `project` (the folder
// whose brain holds the board, also for a run in a campaign worktree), when it is
// still open (column Hailing, Assigned or In progress): without a checklist,
// the text asking for one; with steps still open, the stale-card text
// listing them; none when every step is done, when the session claims no
// mission (an empty session id claims none) or the board does not list it.
std::optional<std::string> checklist_harness_nudge(MissionBoard& board, const stdfs::path& project,
                                                   std::string_view session_id, const Clock& clock);

// What a run's record says of the verification of its mission `mission_id`
// (`quest`: the mission as the board found it, null when it did not): the
// title, the count of its "command" checks (any ASCII case), its recorded
// evidence sorted without duplicates (mission_evidence_texts), and whether
// it ran (evidence, else a "verified" or "completed" event). A mission not
// found carries its id alone.
agent::VerifySnapshot verify_snapshot_of(std::string_view mission_id, const Quest* quest);

}  // namespace vessarin::relaunch
