// Window-manager requests the toolkit's window layer sends itself on X11.
#pragma once

#include <optional>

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

}  // namespace vessarin::ui
