// Pipe tables of agent markdown, drawn apart from the CommonMark viewer: from
// the estimated width (a character count, no text shaping) a table becomes a
// plain grid, a horizontally scrolling grid or one card per row, inside its
// frame; every cell is one wrapping label with inline formatting.
#pragma once

#include <string>
#include <utility>
#include <string_view>
#include <vector>

#include "markdown/viewer.hpp"
#include "ui/context.hpp"
#include "ui/ids.hpp"
#include "view_model/markdown_rewrite.hpp"

namespace vessarin::markdown {

// The cells of a table laid out at one column width and look, kept with the
// prepared text so a cached frame only paints the rows in view.
struct TableCache {
  float column_width = -1;
  ViewerStyle style;
  struct Row {
    std::vector<ViewerLayout> cells;
    float height = 0;
  };
  Row header;
  std::vector<Row> rows;
  // Stacked: per row the (header name, cell) layouts and the card's height.
  float card_width = -1;
  struct Card {
    std::vector<std::pair<ViewerLayout, ViewerLayout>> pairs;
    float height = 0;
  };
  std::vector<Card> cards;
};

// What a table drew, for tests and the probe.
struct TableResponse {
  view_model::TableLayout layout = view_model::TableLayout::Grid;
  ui::Rect frame;
};

TableResponse draw_markdown_table(ui::Context& ctx, const std::vector<std::string>& header,
                                  const std::vector<std::vector<std::string>>& rows, ui::WidgetId table_id,
                                  TableCache* cache = nullptr);

// One wrapping label of `text` with inline formatting at the available width.
void show_inline_markdown(ui::Context& ctx, std::string_view text, bool strong);

}  // namespace vessarin::markdown
