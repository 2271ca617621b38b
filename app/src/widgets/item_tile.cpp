/*
 * Reserves layout space with empty items and draws the badge and text over it through the window's
 * draw list. The text sits in an inner group beside the badge and an outer group wraps both, so
 * the tile's full bounds can be read once that group ends.
 */
#include "widgets/item_tile.hpp"

#include <imgui.h>

#include <algorithm>

#include "ui/fonts.hpp"
#include "ui/painter.hpp"
#include "ui/text_layout.hpp"
#include "ui/visuals.hpp"
#include "widgets/card_text.hpp"
#include "widgets/chips.hpp"

namespace vessarin::widgets {

namespace {

constexpr float kTileTextSize = 14;

void tile_text(std::string_view text, ui::Color32 colour, float width, std::size_t rows) {
  ui::TextFormat format;
  format.size = kTileTextSize;
  format.color = to_straight_alpha(colour);
  ui::LayoutOptions options;
  options.wrap_width = std::max(width, 1.0f);
  options.max_rows = rows;
  // True for the one-row title alone, so it fills its row and may end inside a word; the second
  // line passes 0 rows and leaves this off.
  options.break_anywhere = rows == 1;
  const ui::Galley galley = ui::layout_text(text, format, options);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ui::paint_galley(ImGui::GetWindowDrawList(), at, galley);
  // Painting into the draw list does not move the cursor, so this item claims the space, at least
  // 14 points high.
  ImGui::Dummy(ImVec2(galley.size.x, std::max(galley.size.y, kTileTextSize)));
}

}  // namespace

ui::Color32 badge_glyph_color(ui::Color32 fill) {
  // Alpha plays no part. A fill of (200, 150, 50) gives 153.55 and a dark glyph; pure blue gives
  // 29.07 and a white one.
  const float luminance = 0.299f * fill.r + 0.587f * fill.g + 0.114f * fill.b;
  return luminance > 145 ? ui::Color32::rgb(29, 32, 33) : ui::Color32::rgb(255, 255, 255);
}

ItemTileResponse item_tile(ui::Context& ctx, ui::Color32 colour, char32_t glyph, std::string_view title,
                           std::string_view second_line) {
  const ui::Visuals& v = ctx.visuals();
  ItemTileResponse out;
  ImGui::BeginGroup();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(kItemTileCell, kItemTileCell));
  out.badge = ui::Rect{at.x, at.y, at.x + kItemTileCell, at.y + kItemTileCell};
  const ImVec2 centre(at.x + kItemTileCell / 2, at.y + kItemTileCell / 2);
  const ui::Painter painter = ui::Painter::window();
  painter.circle_filled(centre, kItemTileRadius, to_straight_alpha(colour));
  painter.paint_icon_glyph(centre, ui::Align2::center_center(), glyph,
                           ui::font_for(ui::FontFamily::named(ui::kIconFamily), kItemTileGlyph), kItemTileGlyph,
                           badge_glyph_color(colour));
  ImGui::SameLine();
  ImGui::BeginGroup();
  // Read after SameLine, so this is the room right of the badge.
  const float column = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  tile_text(title, strong_text_color(v), column, 1);
  tile_text(second_line, v.weak_text_color(), column, 0);
  ImGui::EndGroup();
  ImGui::EndGroup();
  const ImVec2 lo = ImGui::GetItemRectMin();
  const ImVec2 hi = ImGui::GetItemRectMax();
  out.whole = ui::Rect{lo.x, lo.y, hi.x, hi.y};
  return out;
}

}  // namespace vessarin::widgets
