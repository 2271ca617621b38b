/*
 * Lays out docked panels by carving strips off one shared rectangle per frame, and draws each
 * strip as its own borderless ImGui window. The per-frame state holds the space left and the
 * regions already shown; it resets itself the first time it is touched in a new frame. Call order
 * therefore decides the layout: begin_regions comes before the first panel, and the central area
 * after the last. A second, longer-lived record per panel keeps its size and drag state, which the
 * next frame's layout reads back.
 */
#include "ui/regions.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "ui/ids.hpp"
#include "ui/painter.hpp"
#include "ui/visuals.hpp"

namespace vessarin::ui {

namespace {

// Layout state of one frame, kept in the context's memory and replaced when the frame number
// changes.
struct RegionFrame {
  std::uint64_t frame = 0;
  // Tells a fresh record from a real frame 0, whose number equals the default.
  bool started = false;
  Rect rest;  // what is left for the next panel
  // Doubles as the duplicate check and as the sign that layout has begun: begin_regions changes
  // the area only while this is empty.
  std::vector<std::pair<WidgetId, Rect>> shown;
};

struct PanelMemory {
  // NAN means no size stored yet, as for an exact-size panel, which keeps only its drag state
  // here.
  float size = NAN;
  bool dragging = false;
};

WidgetId regions_key() { return text_id("vessarin.regions"); }
WidgetId panel_key(std::string_view id) { return with_word(text_id(id), "panel"); }

bool usable_size(float v) { return std::isfinite(v) && v > 0; }

// Every entry point goes through here, so whichever runs first in a frame does the reset. Without
// begin_regions the space is the main viewport's work area.
RegionFrame& region_frame(Context& ctx) {
  RegionFrame& rf = ctx.memory().get_or_insert(regions_key(), RegionFrame{});
  if (!rf.started || rf.frame != ctx.frame_number()) {
    rf = RegionFrame{};
    rf.frame = ctx.frame_number();
    rf.started = true;
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    rf.rest = Rect{vp->WorkPos.x, vp->WorkPos.y, vp->WorkPos.x + vp->WorkSize.x, vp->WorkPos.y + vp->WorkSize.y};
  }
  return rf;
}

// The window has no background of its own because region_window paints the fill. Staying out of
// the focus order keeps a clicked panel from rising over floating windows.
constexpr ImGuiWindowFlags kRegionFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                          ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBackground |
                                          ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoScrollWithMouse |
                                          ImGuiWindowFlags_NoFocusOnAppearing;

// Draws `content` in a toolkit window over `r` with `fill` and `margin`.
void region_window(const std::string& name, const Rect& r, Color32 fill, const Margin& margin,
                   const std::function<void()>& content, const std::function<void()>& after) {
  ImGui::SetNextWindowPos(ImVec2(r.x0, r.y0));
  ImGui::SetNextWindowSize(ImVec2(std::max(r.width(), 1.0f), std::max(r.height(), 1.0f)));
  // These apply while Begin sets the window up and are popped right after it, so widgets in the
  // content keep the normal style. The minimum size of 1 lets a panel be narrower than ImGui's
  // usual window minimum.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1, 1));
  ImGui::Begin(name.c_str(), nullptr, kRegionFlags);
  ImGui::PopStyleVar(4);
  Painter::window().rect_filled(r, {}, fill);
  ImGui::SetCursorScreenPos(ImVec2(r.x0 + margin.left, r.y0 + margin.top));
  {
    RightEdgeScope edge(r.x1 - margin.right);
    // The group makes each new line start at the left margin instead of the window's edge.
    ImGui::BeginGroup();
    if (content) content();
    ImGui::EndGroup();
  }
  // Runs after the content and outside its margins, so what it paints lies on top and can reach
  // the panel's edges.
  if (after) after();
  ImGui::End();
}

}  // namespace

// A NaN bound counts as absent and a NaN value becomes the lower bound. With v 300, lo 200 and hi
// 150, min gives 150 and max then gives 200.
float clamp_lower_wins(float v, float lo, float hi) {
  if (std::isnan(lo)) lo = 0;
  if (std::isnan(hi)) hi = INFINITY;
  if (std::isnan(v)) v = lo;
  return std::max(lo, std::min(v, hi));
}

void begin_regions(Context& ctx, const Rect& area) {
  RegionFrame& rf = region_frame(ctx);
  if (rf.shown.empty()) rf.rest = area;
}

Rect available_rect(Context& ctx) { return region_frame(ctx).rest; }
float available_width(Context& ctx) { return std::max(0.0f, region_frame(ctx).rest.width()); }

std::optional<float> remembered_size(Context& ctx, std::string_view id) {
  const auto* m = ctx.memory().get<PanelMemory>(panel_key(id));
  // A record can exist without a size, so finding one is not enough.
  if (!m || !std::isfinite(m->size)) return std::nullopt;
  return m->size;
}

void set_remembered_size(Context& ctx, std::string_view id, float size) {
  if (!std::isfinite(size)) return;
  // Stored unclamped; resolve_size applies the range at the next show and passes over a value of 0
  // or less.
  ctx.memory().get_or_insert(panel_key(id), PanelMemory{}).size = size;
}

Panel& Panel::exact_size(float size) {
  exact_ = size;
  resizable_ = false;
  return *this;
}
Panel& Panel::default_size(float size) {
  default_ = size;
  return *this;
}
Panel& Panel::size_range(float min, float max) {
  min_ = min;
  max_ = max;
  return *this;
}
Panel& Panel::min_size(float min) {
  min_ = min;
  return *this;
}
Panel& Panel::resizable(bool on) {
  // Once an exact size is set, this cannot turn resizing back on, whatever the call order.
  resizable_ = on && !exact_;
  return *this;
}
Panel& Panel::fill(Color32 color) {
  fill_ = color;
  return *this;
}
Panel& Panel::inner_margin(Margin margin) {
  margin_ = margin;
  return *this;
}
Panel& Panel::separator(bool on) {
  separator_ = on;
  return *this;
}

float Panel::toolkit_default() const {
  return side_ == PanelSide::Left || side_ == PanelSide::Right ? kDefaultSidePanelWidth : kDefaultBarHeight;
}

// An exact size skips the range, the memory and the available space. Otherwise the remembered size
// beats the default and is then clamped: remembered 320, range 180 to 400 and 300 available give
// 300.
float Panel::resolve_size(Context& ctx, float available) const {
  const float fallback = usable_size(default_) ? default_ : toolkit_default();
  if (exact_) return usable_size(*exact_) ? *exact_ : fallback;
  float size = fallback;
  if (auto r = remembered_size(ctx, id_); r && usable_size(*r)) size = *r;
  const float lo = std::isfinite(min_) && min_ > 0 ? min_ : 0.0f;
  float hi = std::isnan(max_) ? INFINITY : max_;
  if (std::isfinite(available)) hi = std::min(hi, std::max(available, 0.0f));
  return clamp_lower_wins(size, lo, hi);
}

PanelResponse Panel::show(Context& ctx, const std::function<void()>& content) const {
  RegionFrame& rf = region_frame(ctx);
  const WidgetId key = text_id(id_);
  PanelResponse out;
  const bool horizontal = side_ == PanelSide::Left || side_ == PanelSide::Right;
  for (const auto& [id, r] : rf.shown) {
    if (id == key) {
      // Asked twice in one frame: the second request takes no space and draws nothing.
      out.rect = r;
      out.size = horizontal ? r.width() : r.height();
      return out;
    }
  }
  const Rect area = rf.rest;
  out.available_before = horizontal ? std::max(0.0f, area.width()) : std::max(0.0f, area.height());
  const float size = resolve_size(ctx, out.available_before);
  Rect r = area;
  switch (side_) {
    case PanelSide::Left:
      r.x1 = r.x0 + size;
      // The remainder stops at the area's far edge, so a panel wider than the space leaves zero
      // width, not a negative one. With an area from 0 to 150 and size 200, the panel ends at 200
      // and the rest starts at 150.
      rf.rest.x0 = std::min(r.x1, area.x1);
      break;
    case PanelSide::Right:
      r.x0 = r.x1 - size;
      rf.rest.x1 = std::max(r.x0, area.x0);
      break;
    case PanelSide::Top:
      r.y1 = r.y0 + size;
      rf.rest.y0 = std::min(r.y1, area.y1);
      break;
    case PanelSide::Bottom:
      r.y0 = r.y1 - size;
      rf.rest.y1 = std::max(r.y0, area.y0);
      break;
  }
  // Recorded before the content runs, so a nested request for the same panel is also caught as a
  // duplicate.
  rf.shown.emplace_back(key, r);
  out.rect = r;
  out.size = size;
  out.shown = true;

  const Visuals& v = ctx.visuals();
  auto& mem = ctx.memory().get_or_insert(panel_key(id_), PanelMemory{});
  // The clamped size is what gets remembered, so a panel squeezed by a small window stays at the
  // smaller size when room returns.
  if (!exact_) mem.size = size;
  const bool was_dragging = mem.dragging;
  region_window("##region." + id_, r, fill_.value_or(v.panel_fill), margin_, content, [&] {
    Painter p = Painter::window();
    if (separator_) {
      // A one-point line centred half a point inside the edge covers exactly the panel's last
      // point.
      const Stroke line{1, v.noninteractive.bg_stroke.color};
      switch (side_) {
        case PanelSide::Left:
          p.line(ImVec2(r.x1 - 0.5f, r.y0), ImVec2(r.x1 - 0.5f, r.y1), line);
          break;
        case PanelSide::Right:
          p.line(ImVec2(r.x0 + 0.5f, r.y0), ImVec2(r.x0 + 0.5f, r.y1), line);
          break;
        case PanelSide::Top:
          p.line(ImVec2(r.x0, r.y1 - 0.5f), ImVec2(r.x1, r.y1 - 0.5f), line);
          break;
        case PanelSide::Bottom:
          p.line(ImVec2(r.x0, r.y0 + 0.5f), ImVec2(r.x1, r.y0 + 0.5f), line);
          break;
      }
    }
    // The flag keeps this true while a pressed widget holds the mouse, for example during a resize
    // drag.
    out.hovered = ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) &&
                  r.contains(ImGui::GetIO().MousePos.x, ImGui::GetIO().MousePos.y);
    // Leaves only this callback; region_window still ends the window, and resizing stays false.
    if (!resizable_) return;
    Rect edge;
    switch (side_) {
      case PanelSide::Left:
        edge = Rect{r.x1 - kResizeEdge, r.y0, r.x1, r.y1};
        break;
      case PanelSide::Right:
        edge = Rect{r.x0, r.y0, r.x0 + kResizeEdge, r.y1};
        break;
      case PanelSide::Top:
        edge = Rect{r.x0, r.y1 - kResizeEdge, r.x1, r.y1};
        break;
      case PanelSide::Bottom:
        edge = Rect{r.x0, r.y0, r.x1, r.y0 + kResizeEdge};
        break;
    }
    ImGui::PushClipRect(ImVec2(r.x0, r.y0), ImVec2(r.x1, r.y1), false);
    ImGui::SetCursorScreenPos(ImVec2(edge.x0, edge.y0));
    // The fixed label is enough because ImGui seeds item ids with the window, and each panel has
    // its own. InvisibleButton asserts on a zero size, hence the minimum of 1.
    ImGui::InvisibleButton("##resize", ImVec2(std::max(edge.width(), 1.0f), std::max(edge.height(), 1.0f)));
    const bool hovered = ImGui::IsItemHovered();
    // Stays true while the button is held, even when the pointer leaves the thin strip, so a fast
    // drag is not lost.
    const bool active = ImGui::IsItemActive();
    ImGui::PopClipRect();
    if (hovered || active) set_cursor(horizontal ? Cursor::ResizeHorizontal : Cursor::ResizeVertical);
    if (hovered || active) {
      p.line(horizontal ? ImVec2(side_ == PanelSide::Left ? r.x1 - 1 : r.x0 + 1, r.y0)
                        : ImVec2(r.x0, side_ == PanelSide::Top ? r.y1 - 1 : r.y0 + 1),
             horizontal ? ImVec2(side_ == PanelSide::Left ? r.x1 - 1 : r.x0 + 1, r.y1)
                        : ImVec2(r.x1, side_ == PanelSide::Top ? r.y1 - 1 : r.y0 + 1),
             Stroke{2, active ? v.active.bg_stroke.color : v.hovered.bg_stroke.color});
    }
    out.resizing = active;
    if (active) {
      const ImVec2 m = ImGui::GetIO().MousePos;
      // The new size is the distance from the fixed outer side to the pointer: a right panel
      // ending at 1200 with the pointer at 950 wants 250.
      float wanted = size;
      switch (side_) {
        case PanelSide::Left:
          wanted = m.x - r.x0;
          break;
        case PanelSide::Right:
          wanted = r.x1 - m.x;
          break;
        case PanelSide::Top:
          wanted = m.y - r.y0;
          break;
        case PanelSide::Bottom:
          wanted = r.y1 - m.y;
          break;
      }
      if (std::isfinite(wanted)) {
        // Same bounds as resolve_size, so the next layout does not undo the drag. The limit is the
        // space before this panel took its share, which includes its own current size.
        const float lo = std::isfinite(min_) && min_ > 0 ? min_ : 0.0f;
        float hi = std::isnan(max_) ? INFINITY : max_;
        hi = std::min(hi, out.available_before);
        const float next = clamp_lower_wins(wanted, lo, hi);
        if (next != mem.size) {
          mem.size = next;
          // This frame's rectangles are already placed, so the new size shows only in another
          // frame.
          ctx.request_repaint("panel resized");
        }
      }
    }
  });
  // Compares with the state saved by the previous show, so it is true for a single show after the
  // release.
  out.resize_ended = was_dragging && !out.resizing;
  // `mem` may have moved if content stored values; find it again.
  ctx.memory().get_or_insert(panel_key(id_), PanelMemory{}).dragging = out.resizing;
  return out;
}

Rect CentralPanel::show(Context& ctx, const std::function<void()>& content) const {
  RegionFrame& rf = region_frame(ctx);
  const Rect r = rf.rest;
  const WidgetId key = text_id("vessarin.central");
  for (const auto& [id, shown] : rf.shown) {
    if (id == key) return shown;
  }
  // Recorded even when no space is left, so a repeat call returns the same rectangle. In that case
  // the content does not run at all.
  rf.shown.emplace_back(key, r);
  if (r.width() <= 0 || r.height() <= 0) return r;
  region_window("##region.central", r, fill.value_or(ctx.visuals().panel_fill), margin, content, {});
  return r;
}

}  // namespace vessarin::ui
