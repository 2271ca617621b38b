// Synthesised pointer and keyboard input through the XTEST extension: the
// events reach applications as if the operator had used the mouse and
// keyboard.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/x11/types.hpp"
#include "util/result.hpp"

namespace vessarin::platform::x11 {

// Moves the pointer to a root-window point.
Status move_cursor(std::int32_t x, std::int32_t y);
// Presses and releases a button where the pointer is.
Status mouse_click(MouseButton button);
// Wheel ticks: positive scrolls down, negative up (buttons 5 and 4).
// At most kMaxWheelTicks ticks are sent per call.
Status send_wheel(std::int32_t ticks);
inline constexpr std::int32_t kMaxWheelTicks = 1000;

// Types the text character by character. Characters on the keyboard are
// typed with their key (and Shift when needed); any other character (an
// accented letter missing from the layout, an emoji) is typed through a spare
// key code lent that character. Line feeds become Return, tabs Tab.
Status type_text(std::string_view text);

// Presses a chord (see parse_key_chord): modifiers down in order, the key
// down and up, modifiers up in reverse order. Keys missing from the keyboard
// (F13..F24 on most layouts) are lent a spare key code too.
Status press_key_chord(std::string_view keys);

// Clears the spare key codes lent to characters. Lent codes keep their
// characters between calls, because applications read key events some time
// after they were sent; they are cleared when desktop control ends.
void return_lent_keys();

}  // namespace vessarin::platform::x11
