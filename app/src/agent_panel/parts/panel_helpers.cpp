/*
 * Small text and drawing helpers that keep nothing between calls. Initials are built by splitting
 * the name into views of the caller's text, taking whole UTF-8 characters from them and
 * upper-casing those that are ASCII. The note drawer restores each ImGui stack it pushes to.
 */
#include "agent_panel/parts/panel_helpers.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <imgui.h>

#include "ui/fonts.hpp"
#include "ui/visuals.hpp"

namespace vessarin::agent_panel {

namespace {

// The length in bytes of the UTF-8 character starting at `s[0]` (1 for a
// stray byte, so a broken name still gives something to show).
std::size_t char_len(std::string_view s) {
  // `s` must not be empty; name_initials keeps no empty words and tests the remainder first.
  const auto c = static_cast<unsigned char>(s[0]);
  std::size_t n = 1;
  if (c >= 0xF0) {
    n = 4;
  } else if (c >= 0xE0) {
    n = 3;
  } else if (c >= 0xC0) {
    n = 2;
  }
  // A sequence cut short counts as one byte: C3 A9 gives 2, a lone C3 gives 1.
  if (n > s.size()) return 1;
  for (std::size_t i = 1; i < n; ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return 1;
  }
  return n;
}

std::string upper_ascii(std::string_view ch) {
  std::string out(ch);
  if (out.size() == 1 && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
  return out;
}

}  // namespace

std::string name_initials(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t start = 0;
  // The index runs one past the last character, so the end of the text closes the final word like
  // a separator would.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == ' ' || text[i] == '-' || text[i] == '.' || text[i] == '_') {
      if (i > start) words.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  if (words.empty()) return "?";
  if (words.size() >= 2) {
    return upper_ascii(words[0].substr(0, char_len(words[0]))) + upper_ascii(words[1].substr(0, char_len(words[1])));
  }
  // A lone word gives its first two characters, "anna" becoming "AN"; a one-character word gives
  // just one.
  const std::string_view w = words[0];
  const std::size_t first = char_len(w);
  std::string out = upper_ascii(w.substr(0, first));
  if (first < w.size()) {
    const std::string_view rest = w.substr(first);
    out += upper_ascii(rest.substr(0, char_len(rest)));
  }
  return out;
}

std::string color_to_hex(ui::Color32 color) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "#";
  for (const std::uint8_t c : {color.r, color.g, color.b}) {
    // The high half comes first, so 10 is written "0a" and every channel takes two digits.
    out += kHex[c >> 4];
    out += kHex[c & 0xF];
  }
  return out;
}

void draw_small_weak(const ui::Context& ctx, const char* text, float wrap_pos_x) {
  ImGui::PushFont(ui::proportional_font(11));
  ImGui::PushStyleColor(ImGuiCol_Text, ctx.visuals().weak_text_color().packed());
  ImGui::PushTextWrapPos(wrap_pos_x);
  ImGui::TextUnformatted(text);
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
  ImGui::PopFont();
}

}  // namespace vessarin::agent_panel
