// Window-manager requests the toolkit's window layer sends itself on X11.
#pragma once

struct SDL_Window;

namespace vessarin::ui {

// Hands an interactive move (direction 8) or a resize from an edge
// (directions 0-7 of the window manager's move-resize request: top-left, top,
// top-right, right, bottom-right, bottom, bottom-left, left) to the window
// manager, for the pointer's current position and the left button. False
// when the window is not an X11 window or the request could not be sent.
bool x11_begin_move_resize(SDL_Window* window, int direction);

}  // namespace vessarin::ui
