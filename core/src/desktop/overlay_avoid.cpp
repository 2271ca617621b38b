/*
 * Moves the control overlay away from a point that is about to be used. move_overlay_off_point
 * finds the overlay, maps the image pixel to the screen, tests it with near_rect, and has
 * choose_overlay_corner pick the new place. A failed lookup ends the attempt quietly.
 */
#include "desktop/overlay_avoid.hpp"

#include <array>

#include "platform/x11/windows.hpp"

namespace vessarin::desktop {

// The far edges are exclusive: with x 100 and width 200, px from 52 to 347 counts as near.
bool near_rect(const ScreenRect& r, std::int64_t px, std::int64_t py) {
  return px >= r.x - kOverlayMargin && py >= r.y - kOverlayMargin &&
         px < static_cast<std::int64_t>(r.x) + r.width + kOverlayMargin &&
         py < static_cast<std::int64_t>(r.y) + r.height + kOverlayMargin;
}

OverlayOffset choose_overlay_corner(const ScreenRect& v, std::int32_t ow, std::int32_t oh, std::int64_t qx,
                                    std::int64_t qy) {
  // An overlay too big for the screen falls back to the near inset. Width 1920 with a 300-wide
  // overlay gives 1604; width 320 would give 4, so 16 is used.
  auto inset = [](std::int64_t far) {
    return static_cast<std::int32_t>(far < kOverlayCornerInset + 1 ? kOverlayCornerInset : far);
  };
  const std::int32_t far_x = inset(static_cast<std::int64_t>(v.width) - ow - kOverlayCornerInset);
  const std::int32_t far_y = inset(static_cast<std::int64_t>(v.height) - oh - kOverlayCornerInset);
  const std::array<OverlayOffset, 4> candidates = {OverlayOffset{kOverlayCornerInset, kOverlayCornerInset},
                                                   OverlayOffset{far_x, kOverlayCornerInset},
                                                   OverlayOffset{kOverlayCornerInset, far_y},
                                                   OverlayOffset{far_x, far_y}};
  OverlayOffset best = candidates[0];
  std::int64_t best_score = -1;
  for (const OverlayOffset& c : candidates) {
    const std::int64_t dx = ow / 2 + static_cast<std::int64_t>(c.x) - qx;
    const std::int64_t dy = oh / 2 + static_cast<std::int64_t>(c.y) - qy;
    std::int64_t score = dx * dx + dy * dy;
    // The bonus outweighs any distance under a million pixels, so a corner clear of the point
    // beats a nearer-than-margin one. On equal scores the earlier candidate stays.
    if (!near_rect(ScreenRect{c.x, c.y, ow, oh}, qx, qy)) score += 1'000'000'000'000;
    if (score > best_score) {
      best = c;
      best_score = score;
    }
  }
  return best;
}

void move_overlay_off_point(DesktopBackend& backend, const CaptureGeometry& g, std::int32_t x, std::int32_t y) {
  auto found = backend.find_window_by_title(platform::x11::kControlOverlayTitle);
  if (!found || !found->has_value()) return;
  const WindowId overlay = **found;
  auto o = backend.window_rect(overlay);
  if (!o) return;
  auto v = backend.virtual_screen_rect();
  if (!v) return;
  const ScreenPoint p = map_image_point(g, x, y);
  if (!near_rect(*o, p.x, p.y)) return;
  // Corners are offsets from the virtual screen's origin, so the point is made relative here and
  // the origin is added back below.
  const OverlayOffset c = choose_overlay_corner(*v, o->width, o->height, static_cast<std::int64_t>(p.x) - v->x,
                                                static_cast<std::int64_t>(p.y) - v->y);
  const std::int64_t target_x = static_cast<std::int64_t>(v->x) + c.x;
  const std::int64_t target_y = static_cast<std::int64_t>(v->y) + c.y;
  if (o->x == target_x && o->y == target_y) return;
  (void)backend.move_window_on_top(overlay, static_cast<std::int32_t>(target_x), static_cast<std::int32_t>(target_y));
  // Give the overlay up to 80 ms to get out of the way.
  for (int poll = 0; poll < 8; ++poll) {
    // The real position is polled, as the move's own status is ignored; after eight tries the
    // caller carries on regardless.
    backend.sleep_ms(10);
    auto now = backend.window_rect(overlay);
    if (now && !near_rect(*now, p.x, p.y)) return;
  }
}

}  // namespace vessarin::desktop
