// The usage dashboard's shared pieces: the figure formats (short counts,
// token counts, elapsed time, day labels of a chart axis), the statistic card
// and the tool-usage table. Pure drawing over the values the caller hands in;
// nothing here keeps state.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ui/context.hpp"

namespace vessarin::widgets {

// Below 10,000 the plain number ("9999"); from 10,000 thousands with one
// decimal and "K"; from 1,000,000 millions with one decimal and "M".
std::string format_count_short_10k(std::uint64_t count);
// A token count: below 1,000 as is; from 1,000 "K" and from 1,000,000 "M",
// one decimal each ("1.0K").
std::string format_token_count(std::uint64_t tokens);
// An estimated cost in dollars with fewer decimals the larger it is: one
// from $10, two from $1, three below ("$12.3", "$1.23", "$0.123"); the band
// is the rounded amount's, so $9.999 reads "$10.0". A cost that is not a
// number or is negative is no estimate and reads "—".
std::string format_estimated_cost(double usd);
// A model's name as a usage table shows it: a blank one as "Unknown model".
std::string usage_model_label(std::string_view model);
// "59s", "1m", "1m 1s", "1h", "1h 1m" (each part rounded down; seconds are
// dropped from an hour or more).
std::string format_elapsed(std::uint64_t ms);
// A chart's day label: a text of 10 or more bytes loses its first 5
// ("2026-09-14" → "09-14"); a shorter one stays.
std::string shorten_day_label(std::string_view day);

// A card as wide as the available width: the icon in the accent and the
// caption in small weak text, then the value large and strong.
void draw_stat_card(ui::Context& ctx, std::string_view caption, std::string_view value, char32_t icon);

struct ToolUsageRow {
  std::string name;
  std::uint64_t calls = 0;
  std::uint64_t tokens = 0;
};
struct ToolTableWidths {
  float name = 180;
  float calls = 60;
  float tokens = 70;
};
inline constexpr std::size_t kToolTableRows = 12;

// The header "Tool", "Calls", "Tokens", then at most twelve rows in the
// order given: the name cut to its column (full name on hover), the calls,
// the tokens in the token form, the figures right-aligned. Returns the rows
// drawn.
std::size_t draw_tool_usage_table(ui::Context& ctx, const ToolTableWidths& widths,
                                  const std::vector<ToolUsageRow>& rows);

}  // namespace vessarin::widgets
