// The key-chord language of desktop control: "ctrl+s", "Ctrl + Shift + T",
// "enter", "f12". Parsing is separate from sending so the language can be
// checked without an X server.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace vessarin::platform::x11 {

// X keysyms, as X names keys.
struct KeyChord {
  std::vector<std::uint32_t> modifiers;  // in the order written
  std::uint32_t key = 0;

  bool operator==(const KeyChord&) const = default;
};

// Splits at "+", trims each piece, drops empty pieces. Every piece but the
// last is a modifier (ctrl/control, shift, alt/option, win/cmd/meta/super, in
// any ASCII letter case); the last is a letter, a digit, f1..f24 or a named
// key (enter/return, esc/escape, tab, back/backspace, space/spacebar,
// del/delete, ins/insert, home, end, pgup/pageup, pgdn/pagedown, up, down,
// left, right). Failures: "empty key chord", "unknown modifier '{piece}'"
// (lower-cased), "unknown key '{piece}'" (as written, trimmed).
Result<KeyChord> parse_key_chord(std::string_view keys);

}  // namespace vessarin::platform::x11
