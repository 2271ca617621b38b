/*
 * Paints the pieces shared by the dockables on the seam and keeps the small per-widget state they
 * need between frames. Nothing here owns a dockable: callers pass in geometry and colours and get
 * back what the pointer did. Animation fractions, hot flags and drag flags live in the context's
 * memory under keys derived from widget ids, so a caller must use the same id in each frame. A
 * DockArea must be alive while its content is drawn, because its constructor begins an ImGui
 * window and its destructor ends it.
 */
#include "dockable_overlay/overlay_paint.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "ui/icons.hpp"
#include "ui/layers.hpp"
#include "ui/widgets.hpp"

namespace vessarin::dockable_overlay {

namespace {

constexpr float kHeaderIconSize = 14;
constexpr float kDragThreshold = 3;  // points a press moves before it is a drag

// State of one animation: the linear fraction reached, and the frame time at which it was last
// stepped.
struct Animation {
  float value = 0;
  double at = 0;
};

ImVec2 im(const Point& p) { return ImVec2(p.x, p.y); }

// The cover line goes first, in the fill colour, and hides the panel's border where the notch
// joins it. The two strokes meet at triangle[2], the tip; the base stays unstroked so that notch
// and panel read as one shape.
void paint_notch(const ui::Painter& painter, const NotchShape& n, ui::Color32 fill, const ui::Stroke& stroke) {
  painter.line(im(n.cover_from), im(n.cover_to), ui::Stroke{n.cover_width, fill});
  ImVec2 tri[3] = {im(n.triangle[0]), im(n.triangle[1]), im(n.triangle[2])};
  // Clockwise on screen (y down) for the toolkit's smooth edge.
  const float cross = (tri[1].x - tri[0].x) * (tri[2].y - tri[0].y) - (tri[1].y - tri[0].y) * (tri[2].x - tri[0].x);
  // For (0,0), (10,0), (5,5) the cross product is 50, which is clockwise with y down, so the order
  // stays. The strokes below read the points of `n`, so a swap does not affect them.
  if (cross < 0) std::swap(tri[0], tri[1]);
  painter.convex_polygon(tri, fill);
  painter.line(im(n.triangle[2]), im(n.triangle[0]), stroke);
  painter.line(im(n.triangle[2]), im(n.triangle[1]), stroke);
}

}  // namespace

std::string with_name(std::string_view pattern, std::string_view name) {
  std::string out(pattern);
  const auto at = out.find("{}");
  // The first "{}" is replaced and no other; a pattern without one comes back unchanged.
  if (at != std::string::npos) out.replace(at, 2, name);
  return out;
}

ui::Color32 accent(const ui::Visuals& v) {
  return v.selection_stroke.color.is_transparent() ? v.selection_bg : v.selection_stroke.color;
}

ui::Color32 strong_text(const ui::Visuals& v) { return v.active.fg_stroke.color; }

float animate_towards(ui::Context& ctx, ui::WidgetId key, bool on, double seconds, bool restart) {
  const double now = ctx.time();
  Animation* a = ctx.memory().get<Animation>(key);
  if (a == nullptr) a = &ctx.memory().insert(key, Animation{0, now});
  if (restart) {
    a->value = 0;
    a->at = now;
    ctx.request_repaint("dock animation");
    return 0;
  }
  const double dt = now - a->at;
  a->at = now;
  // Time since the last call becomes a share of the duration: 0.055 s of 0.22 s moves the value by
  // 0.25. A key just inserted has dt 0 and does not move yet. A gap longer than `seconds` finishes
  // the animation in one step.
  const float step = std::isfinite(dt) && dt > 0 && seconds > 0 ? static_cast<float>(dt / seconds) : 0.0f;
  a->value = on ? std::min(1.0f, a->value + step) : std::max(0.0f, a->value - step);
  // Between its ends, or at the end it is leaving (its first frame).
  if (a->value != (on ? 1.0f : 0.0f)) ctx.request_repaint("dock animation");
  return a->value;
}

float animate_dock_transition(ui::Context& ctx, std::string_view id, bool open, bool restart) {
  return animate_towards(ctx, ui::text_id(id), open, kDockOpenSeconds, restart);
}

bool is_dock_handle_hot(ui::Context& ctx, ui::WidgetId handle) {
  const bool* hot = ctx.memory().get<bool>(ui::with_word(handle, "hot"));
  return hot != nullptr && *hot;
}

void set_dock_handle_hot(ui::Context& ctx, ui::WidgetId handle, bool hot) {
  ctx.memory().insert(ui::with_word(handle, "hot"), hot);
}

std::pair<float, float> dock_handle_width(ui::Context& ctx, ui::WidgetId handle, bool hot, bool compact) {
  if (!compact) return {kHandleWidth, 1.0f};
  // The animation has its own word beside "hot", because the flag under that key is a bool and
  // this entry is an Animation.
  const float f = animate_towards(ctx, ui::with_word(handle, "hot_anim"), hot, kHandleHotSeconds, false);
  return compact_handle_size(f);
}

std::optional<Point> pointer_press_position(const ui::Context& ctx) {
  const ui::Pointer& p = ctx.input().pointer;
  if (!p.pressed[0] || !p.position) return std::nullopt;
  return Point{(*p.position)[0], (*p.position)[1]};
}

void draw_panel_notch(const ui::Painter& painter, const Rect& panel, const Rect& target, PopperSide side,
                      ui::Color32 fill, const ui::Stroke& stroke, float depth) {
  if (!finite(panel) || !finite(target) || !std::isfinite(depth)) return;
  if (auto n = notch_shape(panel, target, side, stroke.width, depth)) paint_notch(painter, *n, fill, stroke);
}

void draw_panel_notch_right(const ui::Painter& painter, float edge_x, float centre_y, ui::Color32 fill,
                            const ui::Stroke& stroke, float depth) {
  if (auto n = notch_shape_right(edge_x, centre_y, stroke.width, depth)) paint_notch(painter, *n, fill, stroke);
}

void draw_seam_snap_indicator(ui::Context& ctx, const Rect& seam, float y) {
  const auto s = snap_indicator(seam, y);
  if (!s) return;
  const ui::Color32 a = accent(ctx.visuals());
  const Rect layer = grown(Rect{s->halo.x0, seam.y0, seam.x0 + 4, seam.y1}, 4);
  DockArea::Style style;
  // The FAB is still being dragged underneath, so this layer must not take the pointer from it.
  style.inputs = false;
  DockArea area("dockable_seam_snap_indicator_v1", layer, style);
  const ui::Painter p = area.painter();
  p.rect_filled(s->glow, ui::CornerRadii::same(3), ui::scale_color(a, 0.28f));
  p.line(im(s->line_from), im(s->line_to), ui::Stroke{1.5f, ui::scale_color(a, 0.75f)});
  p.rect_filled(s->halo, ui::CornerRadii::same(10), ui::scale_color(a, 0.18f));
  const ui::CornerRadii left{8, 0, 8, 0};
  p.rect_filled(s->ghost, left, ui::scale_color(a, 0.32f));
  p.rect_stroke(s->ghost, left, ui::Stroke{1.75f, a});
}

HeaderButtons draw_dockable_header_buttons(ui::Context& ctx, std::string_view name, bool locked, bool attached) {
  HeaderButtons out;
  const std::string id(name);
  const std::string close_hover = with_name("Close {}", name);
  out.close =
      ui::icon_button(ctx, id + "_dock_close", ui::code_point(ui::Icon::X), kHeaderIconSize, close_hover).clicked;
  // The gap of 2 here and after the lock button is counted in header_buttons_width.
  ImGui::SameLine(0, 2);
  const std::string lock_hover = locked ? with_name("Unlock \u2014 click outside {} to dismiss", name)
                                        : with_name("Lock open \u2014 keep {} expanded when clicking away", name);
  const char32_t lock_icon = locked ? ui::code_point(ui::Icon::LockSimple) : ui::code_point(ui::Icon::LockSimpleOpen);
  out.lock_toggled = ui::icon_button(ctx, id + "_dock_lock", lock_icon, kHeaderIconSize, lock_hover).clicked;
  ImGui::SameLine(0, 2);
  const std::string dock_hover =
      attached ? with_name("Undock {} into a movable FAB", name) : with_name("Dock {} to the AI agent panel", name);
  if (ui::icon_button(ctx, id + "_dock_attach",
                      attached ? ui::code_point(ui::Icon::ArrowSquareOut) : ui::code_point(ui::Icon::Sidebar),
                      kHeaderIconSize, dock_hover)
          .clicked) {
    // Reports the wanted state and changes nothing; the caller turns it into a request.
    out.attach = !attached;
  }
  return out;
}

// Three buttons of round(14 + 8) = 22 and two gaps of 2 give 70. Keep it in step with the row
// drawn above.
float header_buttons_width() { return 3 * std::round(kHeaderIconSize + 8) + 2 * 2; }

bool item_dragged() {
  // Refers to the last item submitted, so call it right after that item. ImGui compares the
  // farthest distance reached since the press, so moving back to the start does not end the drag.
  return ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left, kDragThreshold);
}

GripResponse resize_grip(ui::Context& ctx, std::string_view id, const Rect& rect, ui::Cursor cursor,
                         std::string_view hover, ui::Color32 idle, ui::Color32 active, GripEdge edge) {
  GripResponse out;
  if (!finite(rect) || !non_empty(rect)) return out;
  const ui::WidgetId dragging_key = ui::with_word(ui::text_id(id), "dragging");
  bool& was_dragging = ctx.memory().get_or_insert(dragging_key, false);
  DockArea area(id, rect, {});
  ImGui::SetCursorScreenPos(ImVec2(rect.x0, rect.y0));
  ImGui::InvisibleButton("##grip", ImVec2(rect.width(), rect.height()));
  out.hovered = ImGui::IsItemHovered();
  const bool held = ImGui::IsItemActive();
  const ImGuiIO& io = ImGui::GetIO();
  // With a threshold of 0 the held button counts as a drag from the press on, unlike item_dragged
  // with its 3 points.
  out.dragged = held && (was_dragging || ImGui::IsMouseDragging(ImGuiMouseButton_Left, 0));
  // Needs last frame's flag, so it must be computed before the flag is overwritten below.
  out.drag_ended = was_dragging && !held;
  was_dragging = out.dragged;
  if (out.dragged) {
    out.dx = io.MouseDelta.x;
    out.dy = io.MouseDelta.y;
  }
  out.pointer = Point{io.MousePos.x, io.MousePos.y};
  const bool lit = out.hovered || held;
  if (lit) ui::set_cursor(cursor);
  if (out.hovered && !held && !hover.empty()) ui::tooltip(hover);
  const ui::Stroke line{lit ? 2.0f : 1.0f, lit ? active : idle};
  const ui::Painter p = area.painter();
  switch (edge) {
    case GripEdge::Top:
      // A top grip lies above its panel, so its lower edge is the one that faces it. The inset of
      // 1 keeps the lit line, 2 wide, inside the area's clip rectangle.
      p.line(ImVec2(rect.x0, rect.y1 - 1), ImVec2(rect.x1, rect.y1 - 1), line);
      break;
    case GripEdge::Bottom:
      p.line(ImVec2(rect.x0, rect.y0 + 1), ImVec2(rect.x1, rect.y0 + 1), line);
      break;
    case GripEdge::Left:
      p.line(ImVec2(rect.x1 - 1, rect.y0), ImVec2(rect.x1 - 1, rect.y1), line);
      break;
    case GripEdge::Right:
      p.line(ImVec2(rect.x0 + 1, rect.y0), ImVec2(rect.x0 + 1, rect.y1), line);
      break;
  }
  return out;
}

DockArea::DockArea(std::string_view id, const Rect& rect, const Style& style) {
  const float w = std::max(rect.width(), 1.0f), h = std::max(rect.height(), 1.0f);
  ImGui::SetNextWindowPos(ImVec2(rect.x0, rect.y0));
  ImGui::SetNextWindowSize(ImVec2(w, h));
  // Alpha is pushed first because the constructor pops the four variables pushed after it and
  // leaves this one in force, so the content fades with the window until the destructor pops it.
  ImGui::PushStyleVar(ImGuiStyleVar_Alpha, std::clamp(style.alpha, 0.0f, 1.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(style.padding, style.padding));
  // ImGui's default minimum size is 32 by 32, which would widen a handle of 14 to 28 points.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1, 1));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, style.rounding);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, style.fill.to_float());
  const std::string name = "##dock." + std::string(id);
  ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                           ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav |
                           ImGuiWindowFlags_NoScrollWithMouse;
  if (style.fill.is_transparent()) flags |= ImGuiWindowFlags_NoBackground;
  if (!style.inputs) flags |= ImGuiWindowFlags_NoInputs;
  ImGui::Begin(name.c_str(), nullptr, flags);
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(4);
  // Done on each construction, so among areas the one constructed last lies on top; callers order
  // their areas by this.
  ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
}

DockArea::~DockArea() {
  ImGui::End();
  ImGui::PopStyleVar();
}

ui::Painter DockArea::painter() const { return ui::Painter::window(); }

}  // namespace vessarin::dockable_overlay
