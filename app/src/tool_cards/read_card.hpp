// The card of the file-reading tools (Read, ReadSymbol, ReadExternal): the
// read lines with their numbers in a scrollable code view, the outline the
// tool gave instead of lines, the memories it recalled for the file, its
// notes, and a link to the file. The markers `parse_read_result` looks for
// are the read tools' own texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tool_cards/building_blocks.hpp"
#include "tool_cards/card_slots.hpp"
#include "ui/context.hpp"
#include "ui/ids.hpp"

namespace vessarin::tool_cards {

inline constexpr std::size_t kReadShortLines = 16;
inline constexpr float kReadViewHeight = 240;
inline constexpr std::size_t kOutlineRows = 12;
inline constexpr std::size_t kRecalledRows = 4;
inline constexpr std::string_view kSymbolMarker = " \u2014 symbol ";

struct OutlineEntry {
  std::uint32_t number = 0;
  std::string_view text;
};

// All texts are slices of the result text.
struct ReadResultView {
  std::vector<NumberedLine> numbered_lines;  // text after the first tab, indentation kept
  std::vector<std::string_view> notes;
  std::vector<OutlineEntry> outline;
  std::vector<std::string_view> recalled;  // without the "- "
  std::vector<std::string_view> preamble;
  std::optional<std::string_view> symbol_header;
};
ReadResultView parse_read_result(std::string_view text);

// The title and summary of the full card.
struct ReadCardHeading {
  std::string title;
  std::optional<std::string> summary;
};
ReadCardHeading read_card_heading(const ReadResultView& view, std::string_view tool_name);
// The path of the symbol header ("" when there is none).
std::string_view read_card_link_path(const ReadResultView& view);

// What the card laid out, for probes: whether it scrolled and which rows.
struct ReadCardReport {
  bool plain = false;
  bool scrolled = false;
  DrawnRows rows;
  float view_height = 0;
  std::optional<ui::Rect> link;  // the file link's box, when one is drawn
};
ReadCardReport draw_read_card(ui::Context& ctx, ui::WidgetId card_id, std::string_view tool_name,
                              std::string_view result_text, CardSlots& slots);

}  // namespace vessarin::tool_cards
