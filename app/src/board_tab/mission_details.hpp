// The mission details card: everything the board knows of one mission and
// the actions that move it along. The card writes nothing itself; each
// action becomes a board action in the slot it is given.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "board/board_tab.hpp"
#include "board_tab/mission_settings.hpp"
#include "ui/context.hpp"

namespace vessarin::board_tab {

// Whether the description is worth a Goal section beside the name (it is
// not when empty, equal to the name ignoring ASCII case, when its first line
// is the name, or when the name is that first line shortened with "..").
bool goal_shown(std::string_view name, std::string_view description);
// The claim chip: "claim active" while the claim is live, "stale ·
// resumable" otherwise; none without a claim.
std::optional<std::string> claim_chip_text(const board::Quest& mission, const Clock& clock);
// A claim that is present and not live.
bool has_stale_claim(const board::Quest& mission, const Clock& clock);

// The experience totals: "+{sum} XP" and, when some award levelled up,
// "{n} LEVEL UP".
struct ExperienceTotals {
  std::uint64_t gained = 0;
  std::size_t level_ups = 0;
};
ExperienceTotals experience_totals(const board::Quest& mission);

// The indices of the events shown: the last 8, newest first.
std::vector<std::size_t> recent_event_indices(const board::Quest& mission);
// "• {name} ({short id})" for each dependency: the name of the loaded
// mission with that id, the id itself when none is loaded.
std::vector<std::string> blocked_on_lines(const board::Quest& mission, const std::vector<board::Quest>& missions);

// The actions that move a mission along, left to right, by its column and
// claim: Resume for a stale claim; Assign best (hailing), "Advance to
// In progress" (assigned), "Advance to Review" (in progress), Mark Done
// (review); Abort in every column but done and aborted.
struct MissionActionEntry {
  std::string label;
  board::BoardAction action;
};
std::vector<MissionActionEntry> mission_actions(const board::Quest& mission, board::BoardColumn column,
                                                bool stale_claim);

void draw_mission_details(ui::Context& ctx, const board::Quest& mission, board::BoardColumn column,
                          const board::BoardTab& board, std::span<const RouteChoice> route_choices,
                          std::optional<board::BoardAction>& action);

}  // namespace vessarin::board_tab
