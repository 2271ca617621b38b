// The chrome of the shell's floating windows: the title strip that is their
// only handle for moving (a drag area, the title cut to one line, a close
// button at its right end, a bottom line), the close button, and the window
// whose position is kept in temporary memory under its id combined with
// "modal_pos" while it is open, clamped so a grabbable part stays on screen.
#pragma once

#include <imgui.h>

#include <functional>
#include <string>
#include <string_view>

#include "ui/context.hpp"
#include "ui/ids.hpp"

namespace vessarin::ui {

struct TitleBarResponse {
  Rect rect;
  bool dragging = false;
  ImVec2 drag_delta{0, 0};  // points moved this frame while dragging
  bool close_clicked = false;
};

// A close button in `rect`: an X in the widget state's text colour, a
// rounded fill and outline while hovered; true when clicked.
bool modal_close_button(Context& ctx, const Rect& rect);

// The title strip at the top of the current window's body; clears `open`
// when its close button is clicked.
TitleBarResponse modal_title_bar(Context& ctx, std::string_view title, bool& open);

struct FloatingWindowOptions {
  float default_width = 420;
  float min_width = 0;
  // 0: no limit. A window that is not resizable and has a maximum keeps the
  // width it is given (default_width within min_width..max_width, never
  // wider than the screen) instead of following its content's width, so its
  // body can lay itself out to the window's available width.
  float max_width = 0;
  float max_height = 0;  // 0: no limit
  bool resizable = false;
};

// The fixed width of a window that is not resizable and has a maximum width,
// on a screen `screen_width` wide: default_width held to min_width ..
// max_width, each bound no wider than the screen (an inverted range gives
// the lower bound).
float fixed_floating_width(const FloatingWindowOptions& options, float screen_width);

// A floating window with the title strip, shown while `open` above the
// regions (and below what is shown after it); `body` draws below the strip. Opens at the screen centre minus (210, 180) points; a drag
// of the strip moves it, clamped to keep 120 x 60 points on screen; closing
// forgets the position. Returns the window's rectangle.
Rect floating_window(Context& ctx, std::string_view id, std::string_view title, bool& open,
                     const FloatingWindowOptions& options, const std::function<void()>& body);

// The position memory key of window `id`.
inline WidgetId modal_pos_key(std::string_view id) { return with_word(text_id(id), "modal_pos"); }

// One drag step: `pos` moved by `delta`, x clamped to [left, max(right - 120,
// left)] and y to [top, max(bottom - 60, top)]. A delta that is not a number
// keeps `pos`.
ImVec2 clamp_dragged_position(ImVec2 pos, ImVec2 delta, const Rect& screen);

}  // namespace vessarin::ui
