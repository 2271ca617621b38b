// One column section of the mission board: the heading "{name} ({count})" in
// the column's colour, a separator and one framed row per mission with its
// title, its assignee and the column's action buttons. A double click on a row
// asks the board to open the mission's details. The board owns the missions,
// the roster and the pending action; the section only draws and reports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/roster/agent_class.hpp"
#include "board/board_tab.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"

namespace vessarin::tool_cards {

// A mission as the board hands it to a column.
struct BoardMission {
  std::string id;
  std::string title;
  std::optional<std::string> assignee;  // the agent's name
};

// What the board's roster index knows of an agent.
struct RosterAgent {
  std::string display_name;
  agent::roster::AgentClass agent_class = agent::roster::AgentClass::Engineer;
};
using RosterIndex = std::map<std::string, RosterAgent, std::less<>>;

// An action chosen on a row: the board's own request (its AssignBest,
// MoveToColumn, Abort and Select), consumed by the board on a later frame.
using board::BoardAction;

inline constexpr std::size_t kMissionColumnCount = 7;
struct MissionColumn {
  std::string_view name;
  ui::Color32 color;
};
// Hailing, Assigned, In progress, Review, Done, Blocked, Aborted; an index
// past the last gives the last.
const MissionColumn& mission_column(std::size_t index);
// "{name} ({count})".
std::string mission_column_heading(std::size_t index, std::size_t count);

inline constexpr ui::Color32 kAssigneeColor = ui::Color32::rgb(90, 209, 230);
inline constexpr float kBoardRowWidth = 168;

// The icon of an agent class (a glyph of the icon font).
char32_t agent_class_icon(agent::roster::AgentClass cls);

// The assignee line of a row: "{icon} {display name}" (not weak) for a name
// the roster knows, "unassigned" (weak) without an assignee, and no line for
// a name the roster does not hold or an empty roster.
struct AssigneeLine {
  std::string text;
  bool weak = false;
};
std::optional<AssigneeLine> board_assignee_line(const BoardMission& mission, const RosterIndex& roster);

// The labels of a column's action buttons, left to right: Hailing "Assign
// best" and "x"; Assigned and In progress ">" and "x"; Review "Done" and "x";
// Blocked "x"; Done and Aborted none.
std::vector<std::string_view> board_action_labels(std::size_t column_index);

// The row's action buttons; a clicked one writes its action into `row_action`.
// Reports whether the pointer is over one of them.
bool draw_skill_assign_actions(ui::Context& ctx, std::size_t column_index, std::optional<BoardAction>& row_action,
                               const BoardMission& mission);

// One row's content in a region exactly 168 points wide. Reports whether the
// pointer is over one of its buttons.
bool draw_board_mission_row(ui::Context& ctx, const BoardMission& mission, const RosterIndex& roster,
                            std::size_t column_index, std::optional<BoardAction>& row_action);

inline constexpr float kMissionRowRounding = 7;
// A row's height before it is laid out: the frame's margins and three lines
// (title, assignee, buttons).
float mission_row_estimate();

// The whole section; a row's action replaces the pending slot's content. Rows
// out of view are passed over at `mission_row_estimate` without being laid out.
void draw_mission_column_section(ui::Context& ctx, std::size_t column_index, const std::vector<BoardMission>& missions,
                                 const RosterIndex& roster, std::optional<BoardAction>& pending_action);

}  // namespace vessarin::tool_cards
