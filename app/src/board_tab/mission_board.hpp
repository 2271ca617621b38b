// The mission board centre view for one frame: keeps the model fresh, draws
// the toolbar, the board's notice and error, then the blueprint canvas or
// the Kanban columns, and hands the frame's one action to the board.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "board/board_tab.hpp"
#include "board_tab/blueprint_canvas.hpp"
#include "tool_cards/mission_column.hpp"
#include "ui/context.hpp"

namespace vessarin::board_tab {

// What the board view draws with.
struct BoardDrawParts {
  // The mission engine the model loads and writes through; none: the board
  // neither refreshes nor acts.
  std::optional<board::BoardServices> services;
  // The project's blueprint canvas; null: the board shows its Kanban
  // columns only (no view switch, no Fit).
  BlueprintState* blueprint = nullptr;
  // The agents' avatar textures the blueprint's cards show (may be null).
  const AgentAvatars* avatars = nullptr;
};

// "{shown} missions shown · {total} total".
std::string board_count_text(const board::BoardTab& board);

// The Kanban columns' cards: for each column with at least one mission that
// passes the filters and the search, its missions as cards, in column order.
struct KanbanColumn {
  board::BoardColumn column = board::BoardColumn::Hailing;
  std::vector<const board::Quest*> cards;  // into the board's column groups
};
std::vector<KanbanColumn> kanban_columns(const board::BoardTab& board);
// A mission as a Kanban card shows it.
tool_cards::BoardMission kanban_card(const board::Quest& mission);
// The roster as the Kanban cards read it.
tool_cards::RosterIndex board_roster_index(const board::BoardTab& board);

// A mission shown on the board from outside it: its column's filter on, its
// campaign expanded, selected and its card asked into view, the blueprint
// mode and the details window closed.
void show_on_board(board::BoardTab& board, std::string_view mission_id);

// One frame of the board. Without a workspace (or a board) only "Open a
// folder to use the mission board.". Returns a ShowOnBoard action for the
// window to bring the board into view (it never reaches the board).
std::optional<board::BoardAction> draw_mission_board(ui::Context& ctx,
                                                     const std::optional<std::filesystem::path>& workspace,
                                                     board::BoardTab* board, const BoardDrawParts& parts);

}  // namespace vessarin::board_tab
