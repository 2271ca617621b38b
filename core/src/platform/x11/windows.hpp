// Top-level windows of the X desktop: finding one by title (in stacking
// order, topmost first), its rectangle on the screen, the window that has the
// focus, and moving a window to a corner without giving it the focus.
//
// Windows come from the window manager's EWMH client list when one runs,
// otherwise from the root window's children (a bare X server in tests).
#pragma once

#include <optional>
#include <string_view>

#include "platform/x11/types.hpp"
#include "util/result.hpp"

namespace vessarin::platform::x11 {

// The titles of the app's own overlay windows, drawn by the desktop UI while
// an agent drives the desktop; captures hide them and pointer actions keep
// the control overlay away from the pointer.
inline constexpr std::string_view kControlOverlayTitle = "Vessarin is controlling";
inline constexpr std::string_view kCursorBadgeTitle = "Vessarin cursor badge";

// The topmost visible (mapped) top-level window whose title contains the
// needle, compared after Unicode lower-casing; windows without a title never
// match. nullopt when none does. Fails only without an X display.
Result<std::optional<WindowId>> find_window_by_title(std::string_view needle);

// The window's outer rectangle (frame included when the window manager
// publishes it) in root coordinates. Failure: "XGetWindowAttributes failed".
Result<ScreenRect> window_rect(WindowId window);

// The window the operator works in: the window manager's active window, else
// the top-level window holding the keyboard focus; nullopt when neither is
// known.
Result<std::optional<WindowId>> foreground_window();

// Moves the window's top-left corner to (x, y), raises it and shows it
// without activating it.
Status move_window_on_top(WindowId window, std::int32_t x, std::int32_t y);

}  // namespace vessarin::platform::x11
