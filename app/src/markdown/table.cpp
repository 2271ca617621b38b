/*
 * Lays out the cells of a pipe table as wrapped text and paints them inside a frame, as a grid, a
 * grid in a horizontally scrolling child, or a stack of cards. draw_markdown_table picks the shape
 * from an estimated width; draw_grid or draw_stacked then gets its cell layouts ready and paints
 * from them. Both shapes share one TableCache, so laying out cells for one marks those of the
 * other as stale. Rows outside the clip rectangle are not painted but still count in the height
 * taken from the cursor.
 */
#include "markdown/table.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "markdown/viewer.hpp"
#include "ui/layout.hpp"
#include "ui/visuals.hpp"
#include "widgets/chips.hpp"
#include "widgets/row_widgets.hpp"

namespace vessarin::markdown {

namespace {

// Used both to work out the widths in draw_grid and to step between columns in paint_cells; the
// two must agree or the columns would miss the table's width.
constexpr float kColumnGap = 8;
constexpr float kCardGap = 6;

ui::Color32 table_color(ui::Color32 c) { return widgets::to_straight_alpha(c); }

using LaidRow = TableCache::Row;

// The header decides the number of columns: under three of them, a row with two cells gets an
// empty third, and a row with five loses its last two. The row is as high as its tallest cell; an
// empty cell still counts as one line because layout_segments never returns less.
LaidRow lay_row(const std::vector<std::string>& cells, std::size_t columns, float col_w, const ViewerStyle& style,
                bool strong) {
  LaidRow row;
  for (std::size_t c = 0; c < columns; ++c) {
    const std::string_view text = c < cells.size() ? std::string_view(cells[c]) : std::string_view();
    row.cells.push_back(layout_segments(view_model::parse_inline_markdown(text), col_w, style, strong));
    row.height = std::max(row.height, row.cells.back().height);
  }
  return row;
}

// col_w has to be the width the row was laid out at, since column c starts at c * (col_w + 8) and
// its fragments were wrapped to that width.
void paint_cells(const LaidRow& row, ImVec2 at_pos, float col_w, const ImVec2& clip_min, const ImVec2& clip_max) {
  if (at_pos.y > clip_max.y || at_pos.y + row.height < clip_min.y) return;
  ImDrawList* list = ImGui::GetWindowDrawList();
  for (std::size_t c = 0; c < row.cells.size(); ++c) {
    const ImVec2 origin(at_pos.x + static_cast<float>(c) * (col_w + kColumnGap), at_pos.y);
    for (const Fragment& f : row.cells[c].fragments) {
      if (f.flags & kFragCodeBg) {
        list->AddRectFilled(ImVec2(origin.x + f.x - 1, origin.y + f.y + 1),
                            ImVec2(origin.x + f.x + f.w + 1, origin.y + f.y + f.h - 1),
                            table_color(row.cells[c].style.code_bg).packed(), 2);
      }
      paint_fragment(list, origin, f);
    }
  }
}

// Lays the header and rows out at the column widths unless the cache holds them.
void lay_grid(TableCache& cache, const std::vector<std::string>& header,
              const std::vector<std::vector<std::string>>& rows, float col_w, float row_col_w, const ViewerStyle& style) {
  // Width, look and number of rows are compared, not the cell text, so a cache has to stay with
  // one table's content. row_col_w needs no test because it comes from the same width as col_w. A
  // fresh cache holds -1, which no width of 1 or more matches.
  if (cache.column_width == col_w && cache.style == style && cache.rows.size() == rows.size()) return;
  cache.column_width = col_w;
  // Both shapes share this style field. Once it is overwritten, the test in lay_cards could take
  // cards of the old look for current ones, hence the reset of card_width.
  cache.style = style;
  cache.card_width = -1;  // the cards' layouts were made for another look or none
  cache.header = lay_row(header, header.size(), col_w, style, true);
  cache.rows.clear();
  cache.rows.reserve(rows.size());
  for (const auto& row : rows) cache.rows.push_back(lay_row(row, header.size(), row_col_w, style, false));
}

// The grid: the header, a separator, then each row in its own frame. Draws
// from the cursor over `width` and takes its space.
void draw_grid(ui::Context& ctx, const std::vector<std::string>& header,
               const std::vector<std::vector<std::string>>& rows, float width, const ViewerStyle& style,
               TableCache& cache) {
  const ui::Visuals& v = ctx.visuals();
  const std::size_t columns = header.size();
  // A row's text sits 6 in from its frame on both sides, so its columns share 12 less than the
  // header's. At a width of 340 with three columns the header gets (340 - 16) / 3 = 108 each and
  // the rows (340 - 12 - 16) / 3 = 104. The grid shapes are chosen for two columns or more, so
  // columns - 1 doesn't wrap around.
  const float col_w = std::max(1.0f, (width - kColumnGap * static_cast<float>(columns - 1)) / static_cast<float>(columns));
  const float row_col_w = std::max(1.0f, (width - 12 - kColumnGap * static_cast<float>(columns - 1)) / static_cast<float>(columns));
  lay_grid(cache, header, rows, col_w, row_col_w, style);
  ImDrawList* list = ImGui::GetWindowDrawList();
  const ImVec2 clip_min = list->GetClipRectMin();
  const ImVec2 clip_max = list->GetClipRectMax();
  const ImVec2 top = ImGui::GetCursorScreenPos();
  float y = top.y;
  paint_cells(cache.header, ImVec2(top.x, y), col_w, clip_min, clip_max);
  y += cache.header.height;
  list->AddLine(ImVec2(top.x, y + 0.5f), ImVec2(top.x + width, y + 0.5f), table_color(v.noninteractive.bg_stroke.color).packed(),
                std::max(v.noninteractive.bg_stroke.width, 1.0f));
  y += 1 + 4;
  const ImU32 stroke = table_color(ui::scale_color(v.noninteractive.bg_stroke.color, 0.7f)).packed();
  const ImU32 fill = table_color(ui::scale_color(v.faint_bg, 0.55f)).packed();
  // y moves on for skipped rows too, which keeps the space taken the same while scrolling. A
  // header 19 high and two rows of 19 take 19 + 5 + 2 * (19 + 10 + 4) = 90.
  for (std::size_t r = 0; r < cache.rows.size(); ++r) {
    const LaidRow& row = cache.rows[r];
    const float h = row.height + 10;
    if (y <= clip_max.y && y + h >= clip_min.y) {
      // Stripes follow the row's index, so they don't swap as rows leave the view.
      if (r % 2 == 0) list->AddRectFilled(ImVec2(top.x, y), ImVec2(top.x + width, y + h), fill, 4);
      list->AddRect(ImVec2(top.x, y), ImVec2(top.x + width, y + h), stroke, 4, 0, 1);
      paint_cells(row, ImVec2(top.x + 6, y + 5), row_col_w, clip_min, clip_max);
    }
    y += h + 4;
  }
  ImGui::Dummy(ImVec2(width, y - top.y));
}

void lay_cards(TableCache& cache, const std::vector<std::string>& header,
               const std::vector<std::vector<std::string>>& rows, float inner, const ViewerStyle& style) {
  if (cache.card_width == inner && cache.style == style && cache.cards.size() == rows.size()) return;
  cache.card_width = inner;
  cache.style = style;
  cache.column_width = -1;  // the grid's layouts were made for another look or none
  ViewerStyle small = style;
  small.body_size = widgets::small_text_size();
  // Names are laid out as strong text, which takes its colour from this field, so they come out
  // bold but weak in colour. The cache keeps the caller's style, not this variant, or the next
  // comparison would fail.
  small.strong = style.weak;
  cache.cards.clear();
  cache.cards.reserve(rows.size());
  for (const auto& row : rows) {
    TableCache::Card card;
    // Padding of 6 above and below. draw_stacked repeats this padding and the 3 between pairs, so
    // the two must change together. Two columns with names 16 high and values 19 high give 12 + 35
    // + 3 + 35 = 85.
    card.height = 12;
    for (std::size_t c = 0; c < header.size(); ++c) {
      ViewerLayout name = layout_segments({{view_model::SegmentKind::Text, header[c], {}}}, inner, small, true);
      const std::string_view cell = c < row.size() ? std::string_view(row[c]) : std::string_view();
      ViewerLayout value = layout_segments(view_model::parse_inline_markdown(cell), inner, style, false);
      card.height += name.height + value.height + (c > 0 ? 3 : 0);
      card.pairs.emplace_back(std::move(name), std::move(value));
    }
    cache.cards.push_back(std::move(card));
  }
}

void draw_stacked(ui::Context& ctx, const std::vector<std::string>& header,
                  const std::vector<std::vector<std::string>>& rows, float width, const ViewerStyle& style,
                  TableCache& cache) {
  const ui::Visuals& v = ctx.visuals();
  const float inner = std::max(width - 16, 1.0f);
  lay_cards(cache, header, rows, inner, style);
  ImDrawList* list = ImGui::GetWindowDrawList();
  const ImVec2 clip_min = list->GetClipRectMin();
  const ImVec2 clip_max = list->GetClipRectMax();
  const ImVec2 top = ImGui::GetCursorScreenPos();
  const ImU32 stroke = table_color(ui::scale_color(v.noninteractive.bg_stroke.color, 0.85f)).packed();
  const ImU32 fill = table_color(ui::scale_color(v.faint_bg, 0.45f)).packed();
  const ImU32 code_bg = table_color(style.code_bg).packed();
  float y = top.y;
  for (std::size_t r = 0; r < cache.cards.size(); ++r) {
    const TableCache::Card& card = cache.cards[r];
    if (r > 0) y += kCardGap;
    const float h = card.height;
    if (y <= clip_max.y && y + h >= clip_min.y) {
      list->AddRectFilled(ImVec2(top.x, y), ImVec2(top.x + width, y + h), fill, 5);
      list->AddRect(ImVec2(top.x, y), ImVec2(top.x + width, y + h), stroke, 5, 0, 1);
      float cy = y + 6;
      for (std::size_t c = 0; c < card.pairs.size(); ++c) {
        if (c > 0) cy += 3;
        for (const Fragment& f : card.pairs[c].first.fragments) paint_fragment(list, ImVec2(top.x + 8, cy), f);
        cy += card.pairs[c].first.height;
        for (const Fragment& f : card.pairs[c].second.fragments) {
          if (f.flags & kFragCodeBg) {
            list->AddRectFilled(ImVec2(top.x + 8 + f.x - 1, cy + f.y + 1),
                                ImVec2(top.x + 8 + f.x + f.w + 1, cy + f.y + f.h - 1), code_bg, 2);
          }
          paint_fragment(list, ImVec2(top.x + 8, cy), f);
        }
        cy += card.pairs[c].second.height;
      }
    }
    y += h;
  }
  ImGui::Dummy(ImVec2(width, std::max(y - top.y, 0.0f)));
}

}  // namespace

TableResponse draw_markdown_table(ui::Context& ctx, const std::vector<std::string>& header,
                                  const std::vector<std::vector<std::string>>& rows, ui::WidgetId table_id,
                                  TableCache* cache) {
  TableCache local;
  // Without a caller's cache the cells are laid out afresh on each call.
  TableCache& cells = cache != nullptr ? *cache : local;
  TableResponse response;
  const ui::Visuals& v = ctx.visuals();
  const float avail = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  const std::vector<float> widths = view_model::table_column_widths(header, rows);
  const float estimated = view_model::table_width(widths);
  response.layout = header.size() < 2 ? view_model::TableLayout::Stacked : view_model::choose_table_layout(header.size(), estimated, avail);
  const ViewerStyle style = viewer_style(v, ImGui::GetFontSize());
  ui::Frame frame;
  frame.margins(ui::Margin{8, 8, 6, 6})
      .stroked(ui::Stroke{1, table_color(ui::scale_color(v.noninteractive.bg_stroke.color, 1.25f))})
      .rounded(v.noninteractive.rounding)
      .fixed_width(avail);
  const ui::FrameResponse fr = frame.show([&] {
    const float inner = std::max(std::min(ImGui::GetContentRegionAvail().x, avail), 1.0f);
    // Without columns the frame stays empty; draw_stacked would otherwise draw a bare card 12 high
    // for each row.
    if (header.empty()) return;
    switch (response.layout) {
      case view_model::TableLayout::Grid: draw_grid(ctx, header, rows, inner, style, cells); break;
      case view_model::TableLayout::Stacked: draw_stacked(ctx, header, rows, inner, style, cells); break;
      case view_model::TableLayout::Scrolling: {
        // At least one point wider than the child, so that there is something to scroll and the
        // horizontal bar appears.
        const float content = std::max(estimated, inner + 1);
        // The grid's height is known only once drawn; the child keeps last
        // frame's and asks for one more frame when it changed.
        ui::Memory& memory = ctx.memory();
        const ui::WidgetId hscroll = ui::with_word(table_id, "hscroll");
        float& height = memory.get_or_insert<float>(ui::with_word(hscroll, "height"), 40.0f);
        const float scrollbar = ImGui::GetStyle().ScrollbarSize;
        ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 0));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
        // Keeps the stored height when BeginChild reports the child as not visible, so a table out
        // of view asks for no repaint.
        float drawn = height;
        if (ImGui::BeginChild(hscroll, ImVec2(inner, height + scrollbar), false, ImGuiWindowFlags_HorizontalScrollbar)) {
          const float y0 = ImGui::GetCursorScreenPos().y;
          draw_grid(ctx, header, rows, content, style, cells);
          drawn = ImGui::GetCursorScreenPos().y - y0;
        }
        ImGui::EndChild();
        ImGui::PopStyleVar();
        ImGui::PopStyleColor();
        // height refers to the value in the toolkit's memory, so the assignment lasts into the
        // next frame. The tolerance of half a point keeps tiny differences from asking for frame
        // after frame.
        if (std::fabs(drawn - height) > 0.5f) {
          height = drawn;
          ctx.request_repaint("markdown table height");
        }
        break;
      }
    }
  });
  response.frame = fr.rect;
  ImGui::Dummy(ImVec2(0, 4));
  return response;
}

// Laid out anew on each call, with no cache. Links get their look but no entry in the layout, so a
// click on one does nothing here.
void show_inline_markdown(ui::Context& ctx, std::string_view text, bool strong) {
  const ViewerStyle style = viewer_style(ctx.visuals(), ImGui::GetFontSize());
  const ViewerLayout layout =
      layout_segments(view_model::parse_inline_markdown(text), std::max(ImGui::GetContentRegionAvail().x, 1.0f), style, strong);
  paint_layout(ctx, layout);
}

}  // namespace vessarin::markdown
