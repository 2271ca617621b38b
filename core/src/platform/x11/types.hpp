// Plain values shared by the X11 desktop primitives and their callers.
#pragma once

#include <cstdint>

namespace vessarin::platform::x11 {

// A rectangle in root-window (virtual screen) pixels.
struct ScreenRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;

  bool operator==(const ScreenRect&) const = default;
};

// An X window id (0 is no window).
using WindowId = std::uint64_t;

enum class MouseButton : std::uint8_t { Left, Right };

}  // namespace vessarin::platform::x11
