/*
 * Draws the Console in one of two forms, chosen by the state's attached flag: a panel beside the
 * seam with a tab, or a popper that grows out of a floating button. Each frame the panel step and
 * the handle step first apply a pending dock request, then draw their half of that form. The
 * geometry functions turn the kept size and an eased open fraction into rectangles and hold no
 * state. Drags on the grips do not resize anything directly: they queue a new size for saving, and
 * the drawing reads its size from the inputs. The rectangles left in the state tell the click-away
 * test which presses belong to the Console.
 */
#include "terminal/console_dock.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "dockable_overlay/dock_rules.hpp"
#include "dockable_overlay/overlay_geometry.hpp"
#include "dockable_overlay/overlay_paint.hpp"
#include "theme/theme_visuals.hpp"
#include "ui/fonts.hpp"
#include "ui/icons.hpp"
#include "ui/layers.hpp"
#include "ui/painter.hpp"
#include "ui/widgets.hpp"

namespace vessarin::app::console_dock {

namespace ov = dockable_overlay;

namespace {

// Nine tenths of the way down the seam: on a seam from y 100 to y 600 the anchor lies at 550.
constexpr float kConsoleAnchorFallback = 0.9f;
constexpr ui::Color32 kConsoleTaskAmber = ui::Color32::rgb(0xff, 0xb4, 0x54);

// The dragging flags are kept in the context's memory under keys built from the handle, button and
// anchor grip ids, so these must stay distinct or two items would share one drag.
constexpr const char* kHandleId = "terminal_agent_dock_handle";
constexpr const char* kPanelId = "terminal_agent_dock_v1";
constexpr const char* kPanelAnimId = "terminal_agent_dock_open_anim";
constexpr const char* kTopGripId = "terminal_agent_dock_resize_top_v2";
constexpr const char* kLeftGripId = "terminal_agent_dock_resize_left_v2";
constexpr const char* kAnchorGripId = "terminal_agent_dock_anchor_v1";
constexpr const char* kFabId = "terminal_console_fab_v1";
constexpr const char* kPopperId = "terminal_console_fab_popper_v1";
constexpr const char* kPopperAnimId = "terminal_console_fab_open_anim";

float console_ratio(float ratio) { return ov::usable_anchor(ratio, kConsoleAnchorFallback); }

// The kept width as the panels read it: 280..900, 420 when not a number.
float kept_width(float width) { return std::isfinite(width) ? ov::clamp_safe(width, 280, 900) : 420.0f; }


std::string tasks_word(std::size_t n) { return std::to_string(n) + " task(s)"; }

// A press on the item just drawn over `r`: a click when released without
// moving, a drag once it moved (remembered under `key` until the release).
struct ConsolePress {
  bool hovered = false;
  bool held = false;
  bool dragging = false;
  bool clicked = false;
  bool drag_ended = false;
};

// Lays an invisible button over the rectangle and reads the press by comparing this frame with the
// flag left by the last one. It works on the current ImGui window, so callers open their area
// first. Once movement is seen the press stays a drag until release, even if the pointer returns
// to where it began.
ConsolePress sense_console_press(ui::Context& ctx, ui::WidgetId key, const Rect& r) {
  ConsolePress p;
  bool& was_dragging = ctx.memory().get_or_insert(ui::with_word(key, "dragging"), false);
  ImGui::SetCursorScreenPos(ImVec2(r.x0, r.y0));
  // ImGui asserts on an invisible button of zero size, so each side is at least 1.
  const bool released_on = ImGui::InvisibleButton("##press", ImVec2(std::max(r.width(), 1.0f), std::max(r.height(), 1.0f)));
  p.hovered = ImGui::IsItemHovered();
  p.held = ImGui::IsItemActive();
  p.dragging = p.held && (was_dragging || ov::item_dragged());
  // In the frame of the release the flag still holds last frame's true, so a drag gives drag_ended
  // and no click, while a press that never moved gives a click. The flag is therefore written only
  // after these lines have read it.
  p.drag_ended = was_dragging && !p.held;
  p.clicked = released_on && !was_dragging;
  was_dragging = p.dragging;
  return p;
}

void paint_centered_glyph(const ui::Painter& painter, ImVec2 centre, float size, ui::Color32 color) {
  (void)painter.paint_icon_glyph(centre, ui::Align2{0.5f, 0.5f}, ui::code_point(ui::Icon::TerminalWindow),
                                 ui::proportional_font(size), size, color);
}

// A count pill centred at `centre`: amber with black text, both faded by `fade`.
void paint_count_pill(const ui::Painter& painter, ImVec2 centre, std::size_t n, float max_width, float fade) {
  const std::string count = std::to_string(n);
  ImFont* font = ui::proportional_font(10);
  // Without a font the width is estimated at 6 points a digit, and the pill is drawn without its
  // number.
  const float text_w = font != nullptr ? font->CalcTextSizeA(10, FLT_MAX, 0, count.c_str()).x : 6.0f * count.size();
  // The limit wins over the 14-point minimum: a limit of 8 gives a width of 8, and the next line
  // then draws no pill at all.
  const float w = std::min(max_width, std::max(text_w + 8, 14.0f));
  if (w < 12) return;
  const Rect pill{centre.x - w / 2, centre.y - 7, centre.x + w / 2, centre.y + 7};
  painter.rect_filled(pill, ui::CornerRadii::same(7), ui::scale_color(kConsoleTaskAmber, fade));
  if (font != nullptr) {
    painter.list()->AddText(font, 10, ImVec2(std::round(centre.x - text_w / 2), std::round(centre.y - 6)),
                            ui::scale_color(ui::Color32::rgb(0, 0, 0), fade).packed(), count.c_str());
  }
}

// The panel's frame: a soft shadow under it, then the fill.
void paint_panel_shadow(const std::string& id, const Rect& r) {
  const Rect under{r.x0 - 24, r.y0 - 20, r.x1 + 24, r.y1 + 28};
  ov::DockArea::Style style;
  // This area reaches 20 to 28 points beyond the panel on each side, so it must not take the
  // pointer from whatever lies around the panel.
  style.inputs = false;
  ov::DockArea area(id + "_shadow", under, style);
  area.painter().shadow(r, ui::CornerRadii::same(8), ui::Shadow{ImVec2(0, 4), 18, 0, ui::Color32::rgba(0, 0, 0, 90)});
}

// Opens or closes from the tab or the button. Closing and opening details
// (the tab chosen, the terminal's focus) are the terminal panel's, applied
// when it reads the state's open flag.
void toggle_console_open(ui::Context& ctx, DockableState& s) {
  s.open = !s.open;
  // Only opening raises the changed flag; a close shows in the open flag alone.
  if (s.open) s.changed = true;
  ctx.request_repaint("console toggled");
}


void close_on_click_away(ui::Context& ctx, DockableState& s, const Rect& panel) {
  // The tab and the button count as inside. Otherwise a press on the tab would close the Console
  // here, and the release would toggle it open again.
  if (ov::clicked_outside_dockable(s.open, s.locked, ov::pointer_press_position(ctx), panel, s.handle_rect,
                                   s.fab_rect)) {
    s.open = false;
    ctx.request_repaint("console closed");
  }
}

// The panel's eased open fraction, or nothing (and no panel kept for the
// click-away) while it is closed.
std::optional<float> eased_open(ui::Context& ctx, DockableState& s, const char* anim_id) {
  const float f = ov::animate_dock_transition(ctx, anim_id, s.open, false);
  // The test is on the fraction and not on the open flag, so a closing panel is still drawn while
  // its animation runs down.
  if (f <= 0.001f) {
    s.panel_rect.reset();
    return std::nullopt;
  }
  return ov::ease_out(f);
}

// The panels' frame: the panel fill with a 1-point margin and radius 8.
ov::DockArea::Style panel_style(const ui::Visuals& v) {
  ov::DockArea::Style style;
  style.fill = v.panel_fill;
  style.rounding = 8;
  style.padding = 1;
  return style;
}

// Works in a fixed order: the shadow first so that it lies beneath, then the body with the frame
// over it, then the grips, and the click-away test last. While the panel is fully closed it
// returns before any of these.
void draw_attached_panel(ui::Context& ctx, DockableState& s, const DockFrame& frame, const ConsoleDockInputs& in,
                         const ConsoleBody& body) {
  const Rect& seam = frame.seam;
  const float ratio = console_ratio(s.anchor_ratio);
  const std::optional<float> eased = eased_open(ctx, s, kPanelAnimId);
  if (!eased) return;
  const float e = *eased;
  const AttachedPlace place = attached_place(seam, frame.screen, in.width, in.height, ratio, e);
  const Rect& r = place.panel;
  if (!ov::finite(r)) return;
  s.panel_rect = r;
  const ui::Visuals& v = ctx.visuals();
  const ui::Color32 a = ov::accent(v);
  const ui::Stroke border{1.0f, ui::scale_color(a, 0.85f)};
  paint_panel_shadow(kPanelId, r);
  {
    ov::DockArea area(kPanelId, r, panel_style(v));
    if (e > 0.55f) body(ctx, e);
    const ui::Painter painter = area.painter();
    // Stroked after the body, so that the body's own fills cannot cover the border.
    painter.rect_stroke(r, ui::CornerRadii::same(8), border);
    // The notch sticks out past the panel's right edge, so the clip is widened to the whole
    // window. The false makes this clip replace the current one instead of being cut by it.
    painter.list()->PushClipRect(ImVec2(frame.screen.x0, frame.screen.y0), ImVec2(frame.screen.x1, frame.screen.y1),
                                 false);
    ov::draw_panel_notch_right(painter, r.x1, place.notch_y, v.panel_fill, border, 10);
    painter.list()->PopClipRect();
  }
  // The grips wait for the panel to be all but open, because a height drag starts from the height
  // shown. Halfway open, at e = 0.5, a kept height of 300 shows as 232.5, and a drag would save a
  // size based on that.
  if (e > 0.98f) {
    const ui::Color32 idle = v.noninteractive.bg_stroke.color;
    const ov::GripResponse top =
        ov::resize_grip(ctx, kTopGripId, Rect{r.x0 + 10, r.y0 - 8, r.x1 - 10, r.y0 + 2}, ui::Cursor::ResizeVertical,
                        "Drag to resize Console height", idle, a, ov::GripEdge::Top);
    const float current_h = r.height();
    if (top.dragged) {
      const float h = attached_height_after_drag(current_h, top.dy, place.max_height);
      // A change of half a point or less is not saved, so a grip held still or pushed against a
      // limit does not queue a save every frame.
      if (std::fabs(h - current_h) > 0.5f) ov::request_console_geometry_save(s, in.width, h);
    }
    const ov::GripResponse left =
        ov::resize_grip(ctx, kLeftGripId, Rect{r.x0 - 8, r.y0 + 14, r.x0 + 2, r.y1 - 8}, ui::Cursor::ResizeHorizontal,
                        "Drag to resize Console width", idle, a, ov::GripEdge::Left);
    if (left.dragged) {
      const float w = attached_width_from_pointer(seam.x0, left.pointer.x);
      // Compared with the wanted width and not the shown one: when the room beside the seam cuts
      // the panel short, the two differ, and comparing with the shown width would queue the same
      // save again each frame. The height is passed on as it came, so an automatic 0 stays
      // automatic.
      if (std::fabs(w - place.wanted_width) > 0.5f) ov::request_console_geometry_save(s, w, in.height);
    }
    const Rect grip{r.x1 - 6, place.notch_y - 18, r.x1 + 20, place.notch_y + 18};
    // The grip lies mostly to the right of the panel's rectangle, over the notch, so it gets an
    // area of its own.
    ov::DockArea grip_area(kAnchorGripId, grip, {});
    const ConsolePress p = sense_console_press(ctx, ui::text_id(kAnchorGripId), grip);
    if (p.hovered || p.dragging) {
      ui::set_cursor(ui::Cursor::ResizeVertical);
      grip_area.painter().circle_filled(ImVec2(r.x1 + 4.5f, place.notch_y), 3, a);
      if (!p.dragging) ui::tooltip("Drag to move Console attach point");
    }
    if (p.dragging) {
      (void)ov::set_console_anchor_from_y(s, seam.y0, seam.y1, ImGui::GetIO().MousePos.y, in.width, in.height);
    }
  }
  // Kept outside the grips' block, so that a press elsewhere also closes a panel that is still
  // opening.
  close_on_click_away(ctx, s, r);
}

void draw_popper(ui::Context& ctx, DockableState& s, const DockFrame& frame, const ConsoleDockInputs& in,
                 const ConsoleBody& body) {
  const Rect& screen = frame.screen;
  const Rect fab = fab_rect(s.fab, screen, in.running);
  // The default corner place is written into the state the first time, so from then on the button
  // holds that point instead of following the corner when the window is resized. No save is queued
  // for it here.
  if (!s.fab && ov::finite(fab)) s.fab = DockPoint{fab.x0, fab.y0};
  // Set before the early returns, so the button's rectangle is current even while the popper is
  // closed.
  s.fab_rect = fab;
  const std::optional<float> eased = eased_open(ctx, s, kPopperAnimId);
  if (!eased) return;
  const float e = *eased;
  const PopperPlace place = popper_place(fab, screen, in.width, in.height, e);
  const Rect& r = place.panel;
  if (!ov::finite(r)) return;
  s.panel_rect = r;
  const ui::Visuals& v = ctx.visuals();
  const ui::Color32 a = ov::accent(v);
  const ui::Stroke border{1.0f, ui::scale_color(a, 0.85f)};
  paint_panel_shadow(kPopperId, r);
  {
    ov::DockArea area(kPopperId, r, panel_style(v));
    const ui::Painter painter = area.painter();
    if (e > 0.55f) {
      body(ctx, e);
    } else {
      // Until there is room for the body, the popper shows the button's glyph in its middle.
      paint_centered_glyph(painter, ImVec2((r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2), 18, a);
    }
    painter.rect_stroke(r, ui::CornerRadii::same(8), border);
    // The popper starts out on top of the button, so the notch that points at the button waits
    // until it has grown some way.
    if (e > 0.35f) {
      painter.list()->PushClipRect(ImVec2(screen.x0, screen.y0), ImVec2(screen.x1, screen.y1), false);
      ov::draw_panel_notch(painter, r, fab, static_cast<ov::PopperSide>(place.side), v.panel_fill, border, 10);
      painter.list()->PopClipRect();
    }
  }
  if (e > 0.98f) {
    const ui::Color32 idle = v.noninteractive.bg_stroke.color;
    // One row for each edge. The height flag picks the dimension a drag changes, and from_start
    // marks the top and left edges, where movement towards smaller coordinates makes the popper
    // larger.
    struct GripSpec {
      const char* id;
      Rect rect;
      bool height;
      bool from_start;
      ov::GripEdge edge;
    };
    const GripSpec grips[] = {
        {"terminal_fab_resize_top_v2", Rect{r.x0 + 10, r.y0 - 8, r.x1 - 10, r.y0 + 2}, true, true, ov::GripEdge::Top},
        {"terminal_fab_resize_bot_v2", Rect{r.x0 + 10, r.y1 - 2, r.x1 - 10, r.y1 + 8}, true, false, ov::GripEdge::Bottom},
        {"terminal_fab_resize_left_v2", Rect{r.x0 - 8, r.y0 + 14, r.x0 + 2, r.y1 - 8}, false, true, ov::GripEdge::Left},
        {"terminal_fab_resize_right_v2", Rect{r.x1 - 2, r.y0 + 14, r.x1 + 8, r.y1 - 8}, false, false,
         ov::GripEdge::Right},
    };
    for (const GripSpec& g : grips) {
      const ov::GripResponse resp =
          ov::resize_grip(ctx, g.id, g.rect, g.height ? ui::Cursor::ResizeVertical : ui::Cursor::ResizeHorizontal,
                          g.height ? "Drag to resize Console height" : "Drag to resize Console width", idle, a, g.edge);
      if (!resp.dragged) continue;
      if (g.height) {
        const float h = popper_height_after_drag(r.height(), resp.dy, g.from_start, screen);
        if (std::fabs(h - r.height()) > 0.5f) ov::request_console_geometry_save(s, in.width, h);
      } else {
        const float w = popper_width_after_drag(r.width(), resp.dx, g.from_start, screen);
        if (std::fabs(w - r.width()) > 0.5f) ov::request_console_geometry_save(s, w, in.height);
      }
    }
  }
  close_on_click_away(ctx, s, r);
}

void draw_handle(ui::Context& ctx, DockableState& s, const DockFrame& frame, const ConsoleDockInputs& in) {
  const ui::Visuals& v = ctx.visuals();
  const Rect& seam = frame.seam;
  const ui::WidgetId hot_key = ui::with_word(ui::text_id(kHandleId), "expand");
  // The hot flag read here was stored by an earlier frame, because this frame's hover can be
  // sensed only once the tab has a rectangle, and that needs the width. An open Console skips the
  // folding and holds the tab at 28 points.
  const auto [width, factor] =
      s.open ? std::pair<float, float>{28.0f, 1.0f}
             : ov::dock_handle_width(ctx, hot_key, ov::is_dock_handle_hot(ctx, hot_key), frame.compact_tabs);
  const Rect r = handle_rect(seam, console_ratio(s.anchor_ratio), width, in.running);
  if (!ov::finite(r)) return;
  s.handle_rect = r;
  ov::DockArea area(kHandleId, r, {});
  const ConsolePress p = sense_console_press(ctx, ui::text_id(kHandleId), r);
  const bool lit = p.hovered || p.held || p.dragging;
  // An open Console counts as hot as well, so the tab stays marked hot while the pointer is
  // elsewhere.
  ov::set_dock_handle_hot(ctx, hot_key, lit || s.open);
  const ui::Color32 a = ov::accent(v);
  ui::Color32 fill = v.panel_fill;
  ui::Color32 stroke = a;
  if (lit) {
    fill = theme::lerp_color(v.panel_fill, a, s.open ? 0.28f : 0.22f);
  } else if (s.open) {
    fill = theme::lerp_color(v.panel_fill, a, 0.28f);
  } else {
    stroke = ui::scale_color(a, 0.85f);
  }
  const float radius = std::round(4 + 4 * factor);
  const ui::CornerRadii left{radius, 0, radius, 0};
  const ui::Painter painter = area.painter();
  painter.rect_filled(r, left, fill);
  painter.rect_stroke(r, left, ui::Stroke{1.5f, stroke});
  const float cx = (r.x0 + r.x1) / 2;
  paint_centered_glyph(painter, ImVec2(cx, r.y0 + 14), 16,
                       ui::scale_color(a, std::clamp(0.15f + 0.85f * factor, 0.0f, 1.0f)));
  if (in.running > 0 && factor > 0.35f) {
    // Fades the pill in over the rest of the unfolding: factor 0.35 gives 0, 0.675 gives 0.5 and 1
    // gives 1. The 4 points taken off the tab's width below also drop the pill while the tab is
    // narrower than 16.
    const float g = std::clamp((factor - 0.35f) / 0.65f, 0.0f, 1.0f);
    paint_count_pill(painter, ImVec2(cx, r.y1 - 14), in.running, r.width() - 4, g);
  }
  if (p.dragging || p.held) {
    ui::set_cursor(ui::Cursor::ResizeVertical);
  } else if (p.hovered) {
    ui::set_cursor(ui::Cursor::PointingHand);
  }
  if (p.hovered || p.dragging) ui::tooltip(handle_hover(p.dragging || p.held, s.open, in.running));
  if (p.dragging) {
    (void)ov::set_console_anchor_from_y(s, seam.y0, seam.y1, ImGui::GetIO().MousePos.y, in.width, in.height);
  }
  // The release that ends a drag is not a click, so moving the attach point leaves the Console
  // open or closed as it was.
  if (p.clicked) toggle_console_open(ctx, s);
}

void draw_fab(ui::Context& ctx, DockableState& s, const DockFrame& frame, const ConsoleDockInputs& in) {
  const ui::Visuals& v = ctx.visuals();
  const Rect& screen = frame.screen;
  Rect r = fab_rect(s.fab, screen, in.running);
  if (!ov::finite(r)) return;
  const float m = r.width();
  // A drag under way moves the button before it is drawn, so it stays under
  // the pointer: by this frame's movement, or centred on the pointer in a
  // frame without one.
  const ui::WidgetId key = ui::text_id(kFabId);
  // This is the flag that sense_console_press keeps, so the key and the word must match the ones
  // used there, or a drag would no longer move the button.
  const bool* was_dragging = ctx.memory().get<bool>(ui::with_word(key, "dragging"));
  // In the frame of the release the flag is still set but the mouse button is up, so the button
  // stays where the last drag frame put it, and the drop is judged from there.
  if (was_dragging != nullptr && *was_dragging && ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
    const ImGuiIO& io = ImGui::GetIO();
    const bool moved = io.MouseDelta.x != 0 || io.MouseDelta.y != 0;
    const float wx = moved ? r.x0 + io.MouseDelta.x : io.MousePos.x - m / 2;
    const float wy = moved ? r.y0 + io.MouseDelta.y : io.MousePos.y - m / 2;
    const ov::Point at = ov::clamp_fab_position(screen, wx, wy, m, m);
    if (std::isfinite(at.x) && std::isfinite(at.y) && (at.x != r.x0 || at.y != r.y0)) {
      s.fab = DockPoint{at.x, at.y};
      r = Rect{at.x, at.y, at.x + m, at.y + m};
    }
  }
  s.fab_rect = r;
  // Declared outside the block because the snap indicator is drawn after the button's area has
  // closed.
  bool near = false;
  {
    // The area is 2 points taller than the button to hold the shadow, which is drawn 1.5 points
    // lower.
    ov::DockArea area(kFabId, Rect{r.x0, r.y0, r.x1, r.y1 + 2}, {});
    const ConsolePress p = sense_console_press(ctx, key, r);
    near = p.dragging && ov::near_agent_seam(r, frame.seam);
    if (p.dragging || p.held) {
      ui::set_cursor(ui::Cursor::Grabbing);
    } else if (p.hovered) {
      ui::set_cursor(ui::Cursor::PointingHand);
    }
    if (p.drag_ended) {
      // The near flag is already false in this frame, since it needs a drag under way, so the seam
      // is tested again.
      if (ov::near_agent_seam(r, frame.seam)) {
        s.anchor_ratio = ov::anchor_from_y(frame.seam.y0, frame.seam.y1, (r.y0 + r.y1) / 2, kConsoleAnchorFallback);
        // Docking opens the panel even if the popper was closed. The anchor above comes from the
        // button's middle, so the panel attaches at the height of the drop.
        if (!s.attached) {
          s.attached = true;
          s.open = true;
          s.changed = true;
        }
        ov::request_console_geometry_save(s, in.width, in.height);
        ctx.request_repaint("console docked");
      } else if (s.fab) {
        // The place has changed in the state all through the drag, but it is queued for saving
        // only once, at the drop.
        s.pending_fab_save = s.fab;
      }
    }
    if (p.clicked) toggle_console_open(ctx, s);
    const ui::Color32 a = ov::accent(v);
    ui::Color32 fill = v.panel_fill;
    ui::Stroke stroke{1.5f, a};
    if (near) {
      fill = theme::lerp_color(v.panel_fill, a, 0.38f);
      stroke.width = 2;
    } else if (p.dragging || p.held || p.hovered) {
      fill = theme::lerp_color(v.panel_fill, a, 0.22f);
    } else if (s.open) {
      fill = theme::lerp_color(v.panel_fill, a, 0.12f);
    } else {
      stroke.color = ui::scale_color(a, 0.85f);
    }
    const ui::Painter painter = area.painter();
    painter.rect_filled(Rect{r.x0, r.y0 + 1.5f, r.x1, r.y1 + 1.5f}, ui::CornerRadii::same(16),
                        ui::Color32::rgba(0, 0, 0, 35));
    painter.rect_filled(r, ui::CornerRadii::same(16), fill);
    painter.rect_stroke(r, ui::CornerRadii::same(16), stroke);
    const float cx = (r.x0 + r.x1) / 2;
    if (in.running > 0) {
      paint_centered_glyph(painter, ImVec2(cx, r.y0 + 16), 18, a);
      // The huge limit lets the pill grow as wide as its number needs; the tab, by contrast,
      // passes its own width.
      paint_count_pill(painter, ImVec2(cx, r.y1 - 12), in.running, 1e9f, 1.0f);
    } else {
      paint_centered_glyph(painter, ImVec2(cx, (r.y0 + r.y1) / 2), 18, a);
    }
    if (p.hovered || p.dragging) {
      const auto [first, second] = fab_hover(p.dragging, near, s.open, in.running);
      ui::tooltip(second.empty() ? first : first + "\n" + second);
    }
  }
  if (near) ov::draw_seam_snap_indicator(ctx, frame.seam, (r.y0 + r.y1) / 2);
}

}  // namespace

// Both draw steps call this before they look at the attached flag, so a request already decides
// the form drawn in the same frame.
void apply_request(DockableState& s, const ConsoleDockInputs& in) {
  if (ov::apply_dock_request(s, kConsoleAnchorFallback)) ov::request_console_geometry_save(s, in.width, in.height);
}

// Settles the full size first and then scales it by e. With a seam at x 1000 from y 100 to 600, a
// screen starting at 0, width 420 and height 0, the full size is 420 x 250. At e = 1 the panel
// spans x 542 to 962; at e = 0 it is 48 wide and 137.5 tall, from x 914. The right edge stays 38
// points left of the seam unless the screen's edge pushes the panel over.
AttachedPlace attached_place(const Rect& seam, const Rect& screen, float width, float height, float ratio, float e) {
  AttachedPlace out;
  const float r = console_ratio(ratio);
  out.anchor_y = seam.y0 + r * seam.height();
  const float hs = std::max(seam.height(), 160.0f);
  out.max_height = hs;
  // A set height is held between 140 and the tallest allowed. Zero, a negative or a non-finite
  // height means automatic: half the seam but at least 160, so a seam 200 tall gives 160.
  const float h = height > 0 && std::isfinite(height) ? std::min(hs, std::max(140.0f, height))
                                                       : std::min(hs, std::max(160.0f, hs / 2));
  const float w0 = kept_width(width);
  out.wanted_width = w0;
  // The 46 is the gap of 38 to the seam plus the margin of 8 at the screen's left edge, both used
  // for x below, so a panel that fits this room does not meet that margin.
  const float room = std::max(std::max(seam.x0 - screen.x0, 0.0f) - 46, 0.0f);
  // With no room left the width falls to 48 and not to zero or below.
  const float w = room > 0 ? std::min(w0, room) : std::max(std::min(w0, 48.0f), 1.0f);
  const float shown_h = std::max((0.55f + 0.45f * e) * h, 80.0f);
  const float shown_w = std::max(e * w, std::min(w, 48.0f));
  const float x = std::max(seam.x0 - shown_w - 38, screen.x0 + 8);
  const float y = ov::dock_top_from_anchor(seam.y0, seam.y1, r, shown_h);
  out.panel = Rect{x, y, x + shown_w, y + shown_h};
  // Holds the notch 16 points off the panel's ends, clear of the rounded corners, even when the
  // anchor lies closer to an end or beyond it.
  out.notch_y = ov::clamp_safe(out.anchor_y, y + 16, y + shown_h - 16);
  return out;
}

Rect handle_rect(const Rect& seam, float ratio, float width, std::size_t running) {
  const float h = running > 0 ? 64.0f : 40.0f;
  const ov::Point at = ov::clamp_handle_on_seam(seam, seam.y0 + console_ratio(ratio) * seam.height(), width, h);
  return Rect{at.x, at.y, at.x + width, at.y + h};
}

Rect fab_rect(const std::optional<DockPoint>& kept, const Rect& screen, std::size_t running) {
  const float m = running > 0 ? 56.0f : 48.0f;
  // Kept and default places go through the same clamp, so a place kept from a larger window comes
  // back inside. In a 1000 x 800 window without tasks the default is 936, 718. The kept point is
  // the top-left corner, so the button grows right and down when tasks start, unless the clamp
  // moves it.
  const float x = kept ? kept->first : screen.x1 - m - 16;
  const float y = kept ? kept->second : screen.y1 - m - 34;
  const ov::Point at = ov::clamp_fab_position(screen, x, y, m, m);
  return Rect{at.x, at.y, at.x + m, at.y + m};
}

// Unset sizes are shares of the window: 1000 x 800 gives 550 x 304. Set sizes are capped by the
// window instead, so there a height of 1000 becomes 680. A width that is not a number fails the
// test above zero and counts as unset.
std::pair<float, float> popper_size(const Rect& screen, float width, float height) {
  const float sw = screen.width(), sh = screen.height();
  const float w = width > 0 ? std::min(kept_width(width), std::max(0.9f * sw, 360.0f))
                            : ov::clamp_safe(0.55f * sw, 360, 900);
  const float h = height > 0 && std::isfinite(height) ? std::min(std::max(0.85f * sh, 200.0f), std::max(160.0f, height))
                                                       : ov::clamp_safe(0.38f * sh, 200, 520);
  return {w, h};
}

PopperPlace popper_place(const Rect& fab, const Rect& screen, float width, float height, float e) {
  PopperPlace out;
  const auto [w, h] = popper_size(screen, width, height);
  // The side is chosen for the full size and not the animated one, so the current e has no part in
  // the choice.
  const ov::PopperSide side = ov::choose_popper_side(fab, screen, w, h);
  out.side = static_cast<int>(side);
  const Rect target = ov::popper_rect(fab, screen, side, w, h);
  // Each edge travels in a straight line from the button's to the target's: from 500 to 200, e =
  // 0.5 gives 350.
  const float left = fab.x0 + (target.x0 - fab.x0) * e;
  const float top = fab.y0 + (target.y0 - fab.y0) * e;
  const float right = fab.x1 + (target.x1 - fab.x1) * e;
  const float bottom = fab.y1 + (target.y1 - fab.y1) * e;
  out.panel = Rect{left, top, left + std::max(right - left, 48.0f), top + std::max(bottom - top, 48.0f)};
  return out;
}

// Screen y grows downwards, so pulling the top edge up gives a negative dy and a taller panel: 300
// with dy -20 becomes 320. A limit that is not a number ends as 0, which attached_place reads as
// automatic.
float attached_height_after_drag(float current, float dy, float max_height) {
  const float h = std::min(max_height, std::max(140.0f, current - dy));
  return std::isfinite(h) && h > 0 ? h : 0.0f;
}

float attached_width_from_pointer(float seam_x, float pointer_x) { return kept_width(seam_x - pointer_x - 10); }

float popper_height_after_drag(float current, float dy, bool from_start, const Rect& screen) {
  const float hmax = ov::clamp_safe(0.85f * screen.height(), 200, 900);
  // The same movement has opposite effects at the two edges: from 300, a dy of 30 gives 330 at the
  // bottom and 270 at the top. In a window 1000 tall the result stops at 850.
  const float h = std::min(hmax, std::max(160.0f, from_start ? current - dy : current + dy));
  return std::isfinite(h) && h > 0 ? h : 0.0f;
}

float popper_width_after_drag(float current, float dx, bool from_start, const Rect& screen) {
  const float wmax = ov::clamp_safe(0.9f * screen.width(), 360, 1100);
  // kept_width already holds the value to 280..900, so the window's limit matters only below a
  // width of 1000: a window 800 wide stops the drag at 720.
  const float w = std::max(280.0f, std::min(kept_width(from_start ? current - dx : current + dx), wmax));
  return std::isfinite(w) ? w : 420.0f;
}

std::string handle_hover(bool dragged, bool open, std::size_t running) {
  if (dragged) return "Drag to move Console attach point";
  std::string first;
  if (open) {
    first = "Close Console \u00b7 Ctrl+` / Alt+T";
  } else if (running > 0) {
    first = "Open Console \u00b7 " + tasks_word(running) + " \u00b7 Ctrl+` / Alt+T";
  } else {
    first = "Open Console (attached to agent) \u00b7 Ctrl+` / Alt+T";
  }
  return first + "\nDrag to move attach point";
}

std::pair<std::string, std::string> fab_hover(bool dragged, bool near_seam, bool open, std::size_t running) {
  if (dragged) {
    return {near_seam ? "Release to dock Console on the agent seam"
                      : "Drag to place Console \u00b7 near the agent seam to re-dock",
            ""};
  }
  const std::string tasks = running > 0 ? " \u00b7 " + tasks_word(running) : "";
  if (open) {
    return {"Collapse Console" + tasks + " \u00b7 Ctrl+` / Alt+T",
            "Drag to move (popper follows) \u00b7 drag to agent seam to re-dock"};
  }
  return {"Open Console" + tasks + " \u00b7 Ctrl+` / Alt+T", "Drag to place \u00b7 drag to agent seam to re-dock"};
}

void draw_panel(ui::Context& ctx, DockableState& s, const DockFrame& frame, const ConsoleDockInputs& in,
                const ConsoleBody& body) {
  apply_request(s, in);
  if (s.attached) {
    // Without a seam there is nothing to attach to, so the panel's rectangle is cleared. The open
    // flag is left alone, and the panel returns with the seam.
    if (!frame.seam_shown()) {
      s.panel_rect.reset();
      return;
    }
    draw_attached_panel(ctx, s, frame, in, body);
  } else {
    draw_popper(ctx, s, frame, in, body);
  }
}

void draw_handle_or_fab(ui::Context& ctx, DockableState& s, const DockFrame& frame, const ConsoleDockInputs& in) {
  apply_request(s, in);
  if (s.attached) {
    // The rectangle of the form not drawn is cleared, or the click-away test would still count a
    // press at its old place as inside the Console.
    s.fab_rect.reset();
    if (!frame.seam_shown()) {
      s.handle_rect.reset();
      return;
    }
    draw_handle(ctx, s, frame, in);
  } else {
    s.handle_rect.reset();
    draw_fab(ctx, s, frame, in);
  }
}

}  // namespace vessarin::app::console_dock
