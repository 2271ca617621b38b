// The vocabulary every tool card is drawn with: the accent colour, the fixed
// amber, green and red, the card frame (a box one block of the transcript
// wide), the short-result test, the title row, the line counting hidden list
// items, the icon note and the mission-claim summary. Colours are
// premultiplied RGBA; painting goes through `paint_colour`.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/color.hpp"
#include "ui/context.hpp"
#include "ui/layout.hpp"
#include "ui/visuals.hpp"

namespace vessarin::tool_cards {

inline constexpr ui::Color32 kCardAmber = ui::Color32::rgb(216, 162, 0);
inline constexpr ui::Color32 kCardGreen = ui::Color32::rgb(57, 217, 138);
inline constexpr ui::Color32 kCardRed = ui::Color32::rgb(208, 87, 87);

// The selection stroke in a dark theme, the selection fill in a light one.
ui::Color32 accent_colour(const ui::Visuals& visuals);
// The colour as the painter wants it (straight alpha).
ui::Color32 paint_colour(ui::Color32 premultiplied);
// The transcript's small text size.
float card_small_size();

// The lines of a result: split at line feeds, a carriage return before a line
// feed (or at the very end) dropped; a final line feed ends the last line
// rather than starting an empty one, so an empty text has no lines.
std::vector<std::string_view> card_lines(std::string_view text);
// The text without white space at either end.
std::string_view trim_card_text(std::string_view text);

// At most 2 lines and fewer than 401 characters once trimmed.
bool is_short_result(std::string_view text);

struct CardFrameStyle {
  ui::Color32 stroke;
  ui::Color32 fill;
  ui::Margin margin = ui::Margin{8, 8, 6, 6};
  float radius = 5;
  float item_spacing_y = 3;
};
// The usual card: `widget_stroke` × 0.6 around `faint_bg`.
CardFrameStyle usual_card_style(const ui::Visuals& visuals);
// The card's width at the cursor: the available width less 4, at least 1.
float card_width();
// Draws the frame at the cursor, `card_width()` wide, with `content(w)` inside
// (w the card width), and takes its block. Returns the box.
ui::Rect card_frame(const CardFrameStyle& style, const std::function<void(float)>& content);

// A label in the small style (or monospace) cut to the available width.
enum class CardFit { Truncate, Wrap };
ui::Rect small_label(std::string_view text, ui::Color32 colour, CardFit fit = CardFit::Truncate, bool mono = false);
// The same label slanted as italic, or strong (see CardText for how either is
// drawn with the one face the fonts have).
ui::Rect italic_small_label(std::string_view text, ui::Color32 colour, CardFit fit = CardFit::Truncate);
ui::Rect strong_small_label(std::string_view text, ui::Color32 colour, CardFit fit = CardFit::Truncate);

// The title row: the summary (small, weak) at the right edge when given; in
// the rest the icon and the title in `colour`, both cut to fit.
void draw_card_title_row(ui::Context& ctx, float width, std::optional<std::string_view> summary, char32_t icon,
                         ui::Color32 colour, std::string_view title);
void draw_card_title_row_with_badges(ui::Context& ctx, float width, std::optional<std::string_view> first_badge,
                                     std::optional<std::string_view> second_badge, char32_t icon, ui::Color32 colour,
                                     std::string_view title);

// "{icon}  +{n} more {noun}"; nothing (no space either) for 0.
std::string more_line_text(std::size_t hidden_count, std::string_view noun);
void draw_more_line(ui::Context& ctx, std::size_t hidden_count, std::string_view noun);

// The icon in `colour`, then the text (long runs broken every 48 characters)
// wrapping in the text colour.
void draw_icon_note(ui::Context& ctx, char32_t icon, std::string_view text, ui::Color32 colour);

struct ClaimSummaryInputs {
  std::optional<std::string> title;
  std::optional<std::string> first_badge;
  std::optional<std::string> second_badge;
  std::vector<std::pair<std::string, std::string>> pairs;
  std::string note;
  ui::Color32 title_colour;
  ui::Color32 key_colour;
};
// "Mission claimed" when the title is absent or empty.
std::string claim_summary_title(const ClaimSummaryInputs& inputs);
void draw_claim_summary(ui::Context& ctx, const ClaimSummaryInputs& inputs);

}  // namespace vessarin::tool_cards
