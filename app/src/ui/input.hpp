// The input of one frame, read once from the toolkit after the frame began:
// key presses with their modifiers, typed text, pastes, the pointer, the
// scroll delta and dropped files.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vessarin::ui {

// The keys the window reads as commands (typed characters arrive as text).
enum class Key : std::uint8_t {
  A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
  Num0, Num1, Num2, Num3, Num4, Num5, Num6, Num7, Num8, Num9,
  Enter, Escape, Tab, Backspace, Delete, Insert, Space, Grave, Slash,
  Left, Right, Up, Down, Home, End, PageUp, PageDown,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
  Period,
  Count
};

// Whether a press of `key` can type `c`: a letter key its letter in either
// case, a digit key its digit, Space, Grave, Slash and Period their marks.
// The other keys type nothing.
bool key_types(Key key, char32_t c);

// The key's name as chords are written ("S", "3", "Enter", "F5", "Grave").
const char* key_name(Key key);

struct Mods {
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
  bool super = false;
  bool operator==(const Mods&) const = default;
  static Mods none() { return {}; }
  static Mods ctrl_only() { return {true, false, false, false}; }
  static Mods ctrl_shift() { return {true, true, false, false}; }
  static Mods alt_only() { return {false, false, true, false}; }
};

struct KeyPress {
  Key key = Key::A;
  Mods mods;
  bool operator==(const KeyPress&) const = default;
};

// "ctrl+shift+S", "alt+A", "Enter".
std::string chord_text(const KeyPress& press);

struct Pointer {
  std::optional<std::array<float, 2>> position;  // window points; empty outside the window
  std::array<bool, 3> down{};      // left, right, middle
  std::array<bool, 3> pressed{};   // went down this frame
  std::array<bool, 3> released{};  // went up this frame
  // Went down this frame as the second press of a double click. The window
  // takes the window system's count, made from the events' own times, so a
  // double click holds however slowly frames are drawn; without a window the
  // toolkit's count (from frame times) stands in.
  std::array<bool, 3> double_clicked{};
};

// Whether a press the window system counts as click `clicks` of a run (one
// more press near the last one, soon after it) ends a double click. Presses
// pair up: the second, the fourth and so on. A run can go on past two, as when
// a bar double-clicked to restore the window is double-clicked again at once
// at the same point of the window (which has moved): the third press then
// starts the next double click instead of ending none.
constexpr bool ends_double_click(int clicks) { return clicks >= 2 && clicks % 2 == 0; }

// An input method's event: the composition (pre-edit) text with its cursor
// (characters into it; empty text: the composition ended), the text it
// committed, or text input switched off under it.
struct ImeEvent {
  enum class Kind : std::uint8_t { Preedit, Commit, Disable };
  Kind kind = Kind::Preedit;
  std::string text;
  int cursor = 0;
  bool operator==(const ImeEvent&) const = default;
};

struct FrameInput {
  std::vector<KeyPress> keys;  // pressed this frame (repeats not included)
  std::vector<KeyPress> repeats;  // auto-repeated this frame (text editing reads them)
  std::string text;            // typed this frame, UTF-8
  std::vector<std::string> pastes;
  Pointer pointer;
  float scroll_x = 0;
  float scroll_y = 0;
  std::vector<std::string> dropped_files;
  std::vector<ImeEvent> ime;  // in arrival order; a commit is not in `text`

  // Any event this frame: a key, text, a paste, a drop, a button change or a scroll.
  bool any_event() const;
};

// The toolkit's native key code (an SDL scancode) for `key`.
int native_key_code(Key key);

// Hides this frame's press of `key` from the toolkit's widgets drawn after
// the call (a text field then neither moves its caret nor leaves on it, and
// Tab moves no focus). The key counts as held, so holding it on repeats
// nothing before its next press.
void hide_key_press_from_toolkit(Key key);

// Reads the current frame's input from the toolkit (call after its frame
// began). Pastes are the clipboard's text on Ctrl+V or Shift+Insert.
FrameInput read_frame_input(std::vector<std::string> dropped_files);

// Moves the presses of the keys with these native codes from `keys` to
// `repeats`: the window system repeated them.
void split_repeats(FrameInput& input, const std::vector<int>& native_codes);

// Maps the toolkit's named navigation keys to native key codes (a toolkit
// context without a platform back end, such as the headless one in tests).
void install_key_map();

}  // namespace vessarin::ui
