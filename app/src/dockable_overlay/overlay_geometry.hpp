// Where the pieces of a seam dockable go: handles on the seam, docked panels,
// FABs and their poppers, the notch that joins a panel to its handle or FAB,
// the snap preview on the seam and click-away. Plain arithmetic on rectangles
// in window points, so every rule is checked without a window.
//
// Tiny windows and very short seams give inverted ranges: every clamp here
// then yields its lower bound. A coordinate that is not a number stays one,
// and the painting operations (overlay_paint.hpp) draw nothing for it.
#pragma once

#include <array>
#include <optional>
#include <utility>

#include "ui/context.hpp"

namespace vessarin::dockable_overlay {

using ui::Rect;

struct Point {
  float x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

// clamp(v, lo, hi), or lo when hi < lo.
float clamp_safe(float v, float lo, float hi);
// The cubic ease-out every dock turns an open fraction into: 1 - (1 - f)^3
// with f clamped to 0..1.
float ease_out(float f);
bool finite(const Rect& r);
bool non_empty(const Rect& r);
Rect grown(const Rect& r, float by);

// A dockable's anchor ratio as it is kept and saved: 0.05..0.95, `fallback`
// when not a number.
float usable_anchor(float ratio, float fallback);
// The ratio of pointer height `y` along the seam from `top` to `bottom`:
// clamp((y - top) / max(bottom - top, 1), 0, 1), then as usable_anchor.
float anchor_from_y(float top, float bottom, float y, float fallback);

// The width of a compact handle and its factor at animation fraction `f` of
// its hot flag: factor = ease_out(f), width = 14 + 14 x factor.
std::pair<float, float> compact_handle_size(float f);

// The top-left of a handle w x h on the seam: its tab overlaps the seam by 1
// point and stays 4 points inside the seam's ends.
Point clamp_handle_on_seam(const Rect& seam, float anchor_y, float w, float h);
// The top of a docked panel of height h whose anchor is `ratio` of the seam:
// 72 % of the panel lies above the anchor point, the panel within the seam.
float dock_top_from_anchor(float top, float bottom, float ratio, float h);
// A box w x h kept 4 points inside the screen (at the top-left bound when it
// does not fit).
Point clamp_fab_position(const Rect& screen, float x, float y, float w, float h);
// The same, `margin` points inside.
Point clamp_fab_position(const Rect& screen, float x, float y, float w, float h, float margin);

enum class PopperSide : int { Left = 0, Right = 1, Above = 2, Below = 3 };
// The side a popper w x h opens on beside `fab`: the most room among the
// sides it fits, ties to the later side; the most room when none fits.
PopperSide choose_popper_side(const Rect& fab, const Rect& screen, float w, float h);
// The popper's rectangle on `side` of `fab`, sized to fit the screen and the
// room on that side (never below 80 across it).
Rect popper_rect(const Rect& fab, const Rect& screen, PopperSide side, float w, float h);

// The shapes of the notch joining `panel` to a target on `side`: a cover
// line along the base (hiding the panel's border there), the filled triangle
// and its two slanted sides (tip to each base corner).
struct NotchShape {
  Point cover_from, cover_to;
  float cover_width = 2;
  std::array<Point, 3> triangle;  // base corner, base corner, tip
};
// None when a coordinate is not a number.
std::optional<NotchShape> notch_shape(const Rect& panel, const Rect& target, PopperSide side, float stroke_width,
                                      float depth);
// The side-0 notch on a vertical edge at x, centred at y (no clamp to an edge).
std::optional<NotchShape> notch_shape_right(float edge_x, float centre_y, float stroke_width, float depth);

// The snap preview's pieces for a dragged FAB centred at height y.
struct SnapIndicator {
  Rect glow;
  Point line_from, line_to;
  Rect ghost;  // 28 x 40, where the dockable would land
  Rect halo;   // the ghost grown by 3
};
std::optional<SnapIndicator> snap_indicator(const Rect& seam, float y);

// A press away from an open, unlocked dockable: outside its panel grown by 24
// and outside each present handle or FAB grown by 6.
bool clicked_outside_dockable(bool open, bool locked, const std::optional<Point>& press, const Rect& panel,
                              const std::optional<Rect>& handle, const std::optional<Rect>& fab);
// A dragged rectangle close enough to the seam to dock there: both non-empty,
// its centre within the seam's span (28 points beyond either end) and within
// 56 points of the seam's x.
bool near_agent_seam(const Rect& dragged, const Rect& seam);

}  // namespace vessarin::dockable_overlay
