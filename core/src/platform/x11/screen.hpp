// Reading the X screen: the virtual screen (the bounding box of all RandR
// monitors), the monitor the operator works on, and pixels of any rectangle
// as RGBA (XGetImage of the root window).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/desktop_image.hpp"
#include "platform/x11/types.hpp"
#include "util/result.hpp"

namespace vessarin::platform::x11 {

// The rectangle covering every monitor. Failure: "could not read virtual
// screen dimensions" (or the no-X11 error).
Result<ScreenRect> virtual_screen_rect();

// The active RandR monitors in the server's order; the whole root window when
// the server reports none.
Result<std::vector<ScreenRect>> monitor_rects();

// The pixels of a screen rectangle, rows top to bottom, alpha 255. Parts
// outside the root window read as black. Failures: "capture region has
// non-positive size", "desktop capture (XGetImage) failed".
Result<RgbaImage> capture_screen_rect(const ScreenRect& rect);

struct FocusedMonitorCapture {
  RgbaImage image;          // shrunk to the vision budget (nearest neighbour)
  ScreenRect rect;          // the screen rectangle captured
  ScreenRect virtual_rect;  // the virtual screen at capture time
};

// The monitor showing the focused window (the one it overlaps most, else the
// nearest), or the whole virtual screen when no window has the focus; the
// app's overlays are hidden for the capture.
Result<FocusedMonitorCapture> capture_focused_monitor();

// A rectangle clamped to the virtual screen, at full resolution, with the
// overlays hidden. Failure: "region is empty after clamping to the screen".
Result<RgbaImage> capture_rect_hiding_overlays(std::int32_t x, std::int32_t y, std::int32_t width,
                                               std::int32_t height);

// The monitor a window rectangle belongs to: most overlap first, then the
// smallest distance; on equal terms the earlier monitor. Empty list: nullopt.
std::optional<ScreenRect> nearest_monitor(const std::vector<ScreenRect>& monitors, const ScreenRect& window);

}  // namespace vessarin::platform::x11
