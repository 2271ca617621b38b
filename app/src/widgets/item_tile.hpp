// The item tile: an icon on a round badge of the item's colour, and beside
// it the item's title on one line with its second line wrapping beneath. The
// side bar's extension list, the extension view's header and the settings
// pages draw their items with it.
#pragma once

#include <string_view>

#include "ui/color.hpp"
#include "ui/context.hpp"

namespace vessarin::widgets {

// The badge: a 36 × 36 cell holding a circle of radius 16; its glyph at 16.
inline constexpr float kItemTileCell = 36;
inline constexpr float kItemTileRadius = 16;
inline constexpr float kItemTileGlyph = 16;

// The glyph's colour on a badge: near-black (29, 32, 33) on a light fill
// (0.299 R + 0.587 G + 0.114 B above 145), white on a dark one.
ui::Color32 badge_glyph_color(ui::Color32 fill);

struct ItemTileResponse {
  ui::Rect badge;  // the 36 × 36 cell
  ui::Rect whole;
};

// Draws the tile at the cursor; `glyph` is a code point of the icon font.
ItemTileResponse item_tile(ui::Context& ctx, ui::Color32 colour, char32_t glyph, std::string_view title,
                           std::string_view second_line);

}  // namespace vessarin::widgets
