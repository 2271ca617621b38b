// A recording stand-in for the X11 desktop, for tests of the desktop tools'
// rules without an X server.
#pragma once

#include <algorithm>
#include <cctype>
#include <map>
#include <string>
#include <vector>

#include "desktop/desktop_backend.hpp"

namespace vessarin::desktop_test {

using desktop::FocusedMonitorCapture;
using desktop::MouseButton;
using desktop::RgbaImage;
using desktop::ScreenRect;
using desktop::WindowId;

inline RgbaImage solid_image(std::uint32_t w, std::uint32_t h, std::uint8_t shade = 128) {
  RgbaImage img;
  img.width = w;
  img.height = h;
  img.pixels.assign(static_cast<std::size_t>(w) * h * 4, shade);
  for (std::size_t i = 3; i < img.pixels.size(); i += 4) img.pixels[i] = 255;
  return img;
}

struct FakeWindow {
  std::string title;
  ScreenRect rect;
};

class FakeDesktop final : public desktop::DesktopBackend {
 public:
  ScreenRect virtual_screen{0, 0, 2560, 1440};
  ScreenRect focused_monitor{0, 0, 2560, 1440};
  std::optional<std::string> capture_error;
  std::optional<std::string> input_error;
  std::map<WindowId, FakeWindow> windows;  // in title-search order
  std::optional<WindowId> foreground;
  // When set, moving the overlay does not take effect (a stuck window).
  bool overlay_ignores_moves = false;

  std::vector<std::string> calls;  // what the tool did, in order

  Result<ScreenRect> virtual_screen_rect() override { return virtual_screen; }

  Result<FocusedMonitorCapture> capture_focused_monitor() override {
    calls.push_back("capture_focused_monitor");
    if (capture_error) return Error(*capture_error);
    const auto [tw, th] = platform::fit_vision_budget(static_cast<std::uint32_t>(focused_monitor.width),
                                                      static_cast<std::uint32_t>(focused_monitor.height));
    return FocusedMonitorCapture{solid_image(tw, th), focused_monitor, virtual_screen};
  }

  Result<RgbaImage> capture_rect(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) override {
    calls.push_back("capture_rect " + std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(w) + "x" +
                    std::to_string(h));
    if (capture_error) return Error(*capture_error);
    const std::int64_t left = std::clamp<std::int64_t>(x, virtual_screen.x, virtual_screen.x + virtual_screen.width);
    const std::int64_t top = std::clamp<std::int64_t>(y, virtual_screen.y, virtual_screen.y + virtual_screen.height);
    const std::int64_t right = std::clamp<std::int64_t>(static_cast<std::int64_t>(x) + w, virtual_screen.x,
                                                        virtual_screen.x + virtual_screen.width);
    const std::int64_t bottom = std::clamp<std::int64_t>(static_cast<std::int64_t>(y) + h, virtual_screen.y,
                                                         virtual_screen.y + virtual_screen.height);
    if (right <= left || bottom <= top) return Error("region is empty after clamping to the screen");
    return solid_image(static_cast<std::uint32_t>(right - left), static_cast<std::uint32_t>(bottom - top));
  }

  Result<std::optional<WindowId>> foreground_window() override { return foreground; }

  Result<std::optional<WindowId>> find_window_by_title(std::string_view needle) override {
    std::string lowered(needle);
    for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const auto& [id, w] : windows) {
      std::string t = w.title;
      for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (!t.empty() && t.find(lowered) != std::string::npos) return std::optional<WindowId>(id);
    }
    return std::optional<WindowId>{};
  }

  Result<ScreenRect> window_rect(WindowId window) override {
    auto it = windows.find(window);
    if (it == windows.end()) return Error("XGetWindowAttributes failed");
    return it->second.rect;
  }

  Status move_window_on_top(WindowId window, std::int32_t x, std::int32_t y) override {
    calls.push_back("move_window " + std::to_string(x) + "," + std::to_string(y));
    if (!overlay_ignores_moves) {
      windows[window].rect.x = x;
      windows[window].rect.y = y;
    }
    return {};
  }

  Status move_cursor(std::int32_t x, std::int32_t y) override {
    calls.push_back("move_cursor " + std::to_string(x) + "," + std::to_string(y));
    if (input_error) return Error(*input_error);
    return {};
  }
  Status mouse_click(MouseButton b) override {
    calls.push_back(b == MouseButton::Left ? "click left" : "click right");
    if (input_error) return Error(*input_error);
    return {};
  }
  Status send_wheel(std::int32_t ticks) override {
    calls.push_back("wheel " + std::to_string(ticks));
    return {};
  }
  Status type_text(std::string_view text) override {
    calls.push_back("type " + std::string(text));
    return {};
  }
  Status press_key_chord(std::string_view keys) override {
    calls.push_back("key " + std::string(keys));
    return {};
  }
  void sleep_ms(std::uint32_t ms) override { calls.push_back("sleep " + std::to_string(ms)); }
};

}  // namespace vessarin::desktop_test
