/*
 * Draws the desktop action feed and a compact icon button from the current visuals. Each feed row
 * is two clipped texts, a badge chosen by the actor and then the action's own text, with the
 * second limited to what the first leaves free. The button pairs an invisible hit area with
 * painting of its own and reports clicks, hover and bounds to the caller.
 */
#include "widgets/shared_rows.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "ui/fonts.hpp"
#include "ui/layers.hpp"
#include "ui/painter.hpp"
#include "ui/visuals.hpp"

namespace vessarin::widgets {

namespace {

// The text clipped at the right edge of the room left on the row.
void shared_row_clipped_text(std::string_view text, ui::Color32 color) {
  // The copy supplies the terminating null that the c_str calls below rely on.
  const std::string s(text);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float room = std::max(0.0f, ImGui::GetContentRegionAvail().x);
  const ImVec2 size = ImGui::CalcTextSize(s.c_str());
  // Claims no more than the free room, so a long text does not widen the content: 300 points of
  // text in 120 of room takes 120.
  ImGui::Dummy(ImVec2(std::min(size.x, room), size.y));
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // The final argument intersects with the clip already in force, so text cannot escape an
  // enclosing scroll area.
  dl->PushClipRect(at, ImVec2(at.x + room, at.y + size.y), true);
  dl->AddText(at, color.packed(), s.c_str());
  dl->PopClipRect();
}

}  // namespace

ui::Color32 accent_of(const ui::Visuals& v) {
  return v.selection_stroke.color.is_transparent() ? v.selection_bg : v.selection_stroke.color;
}

ActorBadge actor_badge(const ui::Visuals& v, DesktopActor actor) {
  switch (actor) {
    case DesktopActor::Agent:
      return {"AI", accent_of(v)};
    case DesktopActor::Operator:
      return {"YOU", ui::Color32::rgb(90, 209, 230)};
    case DesktopActor::System:
      return {"OS", v.weak_text_color()};
    case DesktopActor::Other:
      break;
  }
  // Reached for Other and for any value outside the enumerators.
  return {"..", v.weak_text_color()};
}

void draw_desktop_action_feed(ui::Context& ctx, const std::vector<DesktopAction>& actions) {
  const ui::Visuals& v = ctx.visuals();
  ImGui::PushItemWidth(ImGui::GetContentRegionAvail().x);
  if (actions.empty()) {
    shared_row_clipped_text(kNoDesktopActionYet, v.text_color());
    // The early return needs its own pop to keep the item-width stack balanced.
    ImGui::PopItemWidth();
    return;
  }
  for (const DesktopAction& action : actions) {
    const ActorBadge badge = actor_badge(v, action.actor);
    shared_row_clipped_text(badge.text, badge.color);
    ImGui::SameLine();
    shared_row_clipped_text(action.text, v.text_color());
  }
  ImGui::PopItemWidth();
}

ui::ButtonResponse small_icon_button(ui::Context& ctx, std::string_view id, char32_t glyph, std::string_view tooltip,
                                     std::optional<ui::Color32> color) {
  constexpr float kGlyph = 13, kSide = 22;
  const ui::Visuals& v = ctx.visuals();
  ui::ButtonResponse out;
  // The button's label is fixed, so this scope is what tells two icon buttons apart; ids must
  // differ within the same parent scope.
  ImGui::PushID(std::string(id).c_str());
  out.clicked = ImGui::InvisibleButton("##small_icon", ImVec2(kSide, kSide));
  out.hovered = ImGui::IsItemHovered();
  const bool active = ImGui::IsItemActive();
  ImGui::PopID();
  const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  out.rect = ui::Rect{a.x, a.y, b.x, b.y};
  const ui::WidgetVisuals& w = v.state(true, out.hovered, active);
  ui::Painter p(ImGui::GetWindowDrawList());
  // Idle buttons get no background. A held button keeps its fill even when the pointer has slid
  // off it.
  if (out.hovered || active) p.rect_filled(out.rect, w.rounding, w.weak_bg_fill);
  ImFont* font = ui::font_for(ui::FontFamily::named(ui::kIconFamily), kGlyph);
  p.paint_icon_glyph(ImVec2((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f), ui::Align2::center_center(), glyph, font, kGlyph,
                     color.value_or(v.text_color()));
  if (out.hovered) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    if (!tooltip.empty()) ui::tooltip(tooltip);
  }
  return out;
}

}  // namespace vessarin::widgets
