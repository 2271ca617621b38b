#include "widgets/shared_rows.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "ui/fonts.hpp"
#include "ui/layers.hpp"
#include "ui/painter.hpp"
#include "ui/visuals.hpp"
#include "widgets/chips.hpp"

namespace vessarin::widgets {

namespace {

// The text clipped at the right edge of the room left on the row.
void shared_row_clipped_text(std::string_view text, ui::Color32 color) {
  const std::string s(text);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float room = std::max(0.0f, ImGui::GetContentRegionAvail().x);
  const ImVec2 size = ImGui::CalcTextSize(s.c_str());
  ImGui::Dummy(ImVec2(std::min(size.x, room), size.y));
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->PushClipRect(at, ImVec2(at.x + room, at.y + size.y), true);
  dl->AddText(at, color.packed(), s.c_str());
  dl->PopClipRect();
}

void shared_row_glyph(char32_t glyph, float size, ui::Color32 color) {
  ImFont* font = ui::font_for(ui::FontFamily::named(ui::kIconFamily), size);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(size, size));
  ui::Painter(ImGui::GetWindowDrawList())
      .paint_icon_glyph(ImVec2(at.x + size * 0.5f, at.y + size * 0.5f), ui::Align2::center_center(), glyph, font, size,
                        color);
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
  return {"..", v.weak_text_color()};
}

void draw_desktop_action_feed(ui::Context& ctx, const std::vector<DesktopAction>& actions) {
  const ui::Visuals& v = ctx.visuals();
  ImGui::PushItemWidth(ImGui::GetContentRegionAvail().x);
  if (actions.empty()) {
    shared_row_clipped_text(kNoDesktopActionYet, v.text_color());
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

void draw_lane_row(ui::Context& ctx, std::string_view label, ui::Color32 color, std::optional<std::uint64_t> count) {
  constexpr float kMaxWidth = 150, kGap = 6;
  const float start = ImGui::GetCursorPosX();
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(kGap, kGap));
  ImGui::BeginGroup();
  shared_row_glyph(kLaneGlyph, 15, color);
  ImGui::SameLine();
  const float used = ImGui::GetCursorPosX() - start;
  const std::string text(label);
  const float room = std::max(0.0f, kMaxWidth - used);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const ImVec2 size = ImGui::CalcTextSize(text.c_str());
  ImGui::Dummy(ImVec2(std::min(size.x, room), size.y));
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->PushClipRect(at, ImVec2(at.x + room, at.y + size.y), true);
  dl->AddText(at, color.packed(), text.c_str());
  dl->PopClipRect();
  if (count) {
    ImGui::SameLine();
    (void)accent_chip(ctx, std::to_string(*count), color);
  }
  ImGui::EndGroup();
  ImGui::PopStyleVar();
}

bool draw_copyable_value_row(ui::Context& ctx, float width, std::string_view name, std::string_view value) {
  const ui::Visuals& v = ctx.visuals();
  constexpr float kNameWidth = 78, kHeight = 18, kMinValue = 32;
  const float start_x = ImGui::GetCursorScreenPos().x;
  ImGui::PushID(std::string(name).c_str());
  ImGui::BeginGroup();
  {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(kNameWidth, kHeight));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const std::string n(name);
    dl->PushClipRect(at, ImVec2(at.x + kNameWidth, at.y + kHeight), true);
    dl->AddText(at, v.text_color().packed(), n.c_str());
    dl->PopClipRect();
  }
  ImGui::SameLine();
  const ui::ButtonResponse copy = small_icon_button(ctx, "copy", kCopyValueGlyph, "Copy");
  if (copy.clicked) ImGui::SetClipboardText(std::string(value).c_str());
  ImGui::SameLine();
  const float used = ImGui::GetCursorScreenPos().x - start_x;
  const float room = std::max(kMinValue, width - used);
  {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(room, kHeight));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const std::string text(value);
    dl->PushClipRect(at, ImVec2(at.x + room, at.y + kHeight), true);
    dl->AddText(at, v.text_color().packed(), text.c_str());
    dl->PopClipRect();
  }
  ImGui::EndGroup();
  ImGui::PopID();
  return copy.clicked;
}

void draw_tinted_label(ui::Context& ctx, std::string_view text, bool highlighted, ui::Color32 highlight_color) {
  const ui::Color32 c = highlighted ? highlight_color : ctx.visuals().weak_text_color();
  const std::string s(text);
  ImGui::PushStyleColor(ImGuiCol_Text, c.to_float());
  ImGui::TextUnformatted(s.c_str());
  ImGui::PopStyleColor();
}

ui::Color32 toggle_glyph_color(bool on, ui::Color32 color) { return ui::scale_color(color, on ? 1.0f : 0.75f); }

void draw_toggle_glyph(ui::Context&, bool on, ui::Color32 color) {
  shared_row_glyph(kToggleGlyph, 15, toggle_glyph_color(on, color));
}

void draw_fixed_width_row(ui::Context&, float width, const std::function<void()>& content) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float w = std::max(1.0f, width);
  ImGui::BeginGroup();
  ImGui::PushClipRect(at, ImVec2(at.x + w, at.y + 1e5f), true);
  content();
  ImGui::PopClipRect();
  ImGui::EndGroup();
  // The row takes exactly its width, whatever its content asked for.
  const float h = ImGui::GetItemRectSize().y;
  ImGui::SetCursorScreenPos(at);
  ImGui::Dummy(ImVec2(w, std::max(1.0f, h)));
}

ui::ButtonResponse small_icon_button(ui::Context& ctx, std::string_view id, char32_t glyph, std::string_view tooltip,
                                     std::optional<ui::Color32> color) {
  constexpr float kGlyph = 13, kSide = 22;
  const ui::Visuals& v = ctx.visuals();
  ui::ButtonResponse out;
  ImGui::PushID(std::string(id).c_str());
  out.clicked = ImGui::InvisibleButton("##small_icon", ImVec2(kSide, kSide));
  out.hovered = ImGui::IsItemHovered();
  const bool active = ImGui::IsItemActive();
  ImGui::PopID();
  const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  out.rect = ui::Rect{a.x, a.y, b.x, b.y};
  const ui::WidgetVisuals& w = v.state(true, out.hovered, active);
  ui::Painter p(ImGui::GetWindowDrawList());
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
