/*
 * Text goes from string to laid-out galley to the window's draw list, and a dummy item of the same
 * size then moves the layout cursor past it. Interaction comes second: a caller places its content
 * first and passes the rectangle to interact, which registers an item there without moving the
 * cursor.
 */
#include "extension_widgets/draw_helpers.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "ui/visuals.hpp"
#include "widgets/chips.hpp"

namespace vessarin::app::extension_widgets::draw {

ui::TextFormat format(ui::Color32 color, float size, const ui::FontFamily& family) {
  ui::TextFormat f;
  f.size = size;
  f.family = family;
  f.color = widgets::to_straight_alpha(color);
  return f;
}

// ImGui adds the item spacing after the dummy, so it is taken off first: with a spacing of 4,
// space(6) makes a dummy of 2. A request below the spacing still leaves the full spacing.
void space(float points) { ImGui::Dummy(ImVec2(0, std::max(points - ImGui::GetStyle().ItemSpacing.y, 0.0f))); }

float available_width() { return std::max(ImGui::GetContentRegionAvail().x, 1.0f); }

namespace {

ui::Rect paint_at_cursor(const ui::Galley& galley, float height_floor) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ui::paint_galley(ImGui::GetWindowDrawList(), at, galley);
  const ImVec2 size(galley.size.x, std::max(galley.size.y, height_floor));
  ImGui::Dummy(size);
  return ui::Rect{at.x, at.y, at.x + size.x, at.y + size.y};
}

}  // namespace

ui::Rect line(std::string_view text, const ui::TextFormat& f, float width) {
  const float w = width > 0 ? width : available_width();
  ui::LayoutOptions options;
  options.wrap_width = w;
  options.max_rows = 1;
  options.break_anywhere = true;
  return paint_at_cursor(ui::layout_text(text, f, options), f.size);
}

ui::Rect wrapped(std::string_view text, const ui::TextFormat& f, float width) {
  ui::LayoutOptions options;
  options.wrap_width = width > 0 ? width : available_width();
  return paint_at_cursor(ui::layout_text(text, f, options), f.size);
}

ui::WidgetId stack_id(std::string_view word, std::uint64_t number) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImGuiID base = window->GetID(word.data(), word.data() + word.size());
  return ImHashData(&number, sizeof number, base);
}

Hit interact(ui::WidgetId id, const ui::Rect& rect, bool clickable) {
  const ImRect bb(ImVec2(rect.x0, rect.y0), ImVec2(rect.x1, rect.y1));
  Hit hit;
  // ItemAdd returns false for a clipped item, so a rectangle scrolled out of sight reports neither
  // hover nor click.
  if (!ImGui::ItemAdd(bb, id)) return hit;
  if (clickable) {
    bool held = false;
    hit.clicked = ImGui::ButtonBehavior(bb, id, &hit.hovered, &held);
    if (hit.hovered) ui::set_cursor(ui::Cursor::PointingHand);
  } else {
    hit.hovered = ImGui::IsItemHovered();
  }
  return hit;
}

}  // namespace vessarin::app::extension_widgets::draw
