// Where the last frame drew a glyph: the window tests that click a button
// by its caption find it here, in the draw lists the toolkit produced.
#pragma once

#include <imgui.h>

#include <map>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace vessarin::app::testing {

// The centre of the first glyph `cp` the last frame drew, if it drew one;
// with `next`, only where the glyphs drawn right after it are those.
inline std::optional<ImVec2> glyph_centre(char32_t cp, std::u32string_view next = {}) {
  std::map<std::pair<float, float>, char32_t> by_uv;
  for (const ImFont* font : ImGui::GetIO().Fonts->Fonts) {
    for (const ImFontGlyph& g : font->Glyphs) by_uv.emplace(std::make_pair(g.U0, g.V0), g.Codepoint);
  }
  const ImDrawData* data = ImGui::GetDrawData();
  for (int l = 0; data && l < data->CmdListsCount; ++l) {
    const ImDrawList* dl = data->CmdLists[l];
    // The glyph quads in draw order with their code points.
    std::vector<std::pair<char32_t, ImVec2>> quads;
    for (int i = 0; i + 5 < dl->IdxBuffer.Size; ++i) {
      const ImDrawIdx a = dl->IdxBuffer[i];
      if (dl->IdxBuffer[i + 1] != a + 1 || dl->IdxBuffer[i + 2] != a + 2) continue;
      const ImDrawVert& v0 = dl->VtxBuffer[a];
      const auto it = by_uv.find({v0.uv.x, v0.uv.y});
      if (it == by_uv.end()) continue;
      const ImDrawVert& v2 = dl->VtxBuffer[a + 2];
      quads.emplace_back(it->second, ImVec2((v0.pos.x + v2.pos.x) / 2, (v0.pos.y + v2.pos.y) / 2));
      i += 5;
    }
    for (std::size_t q = 0; q < quads.size(); ++q) {
      if (quads[q].first != cp || q + next.size() >= quads.size()) continue;
      bool same = true;
      for (std::size_t k = 0; k < next.size() && same; ++k) same = quads[q + 1 + k].first == next[k];
      if (same) return quads[q].second;
    }
  }
  return std::nullopt;
}

}  // namespace vessarin::app::testing
