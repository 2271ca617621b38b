/*
 * Turns names and colours into short strings and draws small pieces of text with ImGui: centred
 * empty-state blocks, small weak lines and text cut with an ellipsis. The drawing functions need a
 * current ImGui window, and each pops the ids, fonts and styles it pushes. Text is handled as
 * UTF-8 bytes, so initials are cut between whole characters.
 */
#include "agent_panel/panel_helpers.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "ui/fonts.hpp"
#include "ui/visuals.hpp"
#include "widgets/card_text.hpp"

namespace vessarin::agent_panel {

namespace {

// The length in bytes of the UTF-8 character starting at `s[0]` (1 for a
// stray byte, so a broken name still gives something to show).
std::size_t char_len(std::string_view s) {
  // Reads the first byte unchecked, so `s` must not be empty.
  const auto c = static_cast<unsigned char>(s[0]);
  std::size_t n = 1;
  // The lead byte gives the expected length, and the checks below confirm it. "é" is C3 A9: C3
  // gives 2, A9 is a continuation byte, so the length is 2. If the text ends after C3, the result
  // is 1.
  if (c >= 0xF0) {
    n = 4;
  } else if (c >= 0xE0) {
    n = 3;
  } else if (c >= 0xC0) {
    n = 2;
  }
  if (n > s.size()) return 1;
  for (std::size_t i = 1; i < n; ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return 1;
  }
  return n;
}

std::string upper_ascii(std::string_view ch) {
  std::string out(ch);
  // Characters longer than one byte pass through unchanged, so "é" stays lower case.
  if (out.size() == 1 && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
  return out;
}

}  // namespace

// "build-bot 2" gives the words build, bot and 2, hence "BB"; "zoe" gives "ZO"; a lone "x" gives
// just "X".
std::string name_initials(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    // The end of the text acts as a last separator and is tested first, so `text[i]` is never read
    // past the end.
    if (i == text.size() || text[i] == ' ' || text[i] == '-' || text[i] == '.' || text[i] == '_') {
      // Repeated separators add no empty word, which `char_len` relies on.
      if (i > start) words.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  if (words.empty()) return "?";
  if (words.size() >= 2) {
    return upper_ascii(words[0].substr(0, char_len(words[0]))) + upper_ascii(words[1].substr(0, char_len(words[1])));
  }
  const std::string_view w = words[0];
  const std::size_t first = char_len(w);
  std::string out = upper_ascii(w.substr(0, first));
  if (first < w.size()) {
    const std::string_view rest = w.substr(first);
    out += upper_ascii(rest.substr(0, char_len(rest)));
  }
  return out;
}

// Alpha is left out. Each byte gives two digits, high half first: 255, 128, 0 becomes "#ff8000".
std::string color_to_hex(ui::Color32 color) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "#";
  for (const std::uint8_t c : {color.r, color.g, color.b}) {
    out += kHex[c >> 4];
    out += kHex[c & 0xF];
  }
  return out;
}

namespace {

void empty_state_centred_text(ImFont* font, float size, ui::Color32 color, std::string_view text) {
  const ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
  const float avail = ImGui::GetContentRegionAvail().x;
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // With 200 pixels free and a text 80 wide, the offset is 60. A text wider than the space starts
  // at the left edge instead of moving out to the left.
  const float x = at.x + std::max(0.0f, (avail - extent.x) * 0.5f);
  ImGui::GetWindowDrawList()->AddText(font, size, ImVec2(x, at.y), color.packed(), text.data(),
                                      text.data() + text.size());
  // Drawing through the draw list doesn't move the cursor, so this item reserves the line. Its
  // width is capped at the free space, so a long text doesn't widen the content.
  ImGui::Dummy(ImVec2(std::max(1.0f, std::min(avail, extent.x)), extent.y));
}

}  // namespace

void draw_empty_state(ui::Context& ctx, char32_t glyph, std::string_view title, std::string_view hint) {
  const ui::Visuals& v = ctx.visuals();
  // A theme with a transparent selection stroke would make the glyph invisible, so the selection
  // background is used then.
  const ui::Color32 accent = v.selection_stroke.color.is_transparent() ? v.selection_bg : v.selection_stroke.color;
  // Its own id scope, so the block's items never meet the host's ids.
  ImGui::PushID("empty_state");
  ImGui::PushID(title.data(), title.data() + title.size());
  ImGui::BeginGroup();
  ImGui::Dummy(ImVec2(0, 24));
  empty_state_centred_text(ui::font_with_glyph(ui::proportional_font(22), glyph, 22), 22, accent,
                           widgets::glyph_text(glyph));
  ImGui::Dummy(ImVec2(0, 8));
  empty_state_centred_text(ui::proportional_font(15), 15, v.text_color(), title);
  ImGui::Dummy(ImVec2(0, 4));
  empty_state_centred_text(ui::proportional_font(11.5f), 11.5f, v.weak_text_color(), hint);
  ImGui::Dummy(ImVec2(0, 12));
  ImGui::EndGroup();
  ImGui::PopID();
  ImGui::PopID();
}

void draw_small_weak(const ui::Context& ctx, const char* text, float wrap_pos_x) {
  ImGui::PushFont(ui::proportional_font(11));
  ImGui::PushStyleColor(ImGuiCol_Text, ctx.visuals().weak_text_color().packed());
  // Follows ImGui's wrap rule: a negative position means no wrapping, 0 wraps at the edge of the
  // content region, and a positive one is a position local to the window.
  ImGui::PushTextWrapPos(wrap_pos_x);
  ImGui::TextUnformatted(text);
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
  ImGui::PopFont();
}

ImVec2 draw_cut_text(ImVec2 pos, float right, const std::string& text, ui::Color32 color) {
  const ImVec2 size = ImGui::CalcTextSize(text.c_str());
  ImGui::PushStyleColor(ImGuiCol_Text, color.packed());
  ImGui::RenderTextEllipsis(ImGui::GetWindowDrawList(), pos, ImVec2(right, pos.y + size.y), right, right,
                            text.c_str(), text.c_str() + text.size(), &size);
  ImGui::PopStyleColor();
  // This is the size of the uncut text, so a caller can tell that it was cut when `pos.x + size.x`
  // passes `right`. No layout item is added, so the caller must reserve the space.
  return size;
}

}  // namespace vessarin::agent_panel
