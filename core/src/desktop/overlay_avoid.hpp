// Keeps the UI's control overlay out from under the pointer: before a pointer
// action, an overlay that covers the target point (or comes within 48 px of
// it) jumps to the screen corner farthest from it.
#pragma once

#include <cstdint>

#include "desktop/control_session.hpp"
#include "desktop/desktop_backend.hpp"

namespace vessarin::desktop {

inline constexpr std::int64_t kOverlayMargin = 48;
inline constexpr std::int32_t kOverlayCornerInset = 16;

struct OverlayOffset {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const OverlayOffset&) const = default;
};

// True when p lies within the rectangle grown by 48 px on every side.
bool near_rect(const ScreenRect& r, std::int64_t px, std::int64_t py);

// The corner position (offset from the virtual screen's origin) for an
// overlay of the given size, so the point q (also relative to that origin)
// is uncovered and as far from the overlay's centre as possible.
OverlayOffset choose_overlay_corner(const ScreenRect& virtual_screen, std::int32_t overlay_width,
                                    std::int32_t overlay_height, std::int64_t qx, std::int64_t qy);

// Runs the whole rule against the desktop; never fails, it just gives up.
void move_overlay_off_point(DesktopBackend& backend, const CaptureGeometry& g, std::int32_t x, std::int32_t y);

}  // namespace vessarin::desktop
