// The card of a short answer ("Claimed.", a refusal, a setting confirmed):
// one icon whose glyph and colour tell the outcome, and the text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ui/color.hpp"
#include "ui/context.hpp"

namespace vessarin::tool_cards {

struct CompactResultMarker {
  char32_t icon = 0;
  std::optional<ui::Color32> colour;
  bool operator==(const CompactResultMarker&) const = default;
};

// The text as the card shows it: trimmed, glyphs the font lacks replaced.
std::string compact_display_text(std::string_view result_text);
CompactResultMarker compact_result_marker(std::string_view tool_name, std::string_view display_text);

void draw_compact_result_card(ui::Context& ctx, std::string_view tool_name, std::string_view result_text);

}  // namespace vessarin::tool_cards
