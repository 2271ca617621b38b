/*
 * Implements DesktopBackend by handing each call to the matching platform::x11 function and
 * returning its result or error unchanged. The class keeps no state of its own, so locking and the
 * order of actions are left to the callers.
 */
#include <chrono>
#include <thread>

#include "desktop/desktop_backend.hpp"
#include "platform/x11/input.hpp"
#include "platform/x11/screen.hpp"
#include "platform/x11/windows.hpp"

namespace vessarin::desktop {

namespace {

namespace x11 = platform::x11;

class X11Backend final : public DesktopBackend {
 public:
  Result<ScreenRect> virtual_screen_rect() override { return x11::virtual_screen_rect(); }
  Result<FocusedMonitorCapture> capture_focused_monitor() override { return x11::capture_focused_monitor(); }
  Result<RgbaImage> capture_rect(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) override {
    // Uses the variant that hides overlays, which the interface promises for captures.
    return x11::capture_rect_hiding_overlays(x, y, width, height);
  }
  Result<std::optional<WindowId>> foreground_window() override { return x11::foreground_window(); }
  Result<std::optional<WindowId>> find_window_by_title(std::string_view needle) override {
    return x11::find_window_by_title(needle);
  }
  Result<ScreenRect> window_rect(WindowId window) override { return x11::window_rect(window); }
  Status move_window_on_top(WindowId window, std::int32_t x, std::int32_t y) override {
    return x11::move_window_on_top(window, x, y);
  }
  Status move_cursor(std::int32_t x, std::int32_t y) override { return x11::move_cursor(x, y); }
  Status mouse_click(MouseButton button) override { return x11::mouse_click(button); }
  Status send_wheel(std::int32_t ticks) override { return x11::send_wheel(ticks); }
  Status type_text(std::string_view text) override { return x11::type_text(text); }
  Status press_key_chord(std::string_view keys) override { return x11::press_key_chord(keys); }
  // Blocks the calling thread. Going through the interface lets a test backend replace the pauses,
  // such as the polling in move_overlay_off_point.
  void sleep_ms(std::uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

}  // namespace

// The caller owns the backend and must keep it alive as long as the handlers from
// register_desktop_tools, which hold just a reference.
std::unique_ptr<DesktopBackend> make_x11_desktop_backend() { return std::make_unique<X11Backend>(); }

}  // namespace vessarin::desktop
