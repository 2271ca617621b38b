// The small elements several tool cards share: a clickable workspace path,
// numbered source rows (one, or a virtualised list in a scroll area), a
// section heading inside a card and one line of a recalled memory.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tool_cards/card_slots.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"
#include "ui/visuals.hpp"

namespace vessarin::tool_cards {

inline constexpr float kCodeRowHeight = 18;
inline constexpr std::string_view kFileNotFound = "Can't open \u2014 file not found";

// One numbered source line of a tool result (a slice of the result text).
struct NumberedLine {
  std::uint32_t number = 0;
  std::string_view text;
};

// A path split at its last '/' or '\': the folder part keeps its separator.
struct FileLinkParts {
  std::string_view folder;
  std::string_view name;
};
FileLinkParts split_file_link(std::string_view path);

// The folder part weak, the name in the link colour (red while a failure is
// remembered). A click on a relative path, or on an absolute path that
// exists, writes the path into `slots.file_link`; a click on an absolute path
// whose metadata cannot be read remembers "Can't open — file not found",
// which shows under the link from the next frame on.
void draw_file_link(ui::Context& ctx, std::string_view path, CardSlots& slots);

// A 40-point gutter with the number (weak × 0.75, right-aligned 6 points
// from its edge), 8 points, then the text in small monospace, cut to fit.
void draw_numbered_code_line(ui::Context& ctx, std::optional<std::uint32_t> number, std::string_view text,
                             std::optional<ui::Color32> colour);

// The content of a vertical scroll area: reserves all rows' height and lays
// out only the rows in view (and four beyond each edge).
// The rows [first, end) it laid out are returned, for tests and probes.
struct DrawnRows {
  std::size_t first = 0;
  std::size_t end = 0;
};
// The virtual list under every card's scroll area: the full height reserved,
// `row(i)` drawn for the rows in view in a band `row_height` high.
DrawnRows draw_virtual_rows(std::size_t row_count, float row_height, const std::function<void(std::size_t)>& row);
DrawnRows draw_code_rows_viewport(ui::Context& ctx, std::size_t row_count, float row_height,
                             const std::vector<NumberedLine>& lines);

void draw_card_section_heading(ui::Context& ctx, std::string_view icon, std::string_view title);

// "[kind] sentence (mem_…)" read into its parts.
struct RecalledMemoryParts {
  std::optional<std::string_view> kind;
  std::string_view text;
  std::optional<std::string_view> id;
};
RecalledMemoryParts parse_recalled_memory(std::string_view item);
// Weak without a kind or for other kinds; the accent for "fact"; amber for "lesson".
ui::Color32 recalled_memory_colour(const ui::Visuals& visuals, std::optional<std::string_view> kind);
void draw_recalled_memory_row(ui::Context& ctx, std::string_view item);

}  // namespace vessarin::tool_cards
