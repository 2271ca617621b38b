/*
 * Every result depends on the arguments alone; no state is kept between calls. A popper is placed
 * in two steps, choose_popper_side and then popper_rect with the side it gave, and notch_shape
 * takes that same side to find the panel edge facing the target. Bounds that a small window or
 * seam can reverse go through clamp_safe, and the notch and snap shapes come back empty when their
 * input is not finite.
 */
#include "dockable_overlay/overlay_geometry.hpp"

#include <algorithm>
#include <cmath>

namespace vessarin::dockable_overlay {

namespace {

constexpr float kHandleInset = 4;     // a handle stays this far inside the seam's ends
constexpr float kFabInset = 4;        // a FAB stays this far inside the screen
constexpr float kPopperGap = 10;      // between a FAB and its popper
constexpr float kPopperMargin = 8;    // a popper stays this far inside the screen
constexpr float kFitBonus = 10000;    // a side the popper fits always beats one it does not
constexpr float kNotchHalfBase = 8;
constexpr float kNotchEdgeInset = 16;

Point centre(const Rect& r) { return {(r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2}; }

// Inclusive: a press on the grown rectangle's edge is still on it.
bool holds(const Rect& r, const Point& p) { return p.x >= r.x0 && p.x <= r.x1 && p.y >= r.y0 && p.y <= r.y1; }

bool finite_point(const Point& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

bool finite_shape(const NotchShape& n) {
  return finite_point(n.cover_from) && finite_point(n.cover_to) && std::isfinite(n.cover_width) &&
         std::all_of(n.triangle.begin(), n.triangle.end(), finite_point);
}

// The last gate for both notch builders: it also catches a stroke width or depth that spoiled a
// point, which the rectangle checks in notch_shape cannot see.
std::optional<NotchShape> checked(const NotchShape& n) {
  if (!finite_shape(n)) return std::nullopt;
  return n;
}

}  // namespace

float clamp_safe(float v, float lo, float hi) {
  // std::clamp is undefined when its bounds are reversed, so that case has to leave first.
  if (hi < lo) return lo;
  return std::clamp(v, lo, hi);
}

float ease_out(float f) {
  // A fraction that is not finite counts as 0, so the dock is drawn closed.
  const float c = std::isfinite(f) ? std::clamp(f, 0.0f, 1.0f) : 0.0f;
  const float rest = 1.0f - c;
  return 1.0f - rest * rest * rest;
}

bool finite(const Rect& r) {
  return std::isfinite(r.x0) && std::isfinite(r.y0) && std::isfinite(r.x1) && std::isfinite(r.y1);
}

// A size that is not a number fails the comparison and so counts as empty.
bool non_empty(const Rect& r) { return r.width() > 0 && r.height() > 0; }

Rect grown(const Rect& r, float by) { return Rect{r.x0 - by, r.y0 - by, r.x1 + by, r.y1 + by}; }

float usable_anchor(float ratio, float fallback) {
  if (!std::isfinite(ratio)) return fallback;
  return std::clamp(ratio, 0.05f, 0.95f);
}

float anchor_from_y(float top, float bottom, float y, float fallback) {
  // The divisor is at least 1, so a seam of no height cannot divide by zero. On a seam from 100 to
  // 500, y = 300 gives 0.5; y = 90 gives a negative ratio that ends as 0.05.
  const float ratio = (y - top) / std::max(bottom - top, 1.0f);
  if (!std::isfinite(ratio)) return fallback;
  return usable_anchor(std::clamp(ratio, 0.0f, 1.0f), fallback);
}

std::pair<float, float> compact_handle_size(float f) {
  // Halfway, at f = 0.5, the factor is 1 - 0.125 = 0.875 and the width 26.25.
  const float factor = ease_out(f);
  return {14.0f + 14.0f * factor, factor};
}

Point clamp_handle_on_seam(const Rect& seam, float anchor_y, float w, float h) {
  // The anchor marks the handle's middle, hence h / 2. With the seam at x = 500 and w = 28, the
  // handle spans 473 to 501.
  return {seam.x0 - w + 1.0f, clamp_safe(anchor_y - h / 2, seam.y0 + kHandleInset, seam.y1 - h - kHandleInset)};
}

float dock_top_from_anchor(float top, float bottom, float ratio, float h) {
  // With a seam from 0 to 1000 and h = 400, ratio 0.5 puts the top at 500 - 288 = 212, while 0.9
  // would give 612 and is held at 600.
  return clamp_safe(top + ratio * (bottom - top) - 0.72f * h, top, bottom - h);
}

Point clamp_fab_position(const Rect& screen, float x, float y, float w, float h) {
  return clamp_fab_position(screen, x, y, w, h, kFabInset);
}

Point clamp_fab_position(const Rect& screen, float x, float y, float w, float h, float margin) {
  const float x_lo = screen.x0 + margin, y_lo = screen.y0 + margin;
  // The upper bound is never below the lower one, so a box too large for the screen keeps its
  // top-left corner visible and runs over at the right or bottom.
  return {clamp_safe(x, x_lo, std::max(screen.x1 - w - margin, x_lo)),
          clamp_safe(y, y_lo, std::max(screen.y1 - h - margin, y_lo))};
}

PopperSide choose_popper_side(const Rect& fab, const Rect& screen, float w, float h) {
  // Indexed by the values of PopperSide, as is need; the cast at the end relies on that order. The
  // 8 taken off is the popper's screen margin, the 10 added to need its gap to the FAB.
  const float room[4] = {
      std::max(fab.x0 - screen.x0 - 8, 0.0f),
      std::max(screen.x1 - fab.x1 - 8, 0.0f),
      std::max(fab.y0 - screen.y0 - 8, 0.0f),
      std::max(screen.y1 - fab.y1 - 8, 0.0f),
  };
  const float need[4] = {w + 10, w + 10, h + 10, h + 10};
  int best = 0;
  float best_score = -INFINITY;
  for (int side = 0; side < 4; ++side) {
    // The half point of slack lets a popper that fits exactly survive rounding. With 892 points of
    // room on the left, 52 on the right and 372 above and below, a 300 x 200 popper scores 10892
    // on the left and opens there.
    float score = room[side] + (need[side] <= room[side] + 0.5f ? kFitBonus : 0.0f);
    // At equal room, left and right therefore win over above and below.
    if (side >= 2) score -= 0.01f;
    // Ties go to the later side.
    if (score >= best_score) {
      best = side;
      best_score = score;
    }
  }
  return static_cast<PopperSide>(best);
}

Rect popper_rect(const Rect& fab, const Rect& screen, PopperSide side, float w, float h) {
  const float max_w = std::max(screen.width() - 16, 120.0f);
  // The usual minimum of 200 gives way on narrow screens: at 130 points wide, max_w is 120 and so
  // is the width.
  float width = clamp_safe(w, std::min(200.0f, max_w), max_w);
  const float max_h = std::max(screen.height() - 16, 100.0f);
  float height = clamp_safe(h, std::min(140.0f, max_h), max_h);
  switch (side) {
    case PopperSide::Left:
      // The 18 is the 10 point gap plus the 8 point screen margin. Only the dimension pointing
      // away from the FAB is cut to the room there.
      width = std::min(width, std::max(fab.x0 - screen.x0 - 18, 80.0f));
      break;
    case PopperSide::Right:
      width = std::min(width, std::max(screen.x1 - fab.x1 - 18, 80.0f));
      break;
    case PopperSide::Above:
      height = std::min(height, std::max(fab.y0 - screen.y0 - 18, 80.0f));
      break;
    case PopperSide::Below:
      height = std::min(height, std::max(screen.y1 - fab.y1 - 18, 80.0f));
      break;
  }
  const Point c = centre(fab);
  float x = 0, y = 0;
  switch (side) {
    case PopperSide::Left:
      x = fab.x0 - kPopperGap - width;
      // Slightly more than half lies above the FAB's centre: at height 200 and centre 300 the top
      // is 190.
      y = c.y - 0.55f * height;
      break;
    case PopperSide::Right:
      x = fab.x1 + kPopperGap;
      y = c.y - 0.55f * height;
      break;
    case PopperSide::Above:
      x = c.x - width / 2;
      y = fab.y0 - kPopperGap - height;
      break;
    case PopperSide::Below:
      x = c.x - width / 2;
      y = fab.y1 + kPopperGap;
      break;
  }
  const float x_lo = screen.x0 + kPopperMargin, y_lo = screen.y0 + kPopperMargin;
  // Applied last, so staying on the screen takes precedence over the gap to the FAB.
  x = clamp_safe(x, x_lo, std::max(screen.x1 - width - kPopperMargin, x_lo));
  y = clamp_safe(y, y_lo, std::max(screen.y1 - height - kPopperMargin, y_lo));
  return Rect{x, y, x + width, y + height};
}

std::optional<NotchShape> notch_shape(const Rect& panel, const Rect& target, PopperSide side, float stroke_width,
                                      float depth) {
  if (!finite(panel) || !finite(target)) return std::nullopt;
  const bool vertical_edge = side == PopperSide::Left || side == PopperSide::Right;
  const Point t = centre(target);
  // The notch follows the target's centre but stays 16 points from the panel's corners; with a
  // half base of 8, at least 8 points of straight edge remain on a panel long enough for both
  // insets.
  const float c = vertical_edge ? clamp_safe(t.y, panel.y0 + kNotchEdgeInset, panel.y1 - kNotchEdgeInset)
                                : clamp_safe(t.x, panel.x0 + kNotchEdgeInset, panel.x1 - kNotchEdgeInset);
  const float b = kNotchHalfBase;
  NotchShape n;
  switch (side) {
    case PopperSide::Left: {
      // A popper left of its target points to the right, so the notch sits on the panel's right
      // edge.
      return notch_shape_right(panel.x1, c, stroke_width, depth);
    }
    case PopperSide::Right: {
      const float x = panel.x0;
      n.cover_from = {x - 0.5f, c - 7.25f};
      n.cover_to = {x - 0.5f, c + 7.25f};
      // Grows with the panel's border so that the border stays hidden: a stroke of 1 gives 4, a
      // stroke of 2 gives 5. The cases above and below keep the default of 2.
      n.cover_width = 2 * (std::max(stroke_width, 1.5f) + 0.5f);
      n.triangle = {Point{x - 0.25f, c - b}, Point{x - 0.25f, c + b}, Point{x - depth, c}};
      break;
    }
    case PopperSide::Above: {
      const float y = panel.y1;
      n.cover_from = {c - 7.25f, y - 0.5f};
      n.cover_to = {c + 7.25f, y - 0.5f};
      // The tip reaches 3 points less than on the vertical edges: a depth of 10 sticks out by 7.
      n.triangle = {Point{c - b, y - 0.75f}, Point{c + b, y - 0.75f}, Point{c, y + depth - 3}};
      break;
    }
    case PopperSide::Below: {
      const float y = panel.y0;
      n.cover_from = {c - 7.25f, y + 0.5f};
      n.cover_to = {c + 7.25f, y + 0.5f};
      n.triangle = {Point{c - b, y + 0.75f}, Point{c + b, y + 0.75f}, Point{c, y - depth + 3}};
      break;
    }
  }
  return checked(n);
}

std::optional<NotchShape> notch_shape_right(float x, float c, float stroke_width, float depth) {
  NotchShape n;
  n.cover_from = {x + 0.5f, c - 7.25f};
  n.cover_to = {x + 0.5f, c + 7.25f};
  n.cover_width = 2 * (std::max(stroke_width, 1.5f) + 0.5f);
  n.triangle = {Point{x + 0.25f, c - kNotchHalfBase}, Point{x + 0.25f, c + kNotchHalfBase}, Point{x + depth, c}};
  return checked(n);
}

std::optional<SnapIndicator> snap_indicator(const Rect& seam, float y) {
  if (!finite(seam) || !std::isfinite(y)) return std::nullopt;
  const float x = seam.x0;
  SnapIndicator s;
  s.glow = Rect{x - 2.5f, seam.y0 + 6, x + 2.5f, seam.y1 - 6};
  s.line_from = {x, seam.y0 + 6};
  s.line_to = {x, seam.y1 - 6};
  // 20 is half the ghost's height. On a seam from 0 to 600, y = 590 becomes 580, and the handle
  // clamp then moves the top from 560 to 556, clear of the seam's end.
  const float ghost_y = clamp_safe(y, seam.y0 + 20, seam.y1 - 20);
  const Point at = clamp_handle_on_seam(seam, ghost_y, 28, 40);
  s.ghost = Rect{at.x, at.y, at.x + 28, at.y + 40};
  s.halo = grown(s.ghost, 3);
  return s;
}

bool clicked_outside_dockable(bool open, bool locked, const std::optional<Point>& press, const Rect& panel,
                              const std::optional<Rect>& handle, const std::optional<Rect>& fab) {
  // No press, or one without a usable position, never counts as a click away.
  if (!open || locked || !press || !finite_point(*press)) return false;
  if (holds(grown(panel, 24), *press)) return false;
  if (handle && holds(grown(*handle, 6), *press)) return false;
  if (fab && holds(grown(*fab, 6), *press)) return false;
  return true;
}

bool near_agent_seam(const Rect& dragged, const Rect& seam) {
  if (!non_empty(dragged) || !non_empty(seam)) return false;
  const Point c = centre(dragged);
  // Measured at the centre, whatever the rectangle's size: with the seam at x = 500, a centre at
  // 556 still docks and one at 557 does not.
  return c.y >= seam.y0 - 28 && c.y <= seam.y1 + 28 && std::fabs(c.x - seam.x0) <= 56;
}

}  // namespace vessarin::dockable_overlay
