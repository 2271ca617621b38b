/*
 * Turns a run's model label into the text a card shows, or none when nothing is left to show.
 */
#include "chat_parts/model_label.hpp"

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "util/text.hpp"

namespace vessarin::agent_panel {

namespace {

// Whether any character is in the Private Use Area (an icon font's glyph).
bool has_private_use(std::string_view s) {
  while (!s.empty()) {
    const text::DecodedChar c = text::decode_char(s);
    if (c.valid && c.cp >= 0xE000 && c.cp <= 0xF8FF) return true;
    // Steps at least one byte, so a decoded length of zero cannot loop forever.
    s.remove_prefix(std::max<std::size_t>(c.length, 1));
  }
  return false;
}

}  // namespace

std::optional<std::string> clean_model_label(const std::optional<std::string>& label,
                                             const std::optional<std::string>& resolved) {
  if (!label) return std::nullopt;
  if (*label == "Copilot auto") {
    if (resolved && !resolved->empty()) return "Copilot auto -> " + *resolved;
    return *label;
  }
  std::string out = *label;
  constexpr std::string_view kSep = " \u00b7 ";
  // Only the first separator counts, and the part before it goes only if it holds a glyph: "Fast ·
  // Large" stays whole.
  if (const std::size_t at = out.find(kSep); at != std::string::npos && has_private_use(out.substr(0, at))) {
    out = out.substr(at + kSep.size());
  }
  // Catches an empty label and one that was just an icon and its separator.
  if (out.empty()) return std::nullopt;
  return out;
}

std::optional<std::string> channel_model_label(const ChatChannel& chat) {
  return clean_model_label(chat.report.run_model_label, chat.report.selected_model);
}

}  // namespace vessarin::agent_panel
