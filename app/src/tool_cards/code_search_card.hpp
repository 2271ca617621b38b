// The hits of the search tools grouped by file: each group headed by a file
// link, each hit a numbered line (green for a declaration site). The
// numbered block is shared with the Read card's short excerpts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tool_cards/card_slots.hpp"
#include "tool_cards/search_output.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"

namespace vessarin::tool_cards {

inline constexpr std::size_t kGroupedHits = 60;
inline constexpr std::size_t kRowsPerGroup = 12;
inline constexpr std::size_t kCardNoteChars = 220;

// A run of consecutive hits with byte-equal paths.
struct SearchFileGroup {
  std::string_view path;
  std::vector<const SearchMatch*> hits;
};
// Groups of the first 60 hits, in order; a file whose hits are not
// consecutive heads more than one group.
std::vector<SearchFileGroup> group_search_hits(const SearchOutput& output);
// "{total} {hits|symbols} in {groups} file{s}".
std::string code_search_summary(std::string_view title, std::size_t total, std::size_t groups);
// The hits past the 60 grouped ones.
std::size_t code_search_hidden(std::size_t total);

// `parsed` is the parse of `result_text` when the caller already holds it.
void draw_code_search_card(ui::Context& ctx, std::string_view title, std::string_view result_text, CardSlots& slots,
                           const SearchOutput* parsed = nullptr);

struct NumberedRow {
  std::optional<std::uint32_t> number;
  std::optional<ui::Color32> colour;
  std::string_view text;
};
// The rows beside a 40-point number gutter on a faint band; nothing for none.
void draw_numbered_block(ui::Context& ctx, const std::vector<NumberedRow>& rows);

}  // namespace vessarin::tool_cards
