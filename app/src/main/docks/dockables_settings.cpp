/*
 * Draws the gear tab on the seam and, while it is open, the popper with its switch rows, in
 * ImGui's immediate mode. draw_dockables_settings runs the frame: the tab comes first because its
 * click toggles the popper and its rectangle places it, then the popper, then the test for a press
 * outside both. What lasts between frames is the DockablesSettingsTab and the tab's hot flag in
 * the context. A clicked switch is only returned as a RowClick; the values shown stay those the
 * caller passes in.
 */
#include "main/docks/dockables_settings.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "dockable_overlay/overlay_paint.hpp"
#include "theme/theme_visuals.hpp"
#include "ui/fonts.hpp"
#include "ui/icons.hpp"
#include "ui/layers.hpp"
#include "ui/painter.hpp"

namespace vessarin::app::docks {

namespace {

using dockable_overlay::accent;
using dockable_overlay::clamp_safe;
using dockable_overlay::DockArea;

constexpr const char* kHandleId = "dockables_settings_handle_v1";
constexpr const char* kPopperId = "dockables_settings_popper_v1";
constexpr float kHandleHeight = 40;
constexpr float kRowHeight = 28;
constexpr float kPopperMarginX = 12;
constexpr float kPopperMarginY = 10;
// Used only to place the popper's top; the drawn height comes from popper_height.
constexpr float kAssumedHeight = 192;

float text_line() { return ImGui::GetTextLineHeight(); }

// The popper's height for `rows` switches above the compact one.
float popper_height(int rows) {
  // The terms follow draw_popper's items from top to bottom, with the item spacing at zero, so a
  // change to a gap or row there needs the same change here. With 4 rows and a 13 point text line:
  // 20 + 26 + 11 + 112 + 9 + 28 = 206.
  return 2 * kPopperMarginY + 2 * text_line() + 6 + 1 + 4 + static_cast<float>(rows) * kRowHeight + 4 + 1 + 4 +
         kRowHeight;
}

void separator(float width, ui::Color32 color) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ui::Painter::window().line(at, ImVec2(at.x + width, at.y), ui::Stroke{1, color});
  // The painter's line does not move ImGui's cursor; the one point dummy does, and popper_height
  // counts it.
  ImGui::Dummy(ImVec2(width, 1));
}

void space(float h) { ImGui::Dummy(ImVec2(1, h)); }

bool draw_handle(ui::Context& ctx, DockablesSettingsTab& tab, const DockFrame& frame) {
  const ui::Visuals& v = ctx.visuals();
  const ui::WidgetId hot_key = ui::with_word(ui::text_id(kHandleId), "expand");
  // The button needs a width before hovering can be tested, so the width follows the hot flag left
  // by an earlier frame; the flag for the next one is set below, after the hover test.
  const auto [width, factor] = dockable_overlay::dock_handle_width(
      ctx, hot_key, dockable_overlay::is_dock_handle_hot(ctx, hot_key), frame.compact_tabs);
  const ui::Rect r = settings_handle_rect(frame.seam, width);
  // Leaves before the rectangle is stored or handed to ImGui, so handle_rect keeps its earlier
  // value.
  if (!dockable_overlay::finite(r)) return false;
  tab.handle_rect = r;
  DockArea area(kHandleId, r, {});
  ImGui::SetCursorScreenPos(ImVec2(r.x0, r.y0));
  const bool clicked = ImGui::InvisibleButton("##settings_handle", ImVec2(r.width(), r.height()));
  const bool hovered = ImGui::IsItemHovered();
  const ui::Color32 a = accent(v);
  // An open popper keeps the tab lit and hot after the pointer has moved away from it.
  const bool lit = hovered || tab.open;
  if (hovered) ui::set_cursor(ui::Cursor::PointingHand);
  dockable_overlay::set_dock_handle_hot(ctx, hot_key, hovered || tab.open);
  // The factor drives the corners and the gear together: 0 gives a radius of 4 and a gear at 0.15
  // strength, 1 gives 8 and full strength.
  const float radius = std::round(4 + 4 * factor);
  const ui::CornerRadii left{radius, 0, radius, 0};
  const ui::Painter p = area.painter();
  p.rect_filled(r, left, lit ? theme::lerp_color(v.panel_fill, a, 0.22f) : v.panel_fill);
  p.rect_stroke(r, left, ui::Stroke{lit ? 1.5f : 1.0f, a});
  ImFont* icons = ui::font_for(ui::FontFamily::named(ui::kIconFamily), 14);
  p.paint_icon_glyph(ImVec2((r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2), ui::Align2::center_center(),
                     ui::code_point(ui::Icon::GearSix), icons, 14, ui::scale_color(a, 0.15f + 0.85f * factor));
  if (hovered) ui::tooltip("Dockables settings\nShow or hide Console, Performance, and other seam tools");
  return clicked;
}

// Needs tab.handle_rect to be set, since it is dereferenced here without a test; the caller checks
// it. Returns the switch clicked in this frame, or nothing.
std::optional<RowClick> draw_popper(ui::Context& ctx, DockablesSettingsTab& tab, const DockFrame& frame,
                                    const DockableRows& rows, const RowValues& values) {
  const ui::Visuals& v = ctx.visuals();
  // The bools add up as 0 or 1, giving the number of optional rows. The compact row is left out
  // because popper_height adds it itself.
  const int count = rows.console + rows.performance + rows.debug + rows.learning;
  const ui::Rect r = settings_popper_rect(frame.seam, *tab.handle_rect, frame.screen, popper_height(count));
  if (!dockable_overlay::finite(r)) return std::nullopt;
  tab.popper_rect = r;
  std::optional<RowClick> out;
  const auto row = [&](bool offered, DockRow which, const char* label, const char* description, bool on) {
    // A row that is not offered is neither drawn nor given space. The click reports the negated
    // current value, so a switch shown as on yields false.
    if (offered && dockable_toggle_row(ctx, label, description, on)) out = RowClick{which, !on};
  };
  {
    DockArea::Style style;
    style.fill = v.panel_fill;
    style.rounding = 8;
    DockArea area(kPopperId, r, style);
    const ui::Painter p = area.painter();
    p.rect_stroke(r, ui::CornerRadii::same(8), v.window_stroke);
    const float content_w = r.width() - 2 * kPopperMarginX;
    // Without this, ImGui would add its own gap after every item and the content would outgrow the
    // height from popper_height.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    ImGui::SetCursorScreenPos(ImVec2(r.x0 + kPopperMarginX, r.y0 + kPopperMarginY));
    ImGui::BeginGroup();
    ImGui::PushStyleColor(ImGuiCol_Text, dockable_overlay::strong_text(v).to_float());
    ImGui::TextUnformatted("Dockables");
    ImGui::PopStyleColor();
    ImGui::TextDisabled("Show or hide tools on the agent seam");
    space(6);
    separator(content_w, v.noninteractive.bg_stroke.color);
    space(4);
    // dockable_toggle_row reads this width through CalcItemWidth, which makes a row at least as
    // wide as the content.
    ImGui::PushItemWidth(content_w);
    ImGui::Dummy(ImVec2(content_w, 0));
    row(rows.console, DockRow::Console, "Console", "Terminal + Tasks", values.console);
    row(rows.performance, DockRow::Performance, "Performance", "FPS and frame diagnostics", values.performance);
    row(rows.debug, DockRow::Debug, "Debug", "Dev tools (debug builds)", values.debug);
    row(rows.learning, DockRow::Learning, "Learning", "Guided tours and walkthroughs", values.learning);
    space(4);
    separator(content_w, v.noninteractive.bg_stroke.color);
    space(4);
    row(true, DockRow::CompactTabs, "Compact tabs", "Thin until hover; off keeps tabs extended", values.compact);
    ImGui::PopItemWidth();
    ImGui::EndGroup();
    ImGui::PopStyleVar();
    const ui::Rect& handle = *tab.handle_rect;
    // The notch points at the tab's centre, but is held 16 points from the popper's top and bottom
    // to stay clear of the rounded corners.
    const float y = clamp_safe((handle.y0 + handle.y1) / 2, r.y0 + 16, r.y1 - 16);
    // The false makes this clip replace the current one instead of intersecting with it, so the
    // notch on the right edge is not cut off at the popper's bounds.
    p.list()->PushClipRect(ImVec2(frame.screen.x0, frame.screen.y0), ImVec2(frame.screen.x1, frame.screen.y1), false);
    dockable_overlay::draw_panel_notch_right(p, r.x1, y, v.panel_fill, v.window_stroke, 10);
    p.list()->PopClipRect();
  }
  return out;
}

}  // namespace

ui::Rect settings_handle_rect(const ui::Rect& seam, float width) {
  // A seam from 100 to 800 gives an anchor of 770. On a short one from 0 to 50 the wanted 20 lies
  // above the upper limit, so 24 is used.
  const float anchor_y = clamp_safe(seam.y1 - 30, seam.y0 + 24, seam.y1 - 4);
  const dockable_overlay::Point at = dockable_overlay::clamp_handle_on_seam(seam, anchor_y, width, kHandleHeight);
  return ui::Rect{at.x, at.y, at.x + width, at.y + kHandleHeight};
}

ui::Rect settings_popper_rect(const ui::Rect& seam, const ui::Rect& handle, const ui::Rect& screen, float height) {
  const float width = clamp_safe(seam.x0 - screen.x0 - 16, 200, 260);
  // The popper sits 10 points left of the tab, but not closer than 8 to the screen's left edge: a
  // tab at 280 with a width of 260 gives 10.
  const float x = std::max(handle.x0 - width - 10, screen.x0 + 8);
  const float centre = (handle.y0 + handle.y1) / 2;
  // Worked out from the tab's centre and the assumed height, so the top does not shift with the
  // number of rows; the real height only sets the lower edge.
  const float y = clamp_safe(centre - 0.72f * kAssumedHeight, screen.y0 + 8, screen.y1 - 200);
  return ui::Rect{x, y, x + width, y + height};
}

bool dockable_toggle_row(ui::Context& ctx, std::string_view label, std::string_view description, bool on) {
  const ui::Visuals& v = ctx.visuals();
  const float width = std::max(ImGui::GetContentRegionAvail().x, ImGui::CalcItemWidth());
  // The label is part of the ImGui id, so two rows in one window need different labels.
  const std::string id = "##toggle_" + std::string(label);
  // ImGui asserts on a zero-sized invisible button, hence the minimum width of 1.
  const bool clicked = ImGui::InvisibleButton(id.c_str(), ImVec2(std::max(width, 1.0f), kRowHeight));
  const bool hovered = ImGui::IsItemHovered();
  // These describe the last submitted item, so they must be read before another one is added.
  const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  const ui::Painter p = ui::Painter::window();
  const float cy = (a.y + b.y) / 2;
  if (hovered) {
    p.rect_filled(ui::Rect{a.x, a.y, b.x, b.y}, ui::CornerRadii::same(4), ui::scale_color(v.selection_bg, 0.22f));
    ui::set_cursor(ui::Cursor::PointingHand);
  }
  const ui::Color32 text = v.text_color();
  const ui::Color32 acc = accent(v);
  p.circle_filled(ImVec2(a.x + 10, cy), 4, on ? acc : ui::scale_color(text, 0.55f));
  // A string_view need not end in a zero, while the ImGui text calls below are given no end
  // pointer.
  const std::string l(label);
  ImFont* body = ImGui::GetFont();
  const float body_size = ImGui::GetFontSize();
  const ImVec2 ls = body->CalcTextSizeA(body_size, FLT_MAX, 0, l.c_str());
  p.list()->AddText(body, body_size, ImVec2(a.x + 22, std::round(cy - 1 - ls.y / 2)),
                    (on ? dockable_overlay::strong_text(v) : text).packed(), l.c_str());
  const char* state = on ? "On" : "Off";
  ImFont* small = ui::proportional_font(11);
  const ImVec2 ss = small->CalcTextSizeA(11, FLT_MAX, 0, state);
  // Placed by its measured width, so "On" and "Off" both end 8 points from the right edge.
  p.list()->AddText(small, 11, ImVec2(b.x - 8 - ss.x, std::round(cy - ss.y / 2)), (on ? acc : text).packed(), state);
  if (hovered) {
    ui::tooltip(l + " \u2014 " + std::string(description) + "\nClick to " + (on ? "hide" : "show"));
  }
  return clicked;
}

std::optional<RowClick> draw_dockables_settings(ui::Context& ctx, DockablesSettingsTab& tab, const DockFrame& frame,
                                                const DockableRows& rows, const RowValues& values) {
  // With the seam hidden both rectangles go, but open is kept, so the popper comes back with the
  // seam.
  if (!frame.seam_shown()) {
    tab.handle_rect.reset();
    tab.popper_rect.reset();
    return std::nullopt;
  }
  if (draw_handle(ctx, tab, frame)) {
    tab.open = !tab.open;
    // The tab was drawn before open changed, so another frame is needed to show it in its new
    // state.
    ctx.request_repaint("dockables settings");
  }
  std::optional<RowClick> out;
  if (tab.open && tab.handle_rect) {
    out = draw_popper(ctx, tab, frame, rows, values);
    // The tab's rectangle is passed along with the popper's: if a press on the tab closed the
    // popper here, the release would toggle it open again.
    if (tab.popper_rect && dockable_overlay::clicked_outside_dockable(true, false,
                                                                      dockable_overlay::pointer_press_position(ctx),
                                                                      *tab.popper_rect, tab.handle_rect, std::nullopt)) {
      tab.open = false;
    }
  }
  // Covers both ways of closing, the tab's click and the outside press, so no rectangle outlasts
  // the popper.
  if (!tab.open) tab.popper_rect.reset();
  return out;
}

}  // namespace vessarin::app::docks
