// Window-manager requests the toolkit's window layer sends itself on X11.
#pragma once

#include <optional>
#include <utility>

#include "ui/frame_events.hpp"

struct SDL_Window;

namespace vessarin::ui {

// Hands an interactive move (direction 8) or a resize from an edge
// (directions 0-7 of the window manager's move-resize request: top-left, top,
// top-right, right, bottom-right, bottom, bottom-left, left) to the window
// manager, for the pointer's current position and the left button. False
// when the window is not an X11 window or the request could not be sent.
bool x11_begin_move_resize(SDL_Window* window, int direction);

// The key press or release that a window-system message (SDL_SYSWMEVENT)
// carries on X11; none for any other message. Read it before the next
// event is taken from SDL: the message lives only until then.
std::optional<DroppedReleases::SystemKey> x11_key_message(const SDL_Event& e);

// Readies a hidden secondary window before it is mapped: above the others,
// out of the taskbar and the pager, never given the keyboard focus by the
// window manager (WM_HINTS input false), and with `click_through` an empty
// input region so clicks reach the window under it. False when the window is
// not an X11 window.
bool x11_prepare_secondary(SDL_Window* window, bool click_through);
// The pointer's place on the screen of `window`, asked of the X server: SDL's
// own answer is kept from its last input event and misses a pointer that was
// warped (as the desktop tools and test drivers do). None off X11.
std::optional<std::pair<int, int>> x11_pointer_position(SDL_Window* window);
// Raises the window above its siblings without activating it.
void x11_raise_without_focus(SDL_Window* window);

}  // namespace vessarin::ui
