// The search tab's drawing pieces: the status line under the fields, the
// empty-state block, and one result row.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "search_tab/search_rows.hpp"
#include "ui/context.hpp"

namespace vessarin::app::search_tab {

// The status line in the weak text colour, "- live results" in the colour
// that backs highlighted matches and "- capped at 400" in amber.
void draw_search_status_line(ui::Context& ctx, const StatusLine& line);

// 18 points of space, then centred: the glyph at 28 points in the weak
// colour, 4 points, the title in strong text, the body in weak text.
void draw_sidebar_empty_state(ui::Context& ctx, char32_t glyph, std::string_view title, std::string_view body);

// A click on a row: the hit it opens (a header opens its first hit's file
// without a line).
struct RowClickAt {
  std::size_t hit = 0;
  bool header = false;
};
using RowClick = std::optional<RowClickAt>;

// One row, 22 points high, at the cursor across the available width.
RowClick draw_search_row(ui::Context& ctx, const SearchRow& row, const std::vector<FileGroup>& groups,
                         const std::vector<SearchHit>& hits, std::string_view query,
                         const std::optional<std::pair<std::filesystem::path, std::uint32_t>>& active_hit);

}  // namespace vessarin::app::search_tab
