/*
 * Draws a dockable in its two forms, a handle on the seam when attached and a free FAB when not,
 * together with the panel that opens from either. One entry point draws the panel and the other
 * the handle or FAB; they communicate through DockableState, whose open flag and stored rectangles
 * each reads from the other. The place functions between them compute rectangles from state, look
 * and frame without changing anything. Saves and attach requests are queued in the state rather
 * than carried out on the spot, and most visible changes therefore appear a frame later.
 */
#include "dockable_overlay/seam_dockable.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "dockable_overlay/dock_rules.hpp"
#include "dockable_overlay/overlay_geometry.hpp"
#include "dockable_overlay/overlay_paint.hpp"
#include "theme/theme_visuals.hpp"
#include "ui/fonts.hpp"
#include "ui/layers.hpp"
#include "ui/widgets.hpp"

namespace vessarin::dockable_overlay {

namespace {

using app::DockableState;
using app::DockFrame;

constexpr float kNotchDepth = 12;
constexpr float kLabelSize = 14;

// A press on the item just drawn: a click when released without moving, a
// drag once it moved; the drag is remembered under `key` until the release.
struct Press {
  bool hovered = false;
  bool held = false;
  bool dragging = false;
  bool clicked = false;
  // True for the single frame in which a dragged item is let go; this is when callers save.
  bool drag_ended = false;
};

// Works from the flag stored last frame and overwrites it at the end. A press that moves 4 points
// sets the flag; on release the item is no longer held, so drag_ended is true and clicked is false
// even if the pointer is still on the item. draw_fab reads the same "dragging" entry, so the word
// must match there.
Press sense_press(ui::Context& ctx, ui::WidgetId key, const Rect& r) {
  Press p;
  bool& was_dragging = ctx.memory().get_or_insert(ui::with_word(key, "dragging"), false);
  ImGui::SetCursorScreenPos(ImVec2(r.x0, r.y0));
  const ImVec2 size(std::max(r.width(), 1.0f), std::max(r.height(), 1.0f));
  const bool released_on = ImGui::InvisibleButton("##press", size);
  p.hovered = ImGui::IsItemHovered();
  p.held = ImGui::IsItemActive();
  p.dragging = p.held && (was_dragging || item_dragged());
  p.drag_ended = was_dragging && !p.held;
  p.clicked = released_on && !was_dragging;
  was_dragging = p.dragging;
  return p;
}

void paint_label(const ui::Painter& painter, const Rect& r, const std::string& text, ui::Color32 color) {
  ImFont* font = ui::proportional_font(kLabelSize);
  const ImVec2 size = font->CalcTextSizeA(kLabelSize, FLT_MAX, 0, text.c_str());
  // Centred and rounded to whole points: a text 9 wide in a box from 0 to 28 starts at 10 instead
  // of 9.5.
  painter.list()->AddText(font, kLabelSize,
                          ImVec2(std::round((r.x0 + r.x1 - size.x) / 2), std::round((r.y0 + r.y1 - size.y) / 2)),
                          color.packed(), text.c_str());
}

// The anchor as the look keeps it: within its range, its default when not a
// number.
float look_anchor(const SeamDockableLook& look, float ratio) {
  if (!std::isfinite(ratio)) return look.default_anchor;
  // std::clamp requires its lower bound not to exceed the upper one; a range with `most` below
  // `least` collapses to `least`.
  return std::clamp(ratio, look.anchor_range.least, std::max(look.anchor_range.least, look.anchor_range.most));
}

// The look's anchor for the pointer's height `y` on the seam.
float look_anchor_from_y(const SeamDockableLook& look, const Rect& seam, float y) {
  // On a seam from 100 to 500, y = 300 gives 0.5. The floor of 1 avoids dividing by zero on an
  // empty seam.
  const float ratio = (y - seam.y0) / std::max(seam.height(), 1.0f);
  // A ratio that is not finite is passed on unclamped so that look_anchor replaces it with the
  // default.
  return look_anchor(look, std::isfinite(ratio) ? std::clamp(ratio, 0.0f, 1.0f) : ratio);
}

float anchor_y_of(const DockableState& s, const SeamDockableLook& look, const Rect& seam) {
  return seam.y0 + look_anchor(look, s.anchor_ratio) * seam.height();
}

// The anchor follows the pointer, within the look's range; under the
// Console's rule its geometry is queued for saving in every frame that moves
// it.
void move_anchor(DockableState& s, const SeamDockableLook& look, const Rect& seam, float y) {
  if (look.save_rule == SeamDockableLook::SaveRule::ConsoleGeometry) {
    (void)set_console_anchor_from_y(s, seam.y0, seam.y1, y, look.console_width, look.console_height);
  } else {
    (void)set_anchor_ratio(s, look_anchor_from_y(look, seam, y));
  }
}

// Called when a drag ends. For looks without the Console's rule, move_anchor only changes the
// ratio, so this is what queues the new place, once per drag.
void save_place(DockableState& s, const SeamDockableLook& look) {
  if (look.save_rule == SeamDockableLook::SaveRule::ConsoleGeometry) {
    request_console_geometry_save(s, look.console_width, look.console_height);
  } else {
    s.pending_save = app::PendingDockSave{s.attached, look_anchor(look, s.anchor_ratio),
                                          std::nullopt, std::nullopt};
  }
}

// The panel is drawn before the handle: the next frame shows the change.
void toggle_open(ui::Context& ctx, DockableState& s) {
  s.open = !s.open;
  if (s.open) s.changed = true;
  ctx.request_repaint("dockable toggled");
}

void draw_handle(ui::Context& ctx, DockableState& s, const SeamDockableLook& look, const DockFrame& frame) {
  const ui::Visuals& v = ctx.visuals();
  const Rect& seam = frame.seam;
  // The hot flag and its animation hang on this derived key, apart from the drag flag that
  // sense_press keeps under the plain handle id.
  const ui::WidgetId hot_key = ui::with_word(ui::text_id(look.handle_id), "expand");
  // The width must be known before the press can be sensed on the rectangle, so it uses the hot
  // flag of the last frame. An open dockable shows the full handle and leaves the animation alone.
  const auto [width, factor] = s.open ? std::pair<float, float>{kHandleWidth, 1.0f}
                                      : dock_handle_width(ctx, hot_key, is_dock_handle_hot(ctx, hot_key),
                                                          frame.compact_tabs);
  const float anchor_y = anchor_y_of(s, look, seam);
  const Point at = clamp_handle_on_seam(seam, anchor_y, width, kHandleHeight);
  const Rect r{at.x, at.y, at.x + width, at.y + kHandleHeight};
  if (!finite(r)) return;
  // Kept for draw_seam_panel, which needs it for clicks outside the panel and as the starting
  // point when undocking.
  s.handle_rect = r;
  DockArea area(look.handle_id, r, {});
  const Press p = sense_press(ctx, ui::text_id(look.handle_id), r);
  const bool lit = p.hovered || p.held;
  // Being held counts as hot, so a compact handle does not shrink when a drag carries the pointer
  // off it.
  set_dock_handle_hot(ctx, hot_key, lit);
  if (p.dragging) {
    ui::set_cursor(ui::Cursor::ResizeVertical);
    // The rectangle for this frame is already fixed, so the handle reaches the new anchor in the
    // next one.
    move_anchor(s, look, seam, ImGui::GetIO().MousePos.y);
  } else if (p.hovered) {
    ui::set_cursor(ui::Cursor::PointingHand);
  }
  // At most one of these two lines acts in a frame: the end of a drag needs the stored drag flag
  // set, a click needs it clear.
  if (p.drag_ended) save_place(s, look);
  if (p.clicked) toggle_open(ctx, s);
  const ui::Color32 a = accent(v);
  const ui::Color32 fill = lit || s.open ? theme::lerp_color(v.panel_fill, a, s.open ? 0.28f : 0.22f) : v.panel_fill;
  // The corners follow the width factor: 4 at factor 0, 6 at 0.5 and 8 at 1.
  const float radius = std::round(4 + 4 * factor);
  const ui::CornerRadii left{radius, 0, radius, 0};
  const ui::Painter painter = area.painter();
  painter.rect_filled(r, left, fill);
  painter.rect_stroke(r, left, ui::Stroke{lit || s.open ? 1.5f : 1.0f, a});
  // The letter fades with the factor as well: 0.5 gives 0.575 of the accent, 1 gives all of it.
  paint_label(painter, r, look.handle_text, ui::scale_color(a, std::clamp(0.15f + 0.85f * factor, 0.0f, 1.0f)));
  if (p.hovered && !p.held) {
    const char* text = s.open ? "Close {}\nDrag to move attach point" : "Open {}\nDrag to move attach point";
    ui::tooltip(with_name(text, look.handle_hover_name.empty() ? look.name : look.handle_hover_name));
  }
}

void draw_fab(ui::Context& ctx, DockableState& s, const SeamDockableLook& look, const DockFrame& frame) {
  const ui::Visuals& v = ctx.visuals();
  const SeamGeometry& g = look.geometry;
  Rect r = seam_fab_rect(s, frame.screen, g);
  if (!finite(r)) return;
  // A drag under way moves the FAB by this frame's pointer movement before
  // it is drawn, so it stays under the pointer.
  const ui::WidgetId key = ui::text_id(look.fab_id);
  // Written by sense_press in an earlier frame, so the movement that first crossed the drag
  // threshold is not added to the position.
  const bool* dragging = ctx.memory().get<bool>(ui::with_word(key, "dragging"));
  if (dragging != nullptr && *dragging && ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
    const ImVec2 d = ImGui::GetIO().MouseDelta;
    const Point moved = clamp_fab_position(frame.screen, r.x0 + d.x, r.y0 + d.y, g.fab_width, g.fab_height, g.fab_margin);
    // The position is stored only when it really changes. Until then an unset `fab` stays unset,
    // and the FAB keeps its default distance from the screen's corner.
    if (std::isfinite(moved.x) && std::isfinite(moved.y) && (moved.x != r.x0 || moved.y != r.y0)) {
      s.fab = app::DockPoint{moved.x, moved.y};
      // The press below is sensed on this rectangle and the FAB is painted in it, so it must move
      // together with the stored position.
      r = Rect{moved.x, moved.y, moved.x + g.fab_width, moved.y + g.fab_height};
    }
  }
  bool near = false;
  {
    DockArea area(look.fab_id, r, {});
    const Press p = sense_press(ctx, key, r);
    if (p.dragging) {
      near = near_agent_seam(r, frame.seam);
      ui::set_cursor(ui::Cursor::Grabbing);
    } else if (p.hovered) {
      ui::set_cursor(ui::Cursor::PointingHand);
    }
    s.fab_rect = r;
    if (p.drag_ended) {
      if (near_agent_seam(r, frame.seam)) {
        // Docks at the height of the FAB's centre: on a seam from 100 to 500, a FAB from 280 to
        // 320 gives 0.5, then limited to the look's range. `attached` is not touched here; the
        // request is applied later.
        s.anchor_ratio = look_anchor_from_y(look, frame.seam, (r.y0 + r.y1) / 2);
        s.request = app::DockRequest::Attach;
        s.changed = true;
        ctx.request_repaint("dockable docked");
      } else if (s.fab) {
        // Reached when the drag ends away from the seam. A FAB that docks queues no position.
        s.pending_fab_save = s.fab;
      }
    }
    if (p.clicked) toggle_open(ctx, s);
    const ui::Color32 a = accent(v);
    ui::Color32 fill = near ? theme::lerp_color(v.panel_fill, a, 0.38f)
                            : (p.hovered || p.dragging || s.open ? v.selection_bg : v.faint_bg);
    fill = ui::scale_color(fill, 0.92f);
    const ui::Painter painter = area.painter();
    painter.rect_filled(r, ui::CornerRadii::same(7), fill);
    painter.rect_stroke(r, ui::CornerRadii::same(7), ui::Stroke{near ? 2.0f : 1.0f, a});
    paint_label(painter, r, look.fab_text, strong_text(v));
    if (p.hovered || p.dragging) {
      const char* text = p.dragging ? (near ? "Release to dock {} on the agent seam"
                                            : "Drag {} \u00b7 near the agent seam to re-dock")
                                    : (s.open ? "Drag {}; click to hide \u00b7 drag to agent seam to re-dock"
                                              : "Open {} \u00b7 drag to agent seam to re-dock");
      ui::tooltip(with_name(text, look.name));
    }
  }
  if (near) draw_seam_snap_indicator(ctx, frame.seam, (r.y0 + r.y1) / 2);
}

using PanelPlace = SeamPanelPlace;

// One row while the panel opens: a turning arc and the label at 14 points.
void draw_opening_spinner(ui::Context& ctx, ui::Color32 color, const std::string& label) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  constexpr float kSpin = 14;
  // Turns at 6 radians per second, a little over a second per turn. The remainder is taken in
  // double, so the angle stays precise when narrowed to float after a long run.
  const float turn = static_cast<float>(std::fmod(ctx.time() * 6.0, 6.283185307179586));
  ImDrawList* list = ImGui::GetWindowDrawList();
  list->PathArcTo(ImVec2(at.x + kSpin / 2, at.y + kSpin / 2), kSpin / 2 - 1.5f, turn, turn + 4.2f, 16);
  list->PathStroke(color.packed(), ImDrawFlags_None, 2.0f);
  // Painting into the draw list does not move ImGui's cursor, so the arc's square is reserved here
  // for the label to follow it.
  ImGui::Dummy(ImVec2(kSpin, kSpin));
  ImGui::SameLine();
  ImGui::PushFont(ui::proportional_font(kLabelSize));
  ImGui::PushStyleColor(ImGuiCol_Text, color.to_float());
  ImGui::TextUnformatted(label.c_str());
  ImGui::PopStyleColor();
  ImGui::PopFont();
  // Without a new frame the arc would stand still.
  ctx.request_repaint("dockable opening");
}

// With default buttons this does nothing, which is the case in frames where the header was not
// drawn.
void apply_header(ui::Context& ctx, DockableState& s, const SeamDockableLook& look, const HeaderButtons& b, const PanelPlace& place,
                  const DockFrame& frame) {
  if (b.close) s.open = false;
  if (b.lock_toggled) s.locked = !s.locked;
  if (b.attach) {
    s.request = *b.attach ? app::DockRequest::Attach : app::DockRequest::Float;
    // A position left from earlier floating is reused; one is derived from the docked place only
    // when there is none.
    if (!*b.attach && !s.fab) {
      // The handle as drawn (the docked place's target when none was).
      SeamPanelPlace from = place;
      if (s.handle_rect) from.target = *s.handle_rect;
      s.fab = seam_undock_position(look, from, frame.screen);
    }
    ctx.request_repaint("dockable moved");
  }
}

// Paints nothing and only senses the pointer. The region reaches 6 points into the panel's right
// edge and 14 beyond it, 18 above and below the anchor: for an edge at 500 and an anchor at 300 it
// covers 494 to 514 by 282 to 318.
void draw_anchor_grip(ui::Context& ctx, DockableState& s, const SeamDockableLook& look, const DockFrame& frame,
                      const PanelPlace& place) {
  const Rect grip{place.rect.x1 - 6, place.anchor_y - 18, place.rect.x1 + 14, place.anchor_y + 18};
  if (!finite(grip)) return;
  DockArea area(look.anchor_grip_id, grip, {});
  const Press p = sense_press(ctx, ui::text_id(look.anchor_grip_id), grip);
  if (p.dragging) {
    ui::set_cursor(ui::Cursor::ResizeVertical);
    move_anchor(s, look, frame.seam, ImGui::GetIO().MousePos.y);
  } else if (p.hovered) {
    ui::set_cursor(ui::Cursor::PointingHand);
    ui::tooltip(with_name(look.grip_hover, look.name));
  }
  if (p.drag_ended) save_place(s, look);
}

}  // namespace

// Derives the widget and animation ids from `id`, so two dockables with different ids share no
// stored state. The short labels are cut with substr, which counts bytes: the first three
// characters of `name` should be ASCII, or a character may be split. A shorter name is used whole.
SeamDockableLook named_seam_look(const std::string& name, const std::string& id, float default_anchor) {
  SeamDockableLook l;
  l.name = name;
  l.handle_id = id + "_handle";
  l.fab_id = id + "_fab";
  l.panel_id = id + "_panel";
  l.anchor_grip_id = id + "_anchor";
  // Separate ids give the docked and the floating panel each an open fraction of its own.
  l.docked_anim_id = id + "_docked_anim";
  l.floating_anim_id = id + "_floating_anim";
  l.handle_text = name.substr(0, 1);
  l.fab_text = name.substr(0, 3);
  l.opening_text = name;
  l.default_anchor = default_anchor;
  return l;
}

Rect seam_fab_rect(const DockableState& s, const Rect& screen, const SeamGeometry& g) {
  const Point wanted = s.fab ? Point{s.fab->first, s.fab->second}
                             : Point{screen.x1 - g.fab_from_right, screen.y1 - g.fab_from_bottom};
  // Clamped on reading, and the stored position stays as it was, so a FAB pushed inward by a small
  // screen returns when the screen grows.
  const Point at = clamp_fab_position(screen, wanted.x, wanted.y, g.fab_width, g.fab_height, g.fab_margin);
  return Rect{at.x, at.y, at.x + g.fab_width, at.y + g.fab_height};
}

SeamPanelPlace seam_docked_place(const DockableState& s, const SeamDockableLook& look, const DockFrame& frame,
                                 float e) {
  const SeamGeometry& g = look.geometry;
  const Rect& seam = frame.seam;
  const Rect& screen = frame.screen;
  SeamPanelPlace out;
  out.anchor_y = anchor_y_of(s, look, seam);
  const float h0 = std::min(clamp_safe(g.docked_seam_share * seam.height(), g.docked_height_min, g.docked_height_max),
                            std::max(g.docked_screen_share * screen.height(), g.docked_screen_min));
  // Opens from 55% of the full height: with h0 = 600 it is 330 at e = 0, 465 at 0.5 and 600 at 1,
  // and never less than 80.
  const float height = std::max((0.55f + 0.45f * e) * h0, 80.0f);
  // Uses the height of this frame, so the panel is placed by its anchor throughout the opening.
  const float top = dock_top_from_anchor(seam.y0, seam.y1, look_anchor(look, s.anchor_ratio), height);
  const float w0 = std::min(clamp_safe(g.docked_width_share * screen.width(), g.docked_width_min, g.docked_width_max),
                            std::max(seam.x0 - screen.x0 - 20, g.docked_room_min));
  // Grows from 48 points, or from w0 if that is smaller: with w0 = 400 the width is 48 at e = 0
  // and 200 at 0.5.
  const float width = std::max(e * w0, std::min(w0, 48.0f));
  // The right edge rests 38 points left of the seam, 10 clear of a full-width handle, and the
  // panel grows leftwards. On a narrow screen the left margin of 8 wins and the panel shifts
  // right.
  const float left = std::max(seam.x0 - width - 38, screen.x0 + 8);
  out.rect = Rect{left, top, left + width, top + height};
  // A full-size handle box centred on the anchor, even while the drawn handle is narrower, so the
  // notch's target does not change with hovering.
  out.target = Rect{seam.x0 - kHandleWidth, out.anchor_y - kHandleHeight / 2, seam.x0, out.anchor_y + kHandleHeight / 2};
  return out;
}

SeamPanelPlace seam_floating_place(const DockableState& s, const SeamDockableLook& look, const DockFrame& frame,
                                   float e) {
  const SeamGeometry& g = look.geometry;
  const Rect& screen = frame.screen;
  SeamPanelPlace out;
  const Rect fab = seam_fab_rect(s, screen, g);
  const float a = clamp_safe(g.popper_width_share * screen.width(), g.popper_width_min, g.popper_width_max);
  const float b = clamp_safe(g.popper_height_share * screen.height(), g.popper_height_min, g.popper_height_max);
  const PopperSide side = choose_popper_side(fab, screen, a, b);
  out.side = static_cast<int>(side);
  // Limited to the screen less 16: a = 420 on a screen 300 wide becomes 284, unless the look's fit
  // minimum is larger.
  const Rect target = popper_rect(fab, screen, side, std::min(a, std::max(screen.width() - 16, g.popper_fit_min_width)),
                                  std::min(b, std::max(screen.height() - 16, g.popper_fit_min_height)));
  // The panel grows out of the FAB: each edge moves from the FAB's to the target's.
  Rect r{fab.x0 + (target.x0 - fab.x0) * e, fab.y0 + (target.y0 - fab.y0) * e, fab.x1 + (target.x1 - fab.x1) * e,
         fab.y1 + (target.y1 - fab.y1) * e};
  // Keeps both sides at 48 or more while the panel is still near the FAB's size; the extra goes
  // right and down.
  r.x1 = std::max(r.x1, r.x0 + 48);
  r.y1 = std::max(r.y1, r.y0 + 48);
  out.rect = r;
  out.target = fab;
  return out;
}

std::pair<float, float> seam_undock_position(const SeamDockableLook& look, const SeamPanelPlace& docked,
                                             const Rect& screen) {
  const SeamGeometry& g = look.geometry;
  const float from = g.undock_from_handle ? docked.target.x0 : docked.rect.x0;
  // Measured leftwards from the handle or panel edge and upwards from the anchor: an edge at 900
  // with undock_left 60 asks for x = 840, which is then clamped to the screen.
  const Point at = clamp_fab_position(screen, from - g.undock_left, docked.anchor_y - g.undock_up, g.fab_width,
                                      g.fab_height, g.fab_margin);
  return {at.x, at.y};
}

namespace {

// The docks pass applies the attach requests of every dockable but the
// Console; one drawn under the Console's rule applies its own.
void apply_own_request(DockableState& s, const SeamDockableLook& look) {
  if (look.save_rule != SeamDockableLook::SaveRule::ConsoleGeometry) return;
  if (apply_dock_request(s, look.default_anchor)) {
    request_console_geometry_save(s, look.console_width, look.console_height);
  }
}

}  // namespace

void draw_seam_handle_or_fab(ui::Context& ctx, DockableState& s, const SeamDockableLook& look, const DockFrame& frame) {
  // Both entry points begin with this, so a request raised by either is seen at the start of the
  // next one to run.
  apply_own_request(s, look);
  if (s.attached) {
    // The rectangle of the form not drawn is cleared, here and below, so that the panel's
    // click-away test does not use a stale one.
    s.fab_rect.reset();
    if (!frame.seam_shown()) {
      s.handle_rect.reset();
      return;
    }
    draw_handle(ctx, s, look, frame);
  } else {
    s.handle_rect.reset();
    draw_fab(ctx, s, look, frame);
  }
}

void draw_seam_panel(ui::Context& ctx, DockableState& s, const SeamDockableLook& look, const DockFrame& frame,
                     const SeamDockableBody& body) {
  apply_own_request(s, look);
  const bool docked = s.attached && frame.seam_shown();
  // An attached dockable whose seam is hidden shows no panel, but `open` is kept and the panel
  // comes back with the seam.
  if (s.attached && !docked) {
    s.panel_rect.reset();
    return;
  }
  // Stepped when closed too: after `open` turns false the fraction runs down, and the panel is
  // drawn shrinking until it is nearly 0.
  const float f = animate_dock_transition(ctx, docked ? look.docked_anim_id : look.floating_anim_id, s.open, false);
  if (f <= 0.001f) {
    s.panel_rect.reset();
    return;
  }
  const float e = ease_out(f);
  const PanelPlace place = docked ? seam_docked_place(s, look, frame, e) : seam_floating_place(s, look, frame, e);
  if (!finite(place.rect)) return;
  s.panel_rect = place.rect;
  const ui::Visuals& v = ctx.visuals();
  const ui::Color32 a = accent(v);
  const ui::Stroke border{1.0f, ui::scale_color(a, 0.82f)};
  HeaderButtons buttons;
  {
    DockArea::Style style;
    style.fill = v.window_fill;
    style.rounding = 8;
    style.padding = 8;
    style.alpha = std::max(e, 0.15f);
    DockArea area(look.panel_id, place.rect, style);
    const float inner_w = std::max(place.rect.width() - 16, 32.0f);
    // Up to 0.55 a label or spinner stands in for the header and body, so `body` must not count on
    // running in each frame the panel is visible, while opening or closing.
    if (e <= 0.55f && look.opening_spinner) {
      draw_opening_spinner(ctx, a, look.fab_text);
    } else if (e <= 0.55f) {
      ImGui::PushStyleColor(ImGuiCol_Text, a.to_float());
      ImGui::TextUnformatted(look.opening_text.c_str());
      ImGui::PopStyleColor();
    } else {
      ImGui::PushStyleColor(ImGuiCol_Text, strong_text(v).to_float());
      ImGui::AlignTextToFramePadding();
      ImGui::TextUnformatted(look.heading.empty() ? look.opening_text.c_str() : look.heading.c_str());
      ImGui::PopStyleColor();
      if (!look.header_note.empty()) {
        ImGui::SameLine();
        if (look.header_note_monospace) ImGui::PushFont(ui::monospace_font(ImGui::GetFontSize() - 1));
        // The note goes through "%s" so that a percent sign in it is not read as a format.
        ImGui::TextDisabled("%s", look.header_note.c_str());
        if (look.header_note_monospace) ImGui::PopFont();
      }
      // Right-aligns the buttons: a panel 400 wide has inner_w 384, so the row starts at 8 + 384 -
      // 70 = 322 and ends at 392, the right padding edge.
      ImGui::SameLine(std::max(8.0f, 8.0f + inner_w - header_buttons_width()));
      buttons = draw_dockable_header_buttons(ctx, look.name, s.locked, s.attached);
      ImGui::Separator();
      body(ctx, inner_w);
    }
    const ui::Painter painter = area.painter();
    painter.rect_stroke(place.rect, ui::CornerRadii::same(8), border);
    if (e > 0.35f) {
      // The notch stands outside the panel's rectangle, where the window's clip would cut it off.
      // Passing false replaces that clip with the screen instead of intersecting the two.
      painter.list()->PushClipRect(ImVec2(frame.screen.x0, frame.screen.y0), ImVec2(frame.screen.x1, frame.screen.y1),
                                   false);
      draw_panel_notch(painter, place.rect, place.target, static_cast<PopperSide>(place.side), v.window_fill, border,
                       kNotchDepth);
      painter.list()->PopClipRect();
    }
  }
  // Comes after the panel's block so that the grip is an area of its own in front of the panel.
  if (docked && e > 0.98f) draw_anchor_grip(ctx, s, look, frame, place);
  // Such a look ignores header clicks and clicks outside until the panel has almost settled;
  // button results from this frame are dropped.
  if (look.settle_before_input && e <= 0.98f) return;
  apply_header(ctx, s, look, buttons, place, frame);
  // The handle and FAB rectangles go in as well as the panel's: if a press on the handle closed
  // the panel here, the release would toggle it open again.
  if (look.click_away &&
      clicked_outside_dockable(s.open, s.locked, pointer_press_position(ctx), place.rect, s.handle_rect, s.fab_rect)) {
    s.open = false;
    ctx.request_repaint("dockable closed");
  }
}

}  // namespace vessarin::dockable_overlay
