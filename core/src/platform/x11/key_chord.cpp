#include "platform/x11/key_chord.hpp"

#include <X11/keysym.h>

#include <optional>
#include <string>
#include <utility>

#include "util/text.hpp"

namespace vessarin::platform::x11 {

namespace {

std::optional<std::uint32_t> modifier_keysym(std::string_view lowered) {
  if (lowered == "ctrl" || lowered == "control") return XK_Control_L;
  if (lowered == "shift") return XK_Shift_L;
  if (lowered == "alt" || lowered == "option") return XK_Alt_L;
  if (lowered == "win" || lowered == "cmd" || lowered == "meta" || lowered == "super") return XK_Super_L;
  return std::nullopt;
}

// "f" followed by 1..24 written in decimal; leading zeros and one leading "+"
// are accepted, as a plain number reader would.
std::optional<std::uint32_t> function_key(std::string_view lowered) {
  if (lowered.size() < 2 || lowered[0] != 'f') return std::nullopt;
  std::string_view digits = lowered.substr(1);
  if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint32_t n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::uint32_t>(c - '0');
    if (n > 24) return std::nullopt;
  }
  if (n < 1) return std::nullopt;
  return XK_F1 + (n - 1);
}

std::optional<std::uint32_t> named_key(std::string_view k) {
  static constexpr std::pair<std::string_view, std::uint32_t> kNames[] = {
      {"enter", XK_Return},    {"return", XK_Return}, {"esc", XK_Escape},       {"escape", XK_Escape},
      {"tab", XK_Tab},         {"back", XK_BackSpace}, {"backspace", XK_BackSpace}, {"space", XK_space},
      {"spacebar", XK_space},  {"del", XK_Delete},    {"delete", XK_Delete},    {"ins", XK_Insert},
      {"insert", XK_Insert},   {"home", XK_Home},     {"end", XK_End},          {"pgup", XK_Prior},
      {"pageup", XK_Prior},    {"pgdn", XK_Next},     {"pagedown", XK_Next},    {"up", XK_Up},
      {"down", XK_Down},       {"left", XK_Left},     {"right", XK_Right},
  };
  for (const auto& [name, sym] : kNames) {
    if (name == k) return sym;
  }
  return std::nullopt;
}

}  // namespace

Result<KeyChord> parse_key_chord(std::string_view keys) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (start <= keys.size()) {
    std::size_t plus = keys.find('+', start);
    if (plus == std::string_view::npos) plus = keys.size();
    std::string_view piece = text::trim(keys.substr(start, plus - start));
    if (!piece.empty()) pieces.push_back(piece);
    start = plus + 1;
  }
  if (pieces.empty()) return Error(ErrorKind::InvalidInput, "empty key chord");

  KeyChord chord;
  for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
    const std::string lowered = text::to_lower_ascii(pieces[i]);
    std::optional<std::uint32_t> sym = modifier_keysym(lowered);
    if (!sym) return Error(ErrorKind::InvalidInput, "unknown modifier '" + lowered + "'");
    chord.modifiers.push_back(*sym);
  }

  const std::string_view last = pieces.back();
  const std::string key = text::to_lower_ascii(last);
  if (key.size() == 1 && key[0] >= 'a' && key[0] <= 'z') {
    chord.key = XK_a + static_cast<std::uint32_t>(key[0] - 'a');
  } else if (key.size() == 1 && key[0] >= '0' && key[0] <= '9') {
    chord.key = XK_0 + static_cast<std::uint32_t>(key[0] - '0');
  } else if (auto f = function_key(key)) {
    chord.key = *f;
  } else if (auto named = named_key(key)) {
    chord.key = *named;
  } else {
    return Error(ErrorKind::InvalidInput, "unknown key '" + std::string(last) + "'");
  }
  return chord;
}

}  // namespace vessarin::platform::x11
