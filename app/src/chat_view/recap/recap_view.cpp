/*
 * Draws a prompt list as a scroll area of equal-height rows, laying out just the slice around the
 * viewport. The scroll offset becomes an index range, the range goes to the row drawer, and each
 * row is placed from its index alone, so rows outside the range cost nothing. A click leaves
 * through the caller's `recap_pick`; the selection itself is read from the inputs and not changed
 * here. The range step and the row drawer each work out the row pitch (row height plus the style's
 * vertical spacing), and the two must stay equal.
 */
#include "chat_view/recap/recap_view.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "chat_view/view_text.hpp"
#include "ui/icons.hpp"
#include "ui/visuals.hpp"
#include "widgets/card_text.hpp"
#include "widgets/chips.hpp"

namespace vessarin::agent_panel {

namespace {


constexpr float kPadX = 8;
constexpr float kPadY = 6;
constexpr float kRadius = 5;

// Falls back to the selection fill when the theme's selection stroke is transparent, since the
// outline of the selected row would otherwise not show.
ui::Color32 recap_accent(const ui::Visuals& v) {
  return v.selection_stroke.color.is_transparent() ? v.selection_bg : v.selection_stroke.color;
}

}  // namespace

// An empty reply wins over the count. The shown reply is not counted as an update, so a
// `reply_count` of 3 ends in "(+2 updates)".
std::string recap_response_line(const view_model::RecapRow& row) {
  if (row.reply.empty()) return "Awaiting a human-facing response";
  if (row.reply_count >= 2) return row.reply + " (+" + std::to_string(row.reply_count - 1) + " updates)";
  return row.reply;
}

RecapRange recap_visible_range(float top, float bottom, float row_height, std::size_t count) {
  // Written as a negated comparison so that a NaN height is turned away along with zero and
  // negative ones, before the divisions.
  if (count == 0 || !(row_height > 0)) return {};
  // Clamps while still in double: casting a negative, NaN or too large value to size_t is
  // undefined.
  const auto clamp_index = [&](double v) {
    if (!(v > 0)) return std::size_t{0};
    return static_cast<std::size_t>(std::min(v, static_cast<double>(count)));
  };
  // With rows 90 apart, top 200, bottom 600 and 50 rows, first is floor(2.2) = 2 and last is
  // ceil(6.7) + 1 = 8, so rows 2 to 7 are laid out.
  const std::size_t first = clamp_index(std::floor(static_cast<double>(top) / row_height));
  const std::size_t last = std::min(clamp_index(std::ceil(static_cast<double>(bottom) / row_height)) + 1, count);
  // Keeps first <= last even when `bottom` lies above `top`; scrolled past the end, both equal
  // `count` and the range is empty.
  return {std::min(first, last), last};
}

void draw_recap_header(ui::Context& ctx, std::size_t prompt_count) {
  const ui::Visuals& v = ctx.visuals();
  ImGui::PushStyleColor(ImGuiCol_Text, widgets::strong_text_color(v).packed());
  ImGui::TextUnformatted("CONVERSATION RECAP");
  ImGui::PopStyleColor();
  ImGui::SameLine();
  const std::string count = std::to_string(prompt_count) + " prompts";
  ImGui::PushStyleColor(ImGuiCol_Text, v.weak_text_color().packed());
  ImGui::TextUnformatted(count.c_str());
  const char* hint = "Select a prompt, then open its source";
  const float hint_width = ImGui::CalcTextSize(hint).x;
  ImGui::SameLine();
  const float room = ImGui::GetContentRegionAvail().x;
  // The hint moves to the right edge if it fits in the rest of the line; in a narrow panel it
  // simply follows the count.
  if (room > hint_width) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + room - hint_width);
  ImGui::TextUnformatted(hint);
  ImGui::PopStyleColor();
}

void draw_recap_rows(ui::Context& ctx, RecapRange& range, const RecapViewInputs& in, ConversationSlots& slots) {
  const ui::Visuals& v = ctx.visuals();
  const float h = ImGui::GetStyle().ItemSpacing.y + kRecapRowHeight;
  const float width = ImGui::GetContentRegionAvail().x;
  const float origin_y = ImGui::GetCursorPosY();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // The second bound keeps a range that is longer than the list from reading past its end.
  for (std::size_t i = range.first; i < range.last && i < in.rows.size(); ++i) {
    const view_model::RecapRow& row = in.rows[i];
    const bool selected = in.selected == i;
    // Computed from the index, not from where the last row stopped, because the chip, the texts
    // and the button all move the cursor.
    ImGui::SetCursorPosY(origin_y + static_cast<float>(i) * h);
    ImGui::PushID(static_cast<int>(i));
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const ImVec2 q(p.x + width, p.y + kRecapRowHeight);
    const bool clicked = ImGui::InvisibleButton("recap_row", ImVec2(std::max(1.0f, width), kRecapRowHeight));
    // Lets the "Open in timeline" button, submitted later on top of this row, take the hover and
    // the click.
    ImGui::SetItemAllowOverlap();
    if (ImGui::IsItemHovered()) {
      ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
      dl->AddRectFilled(p, q, widgets::to_straight_alpha(ui::scale_color(v.selection_bg, 0.22f)).packed(),
                        kRadius);
    }
    if (selected) {
      dl->AddRect(ImVec2(p.x + 1, p.y + 1), ImVec2(q.x - 1, q.y - 1),
                  widgets::to_straight_alpha(recap_accent(v)).packed(), kRadius, 0, 1.5f);
    }
    // Written before the button is drawn, so a Jump in the same frame replaces this Select.
    if (clicked) slots.recap_pick = std::make_pair(RecapAction::Select, i);

    // The prompt line: the FOLDED chip, then the prompt, strong and cut.
    const float right = q.x - kPadX;
    ImVec2 pen(p.x + kPadX, p.y + kPadY);
    if (row.folded) {
      ImGui::SetCursorScreenPos(pen);
      const ui::FrameResponse chip = widgets::accent_chip(ctx, "FOLDED", v.weak_text_color());
      pen.x = chip.rect.x1 + 6;
    }
    const float line = ImGui::GetTextLineHeight();
    draw_cut_text(pen, right, row.summary, widgets::strong_text_color(v));
    draw_cut_text(ImVec2(p.x + kPadX, p.y + kPadY + line + 3), right, recap_response_line(row), v.weak_text_color());

    if (selected) {
      ImGui::SetCursorScreenPos(
          ImVec2(q.x - kPadX - kRecapButtonWidth, q.y - kPadY - kRecapButtonHeight));
      // Narrow padding: the label fills the fixed 110-point button.
      ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(2, 2));
      if (ImGui::Button("Open in timeline", ImVec2(kRecapButtonWidth, kRecapButtonHeight))) {
        slots.recap_pick = std::make_pair(RecapAction::Jump, i);
      }
      ImGui::PopStyleVar();
      // Reads the rectangle of the last submitted item, so no other item may come between the
      // button and this line.
      range.open_button = ui::Rect{ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y, ImGui::GetItemRectMax().x,
                                   ImGui::GetItemRectMax().y};
    }
    ImGui::PopID();
  }
  // The content keeps the height of every row.
  ImGui::SetCursorPosY(origin_y);
  // Gives the scroll area its full extent though few rows were drawn: 10 rows at a pitch of 90
  // with spacing 4 reserve 896, as no gap follows the last row.
  ImGui::Dummy(ImVec2(1, std::max(0.0f, static_cast<float>(in.rows.size()) * h - ImGui::GetStyle().ItemSpacing.y)));
}

RecapRange draw_recap_view(ui::Context& ctx, const RecapViewInputs& in, ConversationSlots& slots) {
  if (in.rows.empty()) {
    draw_empty_state(ctx, ui::code_point(ui::Icon::ChatCenteredDots), "No conversation recap yet",
                     "Send a prompt to create a compact record of your request and Vessarin's response.");
    return {};
  }
  draw_recap_header(ctx, in.rows.size());
  ImGui::Dummy(ImVec2(0, 4));
  RecapRange range;
  if (ImGui::BeginChild("conversation_recap_rows", ImVec2(0, 0), false)) {
    const float h = ImGui::GetStyle().ItemSpacing.y + kRecapRowHeight;
    const float top = ImGui::GetScrollY();
    range = recap_visible_range(top, top + ImGui::GetWindowHeight(), h, in.rows.size());
    draw_recap_rows(ctx, range, in, slots);
  }
  // ImGui requires EndChild even when BeginChild returned false, so it stays outside the `if`.
  ImGui::EndChild();
  return range;
}

}  // namespace vessarin::agent_panel
