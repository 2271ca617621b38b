/*
 * Shows a movable window built from an undecorated ImGui window, a hand-drawn strip and values
 * kept in the context's memory between frames. floating_window places the window from its stored
 * position, draws the strip and the body, and after End applies what the strip reported: closing
 * drops the position, dragging stores a new one for the next frame. A window of fixed width also
 * stores its measured height, which sizes it in the next frame. The caller owns the open flag,
 * which the strip's close button clears.
 */
#include "ui/modal_chrome.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "ui/layers.hpp"
#include "ui/painter.hpp"
#include "ui/regions.hpp"
#include "ui/text_layout.hpp"
#include "ui/visuals.hpp"

namespace vessarin::ui {

namespace {

constexpr float kStripHeight = 32;
constexpr float kCloseArea = 40;

Rect screen_rect() {
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  return Rect{vp->Pos.x, vp->Pos.y, vp->Pos.x + vp->Size.x, vp->Pos.y + vp->Size.y};
}

}  // namespace

ImVec2 clamp_dragged_position(ImVec2 pos, ImVec2 delta, const Rect& s) {
  if (!std::isfinite(delta.x) || !std::isfinite(delta.y) || !std::isfinite(pos.x) || !std::isfinite(pos.y)) return pos;
  // The limits bind the window's top-left corner. On a screen from 0 to 1000, x 850 moved by 50
  // stops at 880; on one narrower than 120 the window is pinned to the left edge.
  return ImVec2(clamp_lower_wins(pos.x + delta.x, s.x0, std::max(s.x1 - 120, s.x0)),
                clamp_lower_wins(pos.y + delta.y, s.y0, std::max(s.y1 - 60, s.y0)));
}

float fixed_floating_width(const FloatingWindowOptions& o, float screen_width) {
  const float room = std::isfinite(screen_width) && screen_width > 0 ? screen_width : o.max_width;
  const float hi = std::min(o.max_width, room);
  // Lowering the minimum to hi keeps the range from inverting. With a default of 420 and bounds of
  // 300 and 600, a screen of 360 gives 360, and one of 250 makes both bounds 250.
  const float lo = std::min(o.min_width, hi);
  return clamp_lower_wins(o.default_width, lo, hi);
}

bool modal_close_button(Context& ctx, const Rect& r) {
  const Visuals& v = ctx.visuals();
  ImGui::SetCursorScreenPos(ImVec2(r.x0, r.y0));
  const bool clicked = ImGui::InvisibleButton("modal_close_x", ImVec2(std::max(r.width(), 1.0f), std::max(r.height(), 1.0f)));
  const bool hovered = ImGui::IsItemHovered() || ImGui::IsItemFocused();
  const bool active = ImGui::IsItemActive();
  const WidgetVisuals& w = v.state(true, hovered, active);
  Painter p = Painter::window();
  if (hovered) {
    set_cursor(Cursor::PointingHand);
    tooltip("Close");
    const Rect grown{r.x0 - 1, r.y0 - 1, r.x1 + 1, r.y1 + 1};
    p.rect_filled(grown, CornerRadii::same(4), w.weak_bg_fill);
    p.rect_stroke(grown, CornerRadii::same(4), w.bg_stroke);
  }
  const float inset = 7 - w.expansion * 0.5f;
  const Stroke x{hovered ? 1.8f : 1.35f, w.fg_stroke.color};
  p.line(ImVec2(r.x0 + inset, r.y0 + inset), ImVec2(r.x1 - inset, r.y1 - inset), x);
  p.line(ImVec2(r.x1 - inset, r.y0 + inset), ImVec2(r.x0 + inset, r.y1 - inset), x);
  return clicked;
}

TitleBarResponse modal_title_bar(Context& ctx, std::string_view title, bool& open) {
  const Visuals& v = ctx.visuals();
  TitleBarResponse out;
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const float width = std::max(ImGui::GetContentRegionAvail().x, 120.0f);
  out.rect = Rect{origin.x, origin.y, origin.x + width, origin.y + kStripHeight};
  Painter p = Painter::window();
  p.rect_filled(out.rect, CornerRadii::same(6), v.open.weak_bg_fill);
  // The drag area: the strip without its right 40 points (the close button's).
  const float drag_right = std::max(out.rect.x1 - kCloseArea, out.rect.x0);
  ImGui::SetCursorScreenPos(origin);
  ImGui::InvisibleButton("modal_titlebar_drag", ImVec2(std::max(drag_right - out.rect.x0, 1.0f), kStripHeight));
  // The frame the press lands on does not move the window: its pointer delta
  // may still hold the move that brought the pointer onto the strip.
  if (ImGui::IsItemActive() && !ImGui::IsItemActivated() && ImGui::IsMouseDragging(ImGuiMouseButton_Left, 0.0f)) {
    out.dragging = true;
    out.drag_delta = ImGui::GetIO().MouseDelta;
    set_cursor(Cursor::Grabbing);
  } else if (ImGui::IsItemHovered()) {
    set_cursor(Cursor::Grab);
    tooltip("Drag to move");
  }
  // The title: one line, cut to the larger of (width - 72) and 24 points, centred.
  const TextFormat heading{18, FontFamily::proportional(), v.text_color()};
  // Centred, a title of at most width - 72 leaves 36 points at each side, clear of the close
  // button, which reaches 31 points in from the right.
  const std::string cut = cut_to_width(title, heading, std::max(width - 72, 24.0f));
  const Galley g = layout_text(cut, heading);
  paint_galley(ImGui::GetWindowDrawList(),
               ImVec2(std::floor(out.rect.x0 + (width - g.size.x) * 0.5f),
                      std::floor(out.rect.y0 + (kStripHeight - g.size.y) * 0.5f)),
               g);
  // The button spans 31 to 5 points from the right edge, inside the 40 the drag area leaves out;
  // an overlapping drag item, submitted earlier, would take the hover.
  const float cx = out.rect.x1 - 18, cy = out.rect.y0 + kStripHeight * 0.5f;
  if (modal_close_button(ctx, Rect{cx - 13, cy - 13, cx + 13, cy + 13})) {
    open = false;
    out.close_clicked = true;
  }
  p.rect_filled(Rect{out.rect.x0, out.rect.y1 - 1, out.rect.x1, out.rect.y1}, {}, v.window_stroke.color);
  // The close button moved the cursor, so it is set back to the strip's lower edge before the gap
  // above the body.
  ImGui::SetCursorScreenPos(ImVec2(origin.x, out.rect.y1));
  ImGui::Dummy(ImVec2(width, 8));
  return out;
}

Rect floating_window(Context& ctx, std::string_view id, std::string_view title, bool& open,
                     const FloatingWindowOptions& o, const std::function<void()>& body) {
  const WidgetId key = modal_pos_key(id);
  if (!open) {
    // Also reached when the caller cleared the flag itself. The height under modal_fit_height is
    // not removed here, so a reopened fixed window can start from it.
    ctx.memory().remove(key);
    return Rect{};
  }
  const Rect screen = screen_rect();
  const ImVec2 centre((screen.x0 + screen.x1) * 0.5f, (screen.y0 + screen.y1) * 0.5f);
  // Copied, so the drag step below starts from the position this frame was drawn at. A 1920 by
  // 1080 screen at the origin first gives (750, 360).
  const ImVec2 pos = ctx.memory().get_or_insert(key, ImVec2(centre.x - 210, centre.y - 180));
  ImGui::SetNextWindowPos(pos, ImGuiCond_Always);
  const float max_height = o.max_height > 0 ? o.max_height : FLT_MAX;
  const bool fixed = !o.resizable && o.max_width > 0;
  const WidgetId fit_key = with_word(text_id(id), "modal_fit_height");
  if (fixed) {
    // The width is the window's, not the content's; the height is the
    // content's as measured last frame, up to the maximum (which may exceed
    // a low screen: the toolkit's own fitting would stop at the screen).
    const float width = fixed_floating_width(o, screen.width());
    const float fit = ctx.memory().get_or_insert(fit_key, 0.0f);
    if (fit > 0) {
      ImGui::SetNextWindowSize(ImVec2(width, std::min(fit, max_height)), ImGuiCond_Always);
    } else {
      // Not measured yet: the toolkit fits it (and keeps that first frame
      // hidden while it measures).
      ImGui::SetNextWindowSize(ImVec2(width, 0), ImGuiCond_Always);
      ImGui::SetNextWindowSizeConstraints(ImVec2(width, 0), ImVec2(width, max_height));
    }
  } else {
    ImGui::SetNextWindowSize(ImVec2(std::max(o.default_width, o.min_width), 0), ImGuiCond_Appearing);
    ImGui::SetNextWindowSizeConstraints(ImVec2(o.min_width, 0), ImVec2(FLT_MAX, max_height));
  }
  const Visuals& v = ctx.visuals();
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, v.window_rounding);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, v.window_fill.to_float());
  // ImGui hashes the whole name, title included, so a changed title makes a new window to it,
  // while the memory keys depend on the id alone.
  const std::string name = std::string(title) + "##" + std::string(id);
  bool still = true;
  // Automatic resizing is left out for a resizable window and for a fixed one whose height is
  // stored, since the size then comes from the user or from that height.
  ImGui::Begin(name.c_str(), &still,
               ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoSavedSettings | (o.resizable ? ImGuiWindowFlags_None : ImGuiWindowFlags_NoResize) |
                   (o.resizable || (fixed && ctx.memory().get_or_insert(fit_key, 0.0f) > 0)
                        ? ImGuiWindowFlags_None
                        : ImGuiWindowFlags_AlwaysAutoResize));
  ImGui::PopStyleColor();
  ImGui::PopStyleVar();
  // Above the regions, whichever of them took the focus last: a click into
  // the agent panel would otherwise raise the panel over the window. Windows
  // shown later in the frame (modals) still lie above it.
  ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
  const TitleBarResponse bar = modal_title_bar(ctx, title, open);
  if (body) body();
  if (fixed) {
    const ImGuiWindow* w = ImGui::GetCurrentWindow();
    // Both cursor values move with scrolling, so their difference is the full content height even
    // when the window is cut to max_height. Content from 20 to 340 with a vertical padding of 8
    // gives 336.
    const float content = w->DC.CursorMaxPos.y - w->DC.CursorStartPos.y + w->WindowPadding.y * 2;
    // Relies on the entry made before Begin, so the body must not remove it.
    float& fit = *ctx.memory().get<float>(fit_key);
    // The half point of tolerance keeps tiny rounding changes from asking for frames without end.
    if (std::isfinite(content) && std::fabs(content - fit) > 0.5f) {
      fit = content;
      ctx.request_repaint("floating window measured");
    }
  }
  const Rect r{ImGui::GetWindowPos().x, ImGui::GetWindowPos().y, ImGui::GetWindowPos().x + ImGui::GetWindowSize().x,
               ImGui::GetWindowPos().y + ImGui::GetWindowSize().y};
  ImGui::End();
  if (!still) open = false;
  if (!open) {
    ctx.memory().remove(key);
    return r;
  }
  if (bar.dragging && (bar.drag_delta.x != 0 || bar.drag_delta.y != 0)) {
    // Clamped at each step, so movement past the limit is dropped and the window turns back as
    // soon as the pointer does. The returned rectangle is still the one drawn this frame.
    ctx.memory().insert(key, clamp_dragged_position(pos, bar.drag_delta, screen));
    ctx.request_repaint("floating window moved");
  }
  return r;
}

}  // namespace vessarin::ui
