// The desktop facilities the desktop-control tools use, behind one small
// interface: the X11 implementation drives the real screen, tests put a
// recording fake in its place.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/desktop_image.hpp"
#include "platform/x11/screen.hpp"
#include "platform/x11/types.hpp"
#include "util/result.hpp"

namespace vessarin::desktop {

using platform::RgbaImage;
using platform::x11::FocusedMonitorCapture;
using platform::x11::MouseButton;
using platform::x11::ScreenRect;
using platform::x11::WindowId;

class DesktopBackend {
 public:
  virtual ~DesktopBackend() = default;

  virtual Result<ScreenRect> virtual_screen_rect() = 0;
  // The focused monitor, shrunk to the vision budget, overlays hidden.
  virtual Result<FocusedMonitorCapture> capture_focused_monitor() = 0;
  // A rectangle clamped to the screen, full resolution, overlays hidden.
  virtual Result<RgbaImage> capture_rect(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) = 0;

  virtual Result<std::optional<WindowId>> foreground_window() = 0;
  virtual Result<std::optional<WindowId>> find_window_by_title(std::string_view needle) = 0;
  virtual Result<ScreenRect> window_rect(WindowId window) = 0;
  virtual Status move_window_on_top(WindowId window, std::int32_t x, std::int32_t y) = 0;

  virtual Status move_cursor(std::int32_t x, std::int32_t y) = 0;
  virtual Status mouse_click(MouseButton button) = 0;
  virtual Status send_wheel(std::int32_t ticks) = 0;
  virtual Status type_text(std::string_view text) = 0;
  virtual Status press_key_chord(std::string_view keys) = 0;

  virtual void sleep_ms(std::uint32_t ms) = 0;
};

// The X11 desktop of this process's display (stateless; safe to use from any
// thread).
std::unique_ptr<DesktopBackend> make_x11_desktop_backend();

}  // namespace vessarin::desktop
