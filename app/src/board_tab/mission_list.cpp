/*
 * Draws the filtered missions as outlined rows under their column headers and reports what the
 * user asked for, changing nothing itself. Each frame listed_groups picks the matching rows, and
 * draw_mission_list walks them, skips those out of view, draws the rest through draw_mission_row
 * and then tests the pointer against the row's rectangle. Clicks and the context menu both feed
 * one output, which the caller has to act on.
 */
#include "board_tab/mission_list.hpp"

#include <imgui.h>

#include <algorithm>

#include "board/board_text.hpp"
#include "board_tab/blueprint_paint.hpp"
#include "board_tab/board_look.hpp"
#include "chat_text/text_helpers.hpp"
#include "ui/icons.hpp"
#include "ui/painter.hpp"
#include "ui/visuals.hpp"
#include "util/text.hpp"
#include "widgets/card_text.hpp"

namespace vessarin::board_tab {

using board::BoardColumn;
using board::Quest;

namespace {

// Used both to measure the agent's block and to place the name, so the two stay in step.
constexpr float kAvatarGap = 4;

}  // namespace

// The rows are positions in the unfiltered group: if only the second and fourth missions pass,
// they hold 1 and 3. They are valid only while the board's groups stay unchanged.
std::vector<ListedGroup> listed_groups(const board::BoardTab& board, std::string_view query) {
  std::vector<ListedGroup> out;
  for (const board::ColumnGroup& group : board.column_groups) {
    ListedGroup listed{group.column, {}};
    for (std::size_t i = 0; i < group.missions.size(); ++i) {
      const Quest& q = group.missions[i];
      if (board.passes_filters(q) && board::matches_search(q, query)) listed.rows.push_back(i);
    }
    if (!listed.rows.empty()) out.push_back(std::move(listed));
  }
  return out;
}

std::string list_group_header(BoardColumn column, std::size_t count) {
  return std::string(column_label(column)) + " \u00b7 " + std::to_string(count);
}

std::string_view empty_list_text(const board::BoardTab& board) {
  return board.missions.empty() ? "No missions yet - broadcast one above." : "No missions match this filter.";
}

std::optional<std::string> checklist_figure(const Quest& mission) {
  if (mission.todos.empty()) return std::nullopt;
  const auto done = std::count_if(mission.todos.begin(), mission.todos.end(),
                                  [](const auto& t) { return t.status == brain::rpg::TodoStatus::Done; });
  return std::to_string(done) + "/" + std::to_string(mission.todos.size());
}

// Newlines become spaces so the text stays on one line, which the row height estimate in
// draw_mission_list counts on.
std::optional<std::string> next_action_line(const Quest& mission) {
  if (!mission.next_action || text::trim(*mission.next_action).empty()) return std::nullopt;
  std::string cleaned = shown(text::trim(*mission.next_action));
  std::replace(cleaned.begin(), cleaned.end(), '\n', ' ');
  return "next: " + board::truncate_with_dots(cleaned, 64);
}

std::vector<std::string> mission_menu_labels(const Quest& mission, BoardColumn column, bool stale_claim) {
  std::vector<std::string> out{ui::icon_text(ui::Icon::Info) + "  Details"};
  for (const MissionActionEntry& e : mission_actions(mission, column, stale_claim)) out.push_back(e.label);
  return out;
}

// Call it on each frame the row is drawn, in the same ID scope as the OpenPopup call; otherwise
// the popup is not found. While the menu is closed the choice comes back empty.
MissionMenuChoice mission_context_menu(ui::Context& ctx, const char* popup_id, const Quest& mission,
                                       BoardColumn column, bool stale_claim) {
  (void)ctx;
  MissionMenuChoice choice;
  const std::vector<MissionActionEntry> actions = mission_actions(mission, column, stale_claim);
  const std::string details = ui::icon_text(ui::Icon::Info) + "  Details";
  float widest = ImGui::CalcTextSize(details.c_str()).x;
  for (const auto& e : actions) widest = std::max(widest, ImGui::CalcTextSize(e.label.c_str()).x);
  // Equal minimum and maximum fix the width: a widest label of 100 gives 118, raised to 150; 200
  // gives 218; 300 gives 318, cut to 240. The height is left to the content.
  ImGui::SetNextWindowSizeConstraints(ImVec2(std::clamp(widest + 18, 150.0f, 240.0f), 0),
                                      ImVec2(std::clamp(widest + 18, 150.0f, 240.0f), 10000));
  if (ImGui::BeginPopup(popup_id)) {
    if (ImGui::Selectable(details.c_str())) choice.details = true;
    for (const auto& e : actions) {
      if (ImGui::Selectable(e.label.c_str())) choice.action = e.action;
    }
    ImGui::EndPopup();
  }
  return choice;
}

void draw_mission_row(ui::Context& ctx, BoardColumn column, const Quest& mission, const board::BoardTab& board,
                      const AgentAvatars* avatars) {
  (void)ctx;
  const ui::Color32 color = column_color(column);
  // The status line.
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float line = ImGui::GetTextLineHeight();
  // Reserves the space the dot is then painted into; draw list shapes do not move the cursor
  // themselves.
  ImGui::Dummy(ImVec2(10, line));
  ImGui::GetWindowDrawList()->AddCircleFilled(ImVec2(at.x + 5, at.y + line / 2), 3.5f, ImGui::GetColorU32(color.to_float()));
  ImGui::SameLine(0, 4);
  colored_text(color, column_label(column));
  if (auto figure = checklist_figure(mission)) {
    ImGui::SameLine(0, 8);
    weak_text(ui::icon_text(ui::Icon::Check) + " " + *figure);
  }
  if (mission.assigned_agent) {
    if (auto it = board.agents.find(*mission.assigned_agent); it != board.agents.end()) {
      // The right end: the avatar, a square the height of the line, then
      // the cut name.
      const std::string name = board::truncate_with_dots(shown(it->second.agent.display_name), 12);
      // Measured first so that the block can end at the right edge: line height 16, gap 4 and a
      // name 60 wide make 80, so with an edge at 300 it starts at 220.
      const float width = line + kAvatarGap + ImGui::CalcTextSize(name.c_str()).x;
      ImGui::SameLine(std::max(ImGui::GetCursorPosX(), ImGui::GetContentRegionMax().x - width));
      const ImVec2 corner = ImGui::GetCursorScreenPos();
      ImGui::Dummy(ImVec2(line, line));
      paint_agent_avatar(ui::Painter::window(), ui::Rect{corner.x, corner.y, corner.x + line, corner.y + line},
                         it->first, it->second, avatars, line * 0.6f);
      ImGui::SameLine(0, kAvatarGap);
      colored_text(kCyan, name);
    }
  }
  // The name and the next action.
  ImGui::TextUnformatted(board::truncate_with_dots(shown(mission.name), 64).c_str());
  if (auto next = next_action_line(mission)) colored_text(kCyan, *next);
}

MissionListOutput draw_mission_list(ui::Context& ctx, const board::BoardTab& board, std::string_view query,
                                    const AgentAvatars* avatars) {
  MissionListOutput out;
  const std::vector<ListedGroup> groups = listed_groups(board, query);
  for (const ListedGroup& group : groups) {
    ImGui::Dummy(ImVec2(0, 4));
    colored_text(column_color(group.column), list_group_header(group.column, group.rows.size()));
    // The column's enum value serves as the index, so column_groups must hold its groups in enum
    // order without gaps, empty ones included.
    const auto& missions = board.column_groups[static_cast<std::size_t>(group.column)].missions;
    for (const std::size_t i : group.rows) {
      const Quest& mission = missions[i];
      // Rows out of view are passed over at their height, without drawing.
      const float lines = next_action_line(mission) ? 3.0f : 2.0f;
      // The 8 covers the two spacers of 4. With a line height of 20 including spacing and an item
      // spacing of 4, a row with a next action comes to 76 and one without to 56. The placeholder
      // of that height keeps the scroll range nearly steady.
      const float estimate = 8 + lines * ImGui::GetTextLineHeightWithSpacing() + ImGui::GetStyle().ItemSpacing.y * 2;
      if (!ImGui::IsRectVisible(ImVec2(ImGui::GetContentRegionAvail().x, estimate))) {
        ImGui::Dummy(ImVec2(ImGui::GetContentRegionAvail().x, estimate));
        continue;
      }
      ImGui::PushID(mission.id.c_str());
      const bool selected = board.selected_mission == mission.id;
      // The selected outline takes the mission's column by the board's clock, while the row's text
      // and menu use the column of its group.
      const BoardColumn own = mission.board_column(board.clock());
      ImGui::BeginGroup();
      const ImVec2 top = ImGui::GetCursorScreenPos();
      ImGui::Indent(8);
      ImGui::Dummy(ImVec2(0, 4));
      draw_mission_row(ctx, group.column, mission, board, avatars);
      ImGui::Dummy(ImVec2(0, 4));
      ImGui::Unindent(8);
      ImGui::EndGroup();
      // Stretches the row to the window's content edge, so the outline and the pointer test cover
      // the full width and not just the text.
      const ImVec2 bottom(ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x, ImGui::GetItemRectMax().y);
      ImGui::GetWindowDrawList()->AddRect(
          top, bottom, selected ? ImGui::GetColorU32(column_color(own).to_float()) : ImGui::GetColorU32(ImGuiCol_Border),
          6, 0, selected ? 1.5f : 1.0f);
      const bool hovered = ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByPopup) &&
                           ImGui::IsMouseHoveringRect(top, bottom);
      widgets::tooltip_while(ctx, "list_row_tip", hovered, "Double-click to open \u00b7 right-click for actions");
      if (hovered) {
        ui::set_cursor(ui::Cursor::PointingHand);
        // Tested before the single click because the second press of a double click counts as a
        // click too. The first press has by then already asked to locate the mission.
        if (ctx.input().pointer.double_clicked[0]) {
          out.open = mission.id;
        } else if (ImGui::IsMouseClicked(0)) {
          out.locate = mission.id;
        }
        if (ImGui::IsMouseClicked(1)) ImGui::OpenPopup("mission_menu");
      }
      // Runs outside the hover test, since the pointer leaves the row to reach the menu's entries.
      const MissionMenuChoice choice = mission_context_menu(
          ctx, "mission_menu", mission, group.column, has_stale_claim(mission, board.clock()));
      if (choice.action) out.action = choice.action;
      if (choice.details) out.open = mission.id;
      ImGui::PopID();
    }
  }
  if (groups.empty()) {
    ImGui::Dummy(ImVec2(0, 8));
    weak_text(empty_list_text(board));
  }
  return out;
}

}  // namespace vessarin::board_tab
