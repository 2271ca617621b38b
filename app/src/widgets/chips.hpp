// The small pieces the agent panel, the transcript, the tool cards and the
// mission views draw everywhere: the accent chip, the slot meter with its thin
// progress bar, the key/value row with a Copy button, and the colour parser of
// agents' accent colours. Their constants are fixed because other views rely
// on their exact look.
//
// What this part of the window holds (app/ARCHITECTURE.md points here):
// The area's other pieces (`vessarin::widgets`): row labels, code lines, spinner, activity glyphs, pulse, dismiss
// button (`row_widgets.hpp`); card labels, separators, tooltips (`card_text.hpp`: `hover_tooltip`, `tooltip_while`,
// `draw_text_tooltip`); a popup's width to fit and its tinted fills (`menu_fit.hpp`); the item tile, an icon badge
// beside a title and a second line (`item_tile.hpp`); the jobs a view posts, counted so its end waits for them
// (`view_jobs.hpp`: `ViewJobs`); the usage figures (`usage_figures.hpp`: `format_token_count`, `format_elapsed`,
// `draw_stat_card`, `draw_tool_usage_table`).
// Also: the one file dialog, a folder, files to open or a name to save, asked off the frame (`file_chooser.hpp`);
// the desktop action feed, actors' badges and the small icon button (`shared_rows.hpp`).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "ui/color.hpp"
#include "ui/context.hpp"
#include "ui/layout.hpp"

namespace vessarin::widgets {

// The accent colours (opaque).
inline constexpr ui::Color32 kAmber = ui::Color32::rgb(255, 180, 84);
inline constexpr ui::Color32 kGreen = ui::Color32::rgb(57, 217, 138);
inline constexpr ui::Color32 kCyan = ui::Color32::rgb(90, 209, 230);
inline constexpr ui::Color32 kLavender = ui::Color32::rgb(157, 140, 255);
inline constexpr ui::Color32 kRed = ui::Color32::rgb(255, 107, 107);
inline constexpr ui::Color32 kGrey = ui::Color32::rgb(138, 143, 152);

// Colours are premultiplied RGBA; the toolkit blends straight alpha, so every
// premultiplied colour goes through this on its way to the painter.
ui::Color32 to_straight_alpha(ui::Color32 premultiplied);

// The chip's fill factor: 0.16 of the colour in a dark theme, 0.10 in a light one.
float chip_fill_factor(bool dark);

// A small pill: the text (small style, not selectable) in the colour, on the
// colour × the fill factor, inside a 1-point stroke of the colour × 0.55
// (margins 5 across and 1 down, corner radius 4).
ui::FrameResponse accent_chip(ui::Context& ctx, std::string_view text, ui::Color32 color);

// A bar of the full available width and `height`: a rounded track, and from
// the left the fraction (clamped to 0..1; not a number is 0) in the colour,
// at least `height` wide when above 0. Returns the track's rectangle.
ui::Rect thin_progress_bar(ui::Context& ctx, float fraction, float height, ui::Color32 color);

// Amber when a limit of at least 1 is reached (limit - 1 < count), else green.
ui::Color32 meter_color(std::uint64_t count, std::uint64_t limit);
// count / limit, at most 1; 0 when the limit is 0.
float meter_fraction(std::uint64_t count, std::uint64_t limit);

struct MeterResponse {
  ui::Rect frame;
  ui::Rect bar;
  ui::Color32 color;
};
// A group frame `width` points wide: the title and, right-aligned, the chip
// "count/limit"; a 6-point bar of count / limit; the hint, muted and wrapping.
MeterResponse meter_card(ui::Context& ctx, float width, std::string_view title, std::uint64_t count,
                         std::uint64_t limit, std::string_view hint);

struct KeyValueResponse {
  ui::Rect row;
  ui::Rect copy_button;
  bool copied = false;
};
// The key (muted, in a 78 × 18 cell), the value (monospace, one truncated
// line) and a Copy button at the right that puts the whole value on the
// system clipboard.
KeyValueResponse key_value_row(ui::Context& ctx, std::string_view key, std::string_view value);

// "#" and exactly six hexadecimal digits: the opaque colour; anything else
// (no "#", white space, other lengths, other characters) gives none.
std::optional<ui::Color32> parse_hex_color(std::string_view text);

}  // namespace vessarin::widgets
