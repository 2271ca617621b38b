// Regions of the window: top, bottom, left and right panels and the central
// area, each a toolkit window we place, known by its identity. A panel has an
// exact size, or a default size within an optional range; a resizable one has
// a drag edge on its inner side, and its size is remembered per identity for
// the life of the window (the caller may read and override it). Every panel
// draws a separator on its inner edge. Panels take their space from what the
// panels placed before them this frame left; the central area takes the rest.
//
// Sizes: an exact or default size that is 0, negative or not a number takes
// the default (of the panel, else the toolkit's); a range whose maximum is
// below its minimum yields its minimum (the lower bound wins), also over the
// space the window has left.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "ui/color.hpp"
#include "ui/context.hpp"
#include "ui/layout.hpp"

namespace vessarin::ui {

enum class PanelSide : std::uint8_t { Top, Bottom, Left, Right };

struct PanelResponse {
  Rect rect;                // the panel's rectangle this frame
  float size = 0;           // its width (left, right) or height (top, bottom)
  float available_before = 0;  // the width (left, right) or height (top, bottom) left before it
  bool shown = false;       // false for a second request of one identity in a frame
  bool resizing = false;    // the drag edge is held
  bool resize_ended = false;  // the drag edge was released this frame
  bool hovered = false;
};

// The toolkit's sizes for a panel whose own default is not usable.
inline constexpr float kDefaultSidePanelWidth = 200;
inline constexpr float kDefaultBarHeight = 24;
// The drag edge's depth inside the panel (points).
inline constexpr float kResizeEdge = 5;

class Panel {
 public:
  static Panel top(std::string id) { return Panel(PanelSide::Top, std::move(id)); }
  static Panel bottom(std::string id) { return Panel(PanelSide::Bottom, std::move(id)); }
  static Panel left(std::string id) { return Panel(PanelSide::Left, std::move(id)); }
  static Panel right(std::string id) { return Panel(PanelSide::Right, std::move(id)); }

  // Exactly this size, not resizable.
  Panel& exact_size(float size);
  Panel& default_size(float size);
  Panel& size_range(float min, float max);
  Panel& min_size(float min);
  Panel& resizable(bool on);
  Panel& fill(Color32 color);
  Panel& inner_margin(Margin margin);
  Panel& separator(bool on);

  // Places the panel and draws `content` in it.
  PanelResponse show(Context& ctx, const std::function<void()>& content) const;

  // The size the panel would take now (before it is shown), given `available`.
  float resolve_size(Context& ctx, float available) const;

 private:
  Panel(PanelSide side, std::string id) : side_(side), id_(std::move(id)) {}
  float toolkit_default() const;

  PanelSide side_;
  std::string id_;
  std::optional<float> exact_;
  float default_ = NAN;
  float min_ = 0;
  float max_ = INFINITY;
  bool resizable_ = false;
  std::optional<Color32> fill_;
  Margin margin_ = Margin::same(0);
  bool separator_ = true;
};

// The central area: what the panels left this frame.
struct CentralPanel {
  std::optional<Color32> fill;  // default: the visuals' panel fill
  Margin margin = Margin::same(8);
  Rect show(Context& ctx, const std::function<void()>& content) const;
};

// Starts this frame's regions inside `area` (default: the whole window, or
// the area set by the first call in a frame).
void begin_regions(Context& ctx, const Rect& area);
// What is left this frame for the next panel.
Rect available_rect(Context& ctx);
float available_width(Context& ctx);

// The remembered size of the panel `id`; empty before it was ever shown.
std::optional<float> remembered_size(Context& ctx, std::string_view id);
// Overrides the remembered size; it applies the next time the panel is shown.
// A size that is not a number is not stored.
void set_remembered_size(Context& ctx, std::string_view id, float size);

// Clamps `v` to [lo, hi]; with hi below lo the lower bound wins.
float clamp_lower_wins(float v, float lo, float hi);

}  // namespace vessarin::ui
