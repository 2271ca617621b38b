// The mission list: the missions the board would show, grouped under their
// columns, one row each; a click locates a mission, a double click opens it,
// a right click offers the details card's actions. The list keeps no state:
// it walks the board's pre-grouped columns with the filter and search tests.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "board/board_tab.hpp"
#include "board_tab/blueprint_canvas.hpp"
#include "board_tab/mission_details.hpp"
#include "ui/context.hpp"

namespace vessarin::board_tab {

// What one frame of the list asks for.
struct MissionListOutput {
  std::optional<std::string> locate;  // select it and bring its card into view
  std::optional<std::string> open;    // select it and open its details
  std::optional<board::BoardAction> action;
};

// The listed missions of each column in column order (columns without one
// left out), with their indices into the group's missions.
struct ListedGroup {
  board::BoardColumn column = board::BoardColumn::Hailing;
  std::vector<std::size_t> rows;
};
std::vector<ListedGroup> listed_groups(const board::BoardTab& board, std::string_view query);

// "{column} · {count}".
std::string list_group_header(board::BoardColumn column, std::size_t count);
// "No missions yet - broadcast one above." for a board without missions,
// else "No missions match this filter.".
std::string_view empty_list_text(const board::BoardTab& board);
// The checklist figure "{done}/{all}"; none without items.
std::optional<std::string> checklist_figure(const board::Quest& mission);
// "next: {cleaned next action, cut to 64}"; none when blank.
std::optional<std::string> next_action_line(const board::Quest& mission);

// The right-click menu's entries: Details first, then the details card's
// actions (mission_actions).
struct MissionMenuChoice {
  std::optional<board::BoardAction> action;
  bool details = false;
};
std::vector<std::string> mission_menu_labels(const board::Quest& mission, board::BoardColumn column,
                                             bool stale_claim);
// Draws the open menu of the row `popup_id` (opened by the caller on a
// right click); what was chosen.
MissionMenuChoice mission_context_menu(ui::Context& ctx, const char* popup_id, const board::Quest& mission,
                                       board::BoardColumn column, bool stale_claim);

// One row's body; an assigned agent on the roster shows its avatar from
// `avatars` (the placeholder disc without one) and its cut name at the
// status line's right end.
void draw_mission_row(ui::Context& ctx, board::BoardColumn column, const board::Quest& mission,
                      const board::BoardTab& board, const AgentAvatars* avatars = nullptr);
MissionListOutput draw_mission_list(ui::Context& ctx, const board::BoardTab& board, std::string_view query,
                                    const AgentAvatars* avatars = nullptr);

}  // namespace vessarin::board_tab
