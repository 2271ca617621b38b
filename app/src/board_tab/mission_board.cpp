/*
 * Draws the centre of the mission board and settles what the user did there. A pass through
 * `draw_mission_board` refreshes the board, draws the toolbar and any notice or error, then shows
 * either the blueprint or the kanban columns. Both views hand back at most one optional action,
 * which is dealt with only after drawing. The toolbar and `show_on_board` communicate through
 * fields of the shared `BoardTab`, such as `kanban_mode`, so a view switch needs no return value.
 */
#include "board_tab/mission_board.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "board_tab/board_look.hpp"
#include "ui/fonts.hpp"
#include "ui/icons.hpp"
#include "ui/layout.hpp"
#include "ui/visuals.hpp"
#include "widgets/card_text.hpp"

namespace vessarin::board_tab {

namespace {

constexpr float kColumnWidth = 190;
// Floor for the column height: with 90 left in the region a column is still 120 high, with 500
// left it fills the 500.
constexpr float kColumnMinHeight = 120;

// A button drawn as selected while `on`.
bool toggle_button(const std::string& label, bool on) {
  // `on` is a copy, so the push and the pop below agree even when the click leads the caller to
  // change the mode.
  if (on) ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetStyleColorVec4(ImGuiCol_ButtonActive));
  const bool clicked = ImGui::Button(label.c_str());
  if (on) ImGui::PopStyleColor();
  return clicked;
}

// The title, the view switch (with a blueprint), the count, Fit (on the
// blueprint) and Reload. The items wrap onto another row, in the same
// order, when the centre is too narrow for one: Fit and Reload stay in
// reach however narrow the centre gets.
void draw_toolbar(ui::Context& ctx, board::BoardTab& board, bool with_blueprint) {
  // The inner block ends the row before this spacing is popped, so the row lives wholly under it.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 6));
  {
    ui::Row row(ctx, ImGui::GetID("board_toolbar"), ui::RowLayout::Wrapping);
    // The row takes an item's width before its draw callback, so the text is measured first. The
    // callbacks borrow locals by reference and must run before those locals go out of scope.
    auto text_item = [&](const std::string& text, bool weak) {
      row.item(ImGui::CalcTextSize(text.c_str()).x, [&] {
        ImGui::AlignTextToFramePadding();
        if (weak) {
          weak_text(text);
        } else {
          ImGui::TextUnformatted(text.c_str());
        }
      });
    };
    text_item("Mission Board", false);
    if (with_blueprint) {
      const std::string blueprint = ui::icon_text(ui::Icon::GitBranch) + "  Blueprint";
      row.item(ui::measure_button(blueprint.c_str()), [&] {
        // Clicking the view that is already selected changes nothing: each button sets its own
        // mode instead of flipping the flag.
        if (toggle_button(blueprint, !board.kanban_mode)) board.kanban_mode = false;
      });
      const std::string kanban = ui::icon_text(ui::Icon::SquaresFour) + "  Kanban";
      row.item(ui::measure_button(kanban.c_str()), [&] {
        if (toggle_button(kanban, board.kanban_mode)) board.kanban_mode = true;
      });
    }
    text_item(board_count_text(board), true);
    if (with_blueprint && !board.kanban_mode) {
      const std::string fit = ui::icon_text(ui::Icon::ArrowsOut) + "  Fit";
      row.item(ui::measure_button(fit.c_str()), [&] {
        if (ImGui::Button(fit.c_str())) board.fit_requested = true;
        widgets::hover_tooltip(ctx, "board_fit_tip", "Fit all cards in view");
      });
    }
    const std::string reload = ui::icon_text(ui::Icon::ArrowsClockwise) + "  Reload";
    row.item(ui::measure_button(reload.c_str()), [&] {
      // `refresh_if_changed` was already called ahead of the toolbar, so it meets the cleared
      // workspace on the next draw.
      if (ImGui::Button(reload.c_str())) board.loaded_workspace.reset();
      widgets::hover_tooltip(ctx, "board_reload_tip", "Reload missions from disk");
    });
  }
  ImGui::PopStyleVar();
}

std::optional<board::BoardAction> draw_kanban(ui::Context& ctx, const board::BoardTab& board) {
  std::optional<board::BoardAction> pending;
  // The columns hold pointers into the board's groups, so the board must not change until this
  // function has finished with them.
  const std::vector<KanbanColumn> columns = kanban_columns(board);
  const tool_cards::RosterIndex roster = board_roster_index(board);
  ImGui::BeginChild("kanban_scroll", ImVec2(0, 0), false, ImGuiWindowFlags_HorizontalScrollbar);
  const float height = std::max(ImGui::GetContentRegionAvail().y, kColumnMinHeight);
  bool first = true;
  for (const KanbanColumn& column : columns) {
    if (!first) ImGui::SameLine(0, 8);
    first = false;
    // The child id comes from the column's own value, not its position in the list. A column thus
    // keeps its id, and the state ImGui stores under it, when an empty neighbour drops out.
    const auto index = static_cast<std::size_t>(column.column);
    ImGui::BeginChild(static_cast<ImGuiID>(0xB0A2D000u + index), ImVec2(kColumnWidth, height), false);
    std::vector<tool_cards::BoardMission> cards;
    cards.reserve(column.cards.size());
    for (const board::Quest* mission : column.cards) cards.push_back(kanban_card(*mission));
    tool_cards::draw_mission_column_section(ctx, index, cards, roster, pending);
    ImGui::EndChild();
    // After `EndChild` the child window is the last item, so these are the whole column's corners.
    // The line goes at 4 past the right edge, halfway into the gap of 8 before the next column.
    const ImVec2 a = ImGui::GetItemRectMin();
    const ImVec2 b = ImGui::GetItemRectMax();
    ImGui::GetWindowDrawList()->AddLine(ImVec2(b.x + 4, a.y), ImVec2(b.x + 4, b.y), ImGui::GetColorU32(ImGuiCol_Separator));
  }
  if (board.visible_mission_count() == 0) weak_text("No missions match the current search/status filters.");
  // ImGui wants `EndChild` after `BeginChild` whatever that returned, so neither result is tested.
  ImGui::EndChild();
  return pending;
}

}  // namespace

std::string board_count_text(const board::BoardTab& board) {
  // With 3 of 12 missions visible this reads "3 missions shown · 12 total".
  return std::to_string(board.visible_mission_count()) + " missions shown \u00b7 " +
         std::to_string(board.missions.size()) + " total";
}

// A mission needs to pass both the filters and the search. Columns left empty are dropped, so a
// position in the result is not a column number.
std::vector<KanbanColumn> kanban_columns(const board::BoardTab& board) {
  std::vector<KanbanColumn> out;
  const std::string query = board::search_query(board.search);
  for (const board::ColumnGroup& group : board.column_groups) {
    KanbanColumn column{group.column, {}};
    for (const board::Quest& q : group.missions) {
      if (!board.passes_filters(q) || !board::matches_search(q, query)) continue;
      column.cards.push_back(&q);
    }
    if (!column.cards.empty()) out.push_back(std::move(column));
  }
  return out;
}

tool_cards::BoardMission kanban_card(const board::Quest& mission) {
  return {mission.id, mission.name, mission.assigned_agent};
}

tool_cards::RosterIndex board_roster_index(const board::BoardTab& board) {
  tool_cards::RosterIndex roster;
  for (const auto& [id, agent] : board.agents) {
    roster.emplace(id, tool_cards::RosterAgent{agent.agent.display_name, agent.agent.agent_class});
  }
  return roster;
}

// An unknown id leaves the filters and campaigns alone but is still selected and given the focus.
void show_on_board(board::BoardTab& board, std::string_view mission_id) {
  const auto it = std::find_if(board.missions.begin(), board.missions.end(),
                               [&](const board::Quest& q) { return q.id == mission_id; });
  if (it != board.missions.end()) {
    // Opens the two things that could hide the card here: its column's filter and its collapsed
    // campaign. The search text stays as it is.
    board.column_filter[static_cast<std::size_t>(board.column_of(*it))] = true;
    if (it->campaign_id) board.collapsed_campaigns[*it->campaign_id] = false;
  }
  // Stored as owned strings because the view may point into an action that ends with the current
  // draw.
  board.selected_mission = std::string(mission_id);
  board.pending_card_focus = std::string(mission_id);
  board.kanban_mode = false;
  board.detail_open = false;
}

std::optional<board::BoardAction> draw_mission_board(ui::Context& ctx,
                                                     const std::optional<std::filesystem::path>& workspace,
                                                     board::BoardTab* board, const BoardDrawParts& parts) {
  if (!workspace || board == nullptr) {
    ImGui::TextUnformatted("Open a folder to use the mission board.");
    return std::nullopt;
  }
  if (parts.services) board->refresh_if_changed(*parts.services, *workspace);
  draw_toolbar(ctx, *board, parts.blueprint != nullptr);
  if (board->notice) colored_text(kGreen, *board->notice);
  if (board->error) colored_text(kRed, *board->error);
  // Read after the toolbar, so a click on the view switch counts in the same pass. Without a
  // blueprint the kanban is drawn whatever the mode says.
  std::optional<board::BoardAction> action = parts.blueprint != nullptr && !board->kanban_mode
                                                 ? show_blueprint(ctx, *board, *parts.blueprint, parts.avatars)
                                                 : draw_kanban(ctx, *board);
  // This action changes only view state, so it works without services. It is also the only one
  // returned, letting the caller react to it.
  if (action && std::holds_alternative<board::action::ShowOnBoard>(*action)) {
    show_on_board(*board, std::get<board::action::ShowOnBoard>(*action).mission_id);
    return action;
  }
  // Applied after the views are done, since they draw from pointers into the board.
  if (parts.services) board->apply_action(*parts.services, *workspace, action);
  return std::nullopt;
}

}  // namespace vessarin::board_tab
