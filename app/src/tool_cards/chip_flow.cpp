/*
 * Flows items left to right and wraps them by keeping its own pen position, apart from ImGui's
 * layout. The constructor fixes the left and right edges, placing an item moves the pen and grows
 * the line height, and ending the row claims the area covered, so it must come after the last
 * item.
 */
#include "tool_cards/chip_flow.hpp"

#include <imgui.h>

#include <algorithm>

#include "tool_cards/card_frame.hpp"
#include "ui/text_layout.hpp"
#include "widgets/chips.hpp"
#include "widgets/row_widgets.hpp"

namespace vessarin::tool_cards {

ChipFlow::ChipFlow(float gap_x, float gap_y) : gap_x_(gap_x), gap_y_(gap_y) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  left_ = x_ = at.x;
  top_ = y_ = at.y;
  right_ = at.x + std::max(ImGui::GetContentRegionAvail().x, 1.0f);
}

void ChipFlow::place(float width, float height) {
  if (rows_ == 0) rows_ = 1;
  // An item that starts a line never wraps, so one wider than the row leaves no empty line. In a
  // row 100 wide with a gap of 4, a 60-wide item puts the pen at 64, and a 50-wide one then wraps.
  if (x_ > left_ && x_ + width > right_) {
    x_ = left_;
    y_ += line_h_ + gap_y_;
    line_h_ = 0;
    ++rows_;
  }
  ImGui::SetCursorScreenPos(ImVec2(x_, y_));
  x_ += width + gap_x_;
  line_h_ = std::max(line_h_, height);
}

void ChipFlow::chip(ui::Context& ctx, std::string_view text, ui::Color32 colour) {
  place(accent_chip_width(text), card_small_size() + 4);
  ImGui::BeginGroup();
  const ui::FrameResponse r = widgets::accent_chip(ctx, text, colour);
  ImGui::EndGroup();
  // The drawn chip may be taller than the estimate; the next line and the final block must clear
  // it.
  line_h_ = std::max(line_h_, r.rect.height());
}

void ChipFlow::end() {
  ImGui::SetCursorScreenPos(ImVec2(left_, top_));
  ImGui::Dummy(ImVec2(std::max(right_ - left_, 1.0f), std::max(y_ + line_h_ - top_, 1.0f)));
}

float accent_chip_width(std::string_view text) {
  ui::TextFormat f;
  f.size = widgets::small_text_size();
  return ui::measure_text(text, f).x + 10 + 2;
}

}  // namespace vessarin::tool_cards
