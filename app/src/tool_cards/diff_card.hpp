// The card of a file edit: the tool's one-line summary, the number of diff
// lines, and the first 200 of them in a small scrolling box, added lines
// green on a green band and removed ones red on a red band.
#pragma once

#include <string_view>
#include <vector>

#include "tool_cards/building_blocks.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"
#include "ui/ids.hpp"
#include "ui/visuals.hpp"

namespace vessarin::tool_cards {

inline constexpr ui::Color32 kDiffAdded = ui::Color32::rgb(96, 200, 120);
inline constexpr ui::Color32 kDiffRemoved = ui::Color32::rgb(224, 112, 112);
inline constexpr std::size_t kDiffShownLines = 200;
inline constexpr float kDiffBoxHeight = 180;

struct DiffView {
  std::string_view summary;
  std::vector<std::string_view> lines;  // every line after the first
  std::size_t shown() const { return std::min(lines.size(), kDiffShownLines); }
  std::size_t hidden() const { return lines.size() - shown(); }
};
DiffView parse_diff_result(std::string_view text);

enum class DiffLineKind { Added, Removed, Other };
DiffLineKind diff_line_kind(std::string_view line);
// The band behind a line (none for other lines) and its text colour.
std::optional<ui::Color32> diff_band(const ui::Visuals& visuals, DiffLineKind kind);
ui::Color32 diff_text_colour(const ui::Visuals& visuals, DiffLineKind kind);

struct DiffCardReport {
  DrawnRows rows;
};
DiffCardReport draw_diff_card(ui::Context& ctx, ui::WidgetId card_id, std::string_view result_text);

}  // namespace vessarin::tool_cards
