// Small OS windows of their own beside the main window (the computer-control
// overlay and its cursor badge): each is an SDL window drawn in the main
// window's frame with its own toolkit context over the shared font atlas and
// the main GL context. They have no decorations, cannot be resized, stay
// above other windows, keep out of the taskbar and the pager and never take
// the keyboard focus; one may let every click through to the window under it.
// A window-manager close is reported, not obeyed. A window not shown in a
// frame is closed at the frame's end.
//
// The frame loop owns the host and hands it to the UI context
// (`Context::secondary_windows`); without X11 there is none and callers draw
// the same content inside the main window.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "ui/context.hpp"

namespace vessarin::ui {

struct SecondaryWindowSpec {
  std::string id;     // stable per window
  std::string title;  // the OS window's title
  float width = 0, height = 0;
  float min_width = 0, min_height = 0;
  // The window takes no clicks: they reach whatever is under it.
  bool click_through = false;
};

// A screen point in pixels.
struct ScreenXY {
  int x = 0;
  int y = 0;
  bool operator==(const ScreenXY&) const = default;
};

class SecondaryWindows {
 public:
  virtual ~SecondaryWindows() = default;
  // Opens the window on its first call, then draws `draw` into it with its
  // own toolkit context current (the content fills the window). False when
  // the window cannot be made; nothing is drawn then.
  virtual bool show(const SecondaryWindowSpec& spec, const std::function<void()>& draw) = 0;
  // Moves the window (screen pixels) above the others without activating it.
  virtual void move_to(const std::string& id, ScreenXY at) = 0;
  // Asks for a new inner size; the minimum follows.
  virtual void resize(const std::string& id, float width, float height, float min_width, float min_height) = 0;
  // True once after the window manager asked the window to close.
  virtual bool take_close_request(const std::string& id) = 0;
  // Hands a move of the window with the held pointer to the window manager.
  virtual void begin_move(const std::string& id) = 0;
  virtual std::optional<Rect> screen_rect(const std::string& id) const = 0;
  // The bounds of the monitor that shows the main window, if known.
  virtual std::optional<Rect> main_monitor() const = 0;
  // The OS pointer in screen pixels.
  virtual ScreenXY pointer() const = 0;
};

}  // namespace vessarin::ui
