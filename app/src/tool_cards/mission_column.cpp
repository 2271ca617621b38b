/*
 * Draws one column of the mission board and reports at most one chosen action per row. The section
 * function draws the heading, then hands each visible row to draw_board_mission_row, which draws
 * the labels and passes on to the action buttons. Two results travel back up: the action a button
 * produced, and whether the pointer is over a button, which keeps the row itself from reacting.
 * Column indices tie it together, since the name and colour table, the button labels and the move
 * targets all go by the same numbers.
 */
#include "tool_cards/mission_column.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "chat_text/text_helpers.hpp"
#include "ui/fonts.hpp"
#include "ui/icons.hpp"
#include "ui/layers.hpp"
#include "ui/layout.hpp"
#include "ui/visuals.hpp"
#include "widgets/card_text.hpp"
#include "widgets/row_widgets.hpp"

namespace vessarin::tool_cards {

namespace {

using agent::roster::AgentClass;

// The position in this table is the column index that board_action_labels switches on, so
// reordering entries means changing those cases and the move targets as well.
constexpr std::array<MissionColumn, kMissionColumnCount> kColumns = {{
    {"Hailing", ui::Color32::rgb(138, 163, 154)},
    {"Assigned", ui::Color32::rgb(157, 140, 255)},
    {"In progress", ui::Color32::rgb(90, 209, 230)},
    {"Review", ui::Color32::rgb(255, 180, 84)},
    {"Done", ui::Color32::rgb(57, 217, 138)},
    {"Blocked", ui::Color32::rgb(255, 107, 107)},
    {"Aborted", ui::Color32::rgb(93, 114, 107)},
}};

float board_small_size() { return widgets::small_text_size(); }

// A small button in the small font; true when clicked.
bool board_small_button(std::string_view label, bool& hovered) {
  ImGui::PushFont(widgets::small_font(false));
  // The label is copied into a string because ImGui needs a terminated one. It also serves as the
  // button's id, so rows with equal labels rely on the id that the section pushes for each
  // mission.
  const bool clicked = ImGui::SmallButton(std::string(label).c_str());
  ImGui::PopFont();
  hovered = hovered || ImGui::IsItemHovered();
  return clicked;
}

}  // namespace

// The index is clamped and not rejected: 9 becomes 6 and gives the "Aborted" entry.
const MissionColumn& mission_column(std::size_t index) { return kColumns[std::min(index, kColumns.size() - 1)]; }

std::string mission_column_heading(std::size_t index, std::size_t count) {
  return std::string(mission_column(index).name) + " (" + std::to_string(count) + ")";
}

char32_t agent_class_icon(AgentClass cls) {
  switch (cls) {
    case AgentClass::Architect: return ui::code_point(ui::Icon::CompassTool);  // compass tool
    case AgentClass::Engineer: return ui::code_point(ui::Icon::Wrench);   // wrench
    case AgentClass::Scribe: return ui::code_point(ui::Icon::PenNib);     // pen nib
    case AgentClass::Auditor: return ui::code_point(ui::Icon::MagnifyingGlass);    // magnifying glass
    case AgentClass::Scout: return ui::code_point(ui::Icon::Binoculars);      // binoculars
  }
  // Reached only by a value outside the listed classes.
  return ui::code_point(ui::Icon::User);  // user
}

std::optional<AssigneeLine> board_assignee_line(const BoardMission& mission, const RosterIndex& roster) {
  // Tested before the roster, so a mission without an assignee still reads "unassigned" while the
  // roster is empty.
  if (!mission.assignee) return AssigneeLine{"unassigned", true};
  if (roster.empty()) return std::nullopt;
  const auto it = roster.find(*mission.assignee);
  if (it == roster.end()) return std::nullopt;
  return AssigneeLine{widgets::glyph_text(agent_class_icon(it->second.agent_class)) + " " +
                          chat_text::replace_unsupported_glyphs(it->second.display_name),
                      false};
}

// These strings are more than captions: draw_skill_assign_actions compares them to choose the
// action, so a label changed here must be changed there too.
std::vector<std::string_view> board_action_labels(std::size_t column_index) {
  switch (column_index) {
    case 0: return {"Assign best", "x"};
    case 1:
    case 2: return {">", "x"};
    case 3: return {"Done", "x"};
    case 5: return {"x"};
    default: return {};
  }
}

bool draw_skill_assign_actions(ui::Context& ctx, std::size_t column_index, std::optional<BoardAction>& row_action,
                               const BoardMission& mission) {
  bool hovered = false;
  bool first = true;
  for (std::string_view label : board_action_labels(column_index)) {
    if (!first) ImGui::SameLine(0, 4);
    first = false;
    bool this_hovered = false;
    const bool clicked = board_small_button(label, this_hovered);
    hovered = hovered || this_hovered;
    if (label == "x") widgets::hover_tooltip(ctx, "abort_tip", "Abort");
    if (!clicked) continue;
    // Abort is the starting value and stays for a label that matches none of the branches below,
    // so a new label needs its own branch or its button aborts the mission.
    BoardAction action = board::action::Abort{mission.id};
    if (label == "Assign best") {
      action = board::action::AssignBest{mission.id};
    } else if (label == ">") {
      // The label ">" is offered for columns 1 and 2 only, so the target is 2 or 3.
      action = board::action::MoveToColumn{mission.id, static_cast<board::BoardColumn>(column_index + 1)};
    } else if (label == "Done") {
      action = board::action::MoveToColumn{mission.id, board::BoardColumn::Done};
    }
    row_action = std::move(action);
  }
  return hovered;
}

bool draw_board_mission_row(ui::Context& ctx, const BoardMission& mission, const RosterIndex& roster,
                            std::size_t column_index, std::optional<BoardAction>& row_action) {
  const ui::Visuals& v = ctx.visuals();
  ImGui::BeginGroup();
  const float left = ImGui::GetCursorScreenPos().x;
  // A dummy of no height holds the group at the full row width even when its labels are short.
  ImGui::Dummy(ImVec2(kBoardRowWidth, 0));
  bool hovered = false;
  {
    // The right edge is limited just for the labels and buttons in this block, and the block
    // closes before the group does.
    ui::RightEdgeScope edge(left + kBoardRowWidth);
    widgets::card_label(chat_text::replace_unsupported_glyphs(mission.title),
               {board_small_size(), ui::FontFamily::proportional(), widgets::strong_text_color(v), widgets::TextFit::Wrap});
    if (const auto line = board_assignee_line(mission, roster)) {
      widgets::card_label(line->text, {board_small_size(), ui::FontFamily::proportional(),
                              line->weak ? v.weak_text_color() : kAssigneeColor, widgets::TextFit::Truncate});
    }
    hovered = draw_skill_assign_actions(ctx, column_index, row_action, mission);
  }
  ImGui::EndGroup();
  return hovered;
}

float mission_row_estimate() {
  const ImGuiStyle& style = ImGui::GetStyle();
  // The 14 is twice the margin of 7 that the section gives its row frame, so the two must change
  // together. With a text line of 13, an item spacing of 4 and three lines, the result is 14 + 51
  // + 4 = 69.
  return 14 + 3 * ImGui::GetTextLineHeightWithSpacing() + style.ItemSpacing.y;
}

void draw_mission_column_section(ui::Context& ctx, std::size_t column_index, const std::vector<BoardMission>& missions,
                                 const RosterIndex& roster, std::optional<BoardAction>& pending_action) {
  const ui::Visuals& v = ctx.visuals();
  widgets::card_label(mission_column_heading(column_index, missions.size()),
             {ui::kProportionalSizes[0], ui::FontFamily::proportional(), mission_column(column_index).color,
              widgets::TextFit::Truncate});
  widgets::card_separator(v, NAN);
  const float estimate = mission_row_estimate();
  for (const BoardMission& mission : missions) {
    // A column of thousands lays out only the rows in view; the others keep
    // their place at the estimated height, so the scroll range stays whole.
    if (!ImGui::IsRectVisible(ImVec2(kBoardRowWidth, estimate))) {
      ImGui::Dummy(ImVec2(kBoardRowWidth, estimate));
      continue;
    }
    // The mission id keeps the equally labelled buttons of different rows apart.
    ImGui::PushID(mission.id.c_str());
    std::optional<BoardAction> row_action;
    bool over_button = false;
    ui::Frame frame;
    frame.margins(ui::Margin::same(7)).stroked(v.noninteractive.bg_stroke).rounded(kMissionRowRounding);
    const ui::FrameResponse framed = frame.show(
        [&] { over_button = draw_board_mission_row(ctx, mission, roster, column_index, row_action); });
    // The row senses clicks everywhere but on its own buttons.
    const bool row_hovered =
        !over_button && ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByPopup) &&
        ImGui::IsMouseHoveringRect(ImVec2(framed.rect.x0, framed.rect.y0), ImVec2(framed.rect.x1, framed.rect.y1));
    widgets::tooltip_while(ctx, "row_tip", row_hovered, "Double-click to open details");
    if (row_hovered) {
      ui::set_cursor(ui::Cursor::PointingHand);
      // The window system's count of the double click, as the title bar
      // takes it: it holds however slowly the frames between the presses go.
      if (ctx.input().pointer.double_clicked[0] && !row_action) {
        row_action = board::action::Select{mission.id};
      }
    }
    // The slot is written only when this row produced something, so a request still pending from
    // earlier survives rows that nobody touched.
    if (row_action) pending_action = std::move(row_action);
    ImGui::PopID();
  }
}

}  // namespace vessarin::tool_cards
