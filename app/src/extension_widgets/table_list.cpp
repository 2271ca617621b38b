// Tables, lists and list rows of an extension view.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <string>
#include <variant>
#include <vector>

#include "extension_widgets/draw_helpers.hpp"
#include "extension_widgets/view_widgets.hpp"
#include "ui/painter.hpp"
#include "util/text.hpp"
#include "widgets/card_text.hpp"
#include "widgets/chips.hpp"

namespace vessarin::app::extension_widgets {

namespace {

constexpr float kCellHeight = 16;
// Used between columns and, through the item spacing draw_table pushes, between rows as well.
constexpr float kCellGap = 4;
constexpr float kRowIconSize = 14;

// What a table or list shows when it has no rows.
enum class DataState { Rows, Loading, Failed };

// `state` matters only while `rows` is empty. Rows with no entries means the source was read and
// held nothing, and `error` is filled only for Failed.
template <class Row>
struct PartData {
  DataState state = DataState::Rows;
  std::string error;
  std::vector<Row> rows;
};

// A "mcp.result" part's rows: loading until its entry arrives (and without
// a view to key it by), the entry's error, or the rows `read` takes from it.
template <class Row, class KeyOf, class Read>
PartData<Row> fetched_part(const HostData& data, KeyOf key_of, Read read) {
  PartData<Row> out;
  if (data.view == nullptr) {
    out.state = DataState::Loading;
    return out;
  }
  const ext::WidgetDataKey key = key_of(std::string(data.view->extension_id), std::string(data.view->view_id));
  const ext::WidgetResult* entry = ext::lookup_widget_result(data.view->cache, key);
  if (entry == nullptr) {
    out.state = DataState::Loading;
  } else if (entry->message) {
    out.state = DataState::Failed;
    out.error = *entry->message;
  } else {
    out.rows = read(key);
    // Cut before the caller counts the rows, so the number in the heading is that of the rows
    // shown, not of the rows fetched.
    if (out.rows.size() > kMaxShownRows) out.rows.resize(kMaxShownRows);
  }
  return out;
}

PartData<ext::TableRow> table_data(const ext::ViewTable& table, const HostData& data) {
  if (!ext::is_mcp_result_source(table.source)) return {DataState::Rows, {}, ext::static_table_rows(table)};
  // The first lambda takes the ids by value so that it can move them into the key. The second may
  // dereference `data.view` because fetched_part returns before calling it when that is null.
  return fetched_part<ext::TableRow>(
      data, [&](std::string e, std::string v) { return ext::WidgetDataKey::table(std::move(e), std::move(v), table); },
      [&](const ext::WidgetDataKey& key) { return ext::table_rows_from_results(data.view->cache, key, table).rows; });
}

// Null means the source names no host list, and list_data then falls back to the static items. A
// known source without rows is a different case: it gives a pointer to an empty vector, so the
// list ends up with its empty text even if it has static items.
const std::vector<ext::ViewListItem>* host_list(std::string_view source, const ext::WorkbenchSnapshot& facts) {
  const std::string_view s = text::trim(source);
  if (s == "git.changes") return &facts.git_changes;
  if (s == "missions.open") return &facts.missions_open;
  if (s == "missions.blocked") return &facts.missions_blocked;
  return nullptr;
}

// Sources are tried in a fixed order: fetched results, then the host's own lists, then the items
// written in the view. The last two cannot fail or load, so they keep the default Rows state.
PartData<ext::WidgetItem> list_data(const ext::ViewList& list, const HostData& data) {
  if (ext::is_mcp_result_source(list.source)) {
    return fetched_part<ext::WidgetItem>(
        data, [&](std::string e, std::string v) { return ext::WidgetDataKey::list(std::move(e), std::move(v), list); },
        [&](const ext::WidgetDataKey& key) { return ext::list_items_from_results(data.view->cache, key, list).items; });
  }
  PartData<ext::WidgetItem> out;
  if (const std::vector<ext::ViewListItem>* rows = host_list(list.source, data.facts)) {
    const std::size_t n = std::min(rows->size(), kMaxShownRows);
    out.rows.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
      const ext::ViewListItem& row = (*rows)[i];
      ext::WidgetItem item{row.title, row.subtitle, row.icon, row.tone, row.action, {}};
      ext::finish_list_item(item, list.action);
      out.rows.push_back(std::move(item));
    }
    return out;
  }
  out.rows = ext::static_list_items(list, kMaxShownRows);
  return out;
}

// A blank title suppresses the count and the gap above it too. Loading and failed parts have no
// rows yet, so they pass a count of 0.
void heading(std::string_view title, std::size_t count, const ThemeRoles& roles) {
  if (text::is_blank(title)) return;
  draw::space(4);
  draw::line(counted_heading(title, count), draw::format(roles.strong));
}

// The one line of a part without rows: loading, the error, or the empty text.
void no_rows_line(DataState state, std::string_view error, std::string_view empty, const ThemeRoles& roles) {
  if (state == DataState::Loading) {
    draw::line("Loading\u2026", draw::format(roles.weak));
  } else if (state == DataState::Failed) {
    // An error is wrapped where the other two texts are cut to one line, so that a long message
    // can be read in full.
    draw::wrapped(error, draw::format(roles.error));
  } else {
    draw::line(text::is_blank(empty) ? std::string_view("Nothing here") : empty, draw::format(roles.weak));
  }
  draw::space(6);
}

// One line of cells at the cursor, each cut to its cell and centred in it;
// its rectangle. A line out of sight only takes its place.
ui::Rect cell_line(const std::vector<std::string_view>& cells, float column, const ui::TextFormat& format) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // Gaps lie between cells only, so one is taken off: three cells in columns of 50 give 3 * 54 - 4
  // = 158. Without the empty case the width would come out as -4.
  const float width = cells.empty() ? 0 : static_cast<float>(cells.size()) * (column + kCellGap) - kCellGap;
  const ui::Rect rect{at.x, at.y, at.x + width, at.y + kCellHeight};
  // The size is reported before the visibility test, so that skipped lines still count towards the
  // scroll height and the rows below keep their places.
  ImGui::ItemSize(ImVec2(width, kCellHeight));
  if (!ImGui::IsRectVisible(ImVec2(rect.x0, rect.y0), ImVec2(rect.x1, rect.y1))) return rect;
  ImDrawList* list = ImGui::GetWindowDrawList();
  // One font for the line: a table draws hundreds of short cells a frame.
  ImFont* font = ui::font_for(format.family, format.size);
  const ImU32 colour = format.color.packed();
  float x = at.x;
  for (std::string_view cell : cells) {
    ImVec2 size = font->CalcTextSizeA(format.size, FLT_MAX, 0, cell.data(), cell.data() + cell.size());
    // `cut` owns the shortened text that `cell` then points into, so it has to live until AddText
    // has run. The size is measured again because centring needs the shortened width.
    std::string cut;
    if (size.x > column) {
      cut = ui::cut_to_width(cell, format, column);
      cell = cut;
      size = font->CalcTextSizeA(format.size, FLT_MAX, 0, cell.data(), cell.data() + cell.size());
    }
    // Half of what is left over goes on each side: a text 40 wide in a column of 60 starts 10 in.
    list->AddText(font, format.size, ImVec2(x + (column - size.x) / 2, at.y + (kCellHeight - size.y) / 2), colour,
                  cell.data(), cell.data() + cell.size());
    x += column + kCellGap;
  }
  return rect;
}

}  // namespace

// Rows are looked up before the heading because the heading shows their count. A hidden table, or
// one without a visible column, draws nothing at all, while one without rows still gets its
// heading and a single line of text.
ActionOut draw_table(ui::Context& ctx, const ext::ViewTable& table, const HostData& data, float width) {
  if (!ext::is_visible(data.facts, table.when, table.hide_when)) return std::nullopt;
  const std::vector<ext::ViewTableColumn> columns = ext::visible_table_columns(table.columns);
  if (columns.empty()) return std::nullopt;
  const ThemeRoles roles = theme_roles(ctx.visuals());
  const PartData<ext::TableRow> rows = table_data(table, data);
  heading(ext::interpolate_sources(data.facts, table.title), rows.rows.size(), roles);
  if (rows.rows.empty()) {
    no_rows_line(rows.state, rows.error, ext::interpolate_sources(data.facts, table.empty), roles);
    return std::nullopt;
  }
  ActionOut out;
  const float column = table_column_width(width, columns.size());
  // Pushed after the last early return, so that it is matched by the one pop below the loop.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(kCellGap, kCellGap));
  // These are views into `columns` first and into `rows.rows` later, so both must stay unchanged
  // while the lines are drawn. A column with a blank title is headed by its id.
  std::vector<std::string_view> cells;
  for (const ext::ViewTableColumn& c : columns) cells.push_back(text::trim(c.title).empty() ? text::trim(c.id)
                                                                                              : text::trim(c.title));
  cell_line(cells, column, draw::format(roles.strong));
  for (std::size_t r = 0; r < rows.rows.size(); ++r) {
    const ext::TableRow& row = rows.rows[r];
    cells.assign(row.cells.begin(), row.cells.end());
    // The highlight goes under the cells: keep its place before they paint.
    const ui::Painter painter = ui::Painter::window();
    const ui::Placeholder under = painter.placeholder();
    const ui::Rect rect = cell_line(cells, column, draw::format(roles.text));
    // The id comes from the row's position, so rows with equal cells stay separate widgets. A row
    // without an action is registered too, but it gets no click and no highlight.
    const draw::Hit hit = draw::interact(draw::stack_id("ext-table-row", r), rect, row.action.has_value());
    if (hit.hovered && row.action) {
      painter.fill_placeholder(under, [&] {
        painter.rect_filled(rect, ui::CornerRadii::same(3), widgets::to_straight_alpha(hover_fill(roles.selection_fill)));
      });
    }
    if (hit.clicked && row.action) out = row.action;
  }
  // Popped before the closing gap, because draw::space works out its dummy from the current item
  // spacing.
  ImGui::PopStyleVar();
  draw::space(6);
  return out;
}

ActionOut draw_list_row(ui::Context& ctx, const ext::WidgetItem& item, float width, float left, std::size_t index) {
  const ThemeRoles roles = theme_roles(ctx.visuals());
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float indent = std::max(at.x - left, 0.0f);
  // `width` counts from `left`, so indentation already used is taken off, and 12 more stays free:
  // a width of 300 with the cursor 20 right of `left` gives 300 - 20 - 12 = 268.
  const float w = std::max(std::max(width, 1.0f) - indent - 12, 1.0f);
  const std::string_view title = text::trim(item.title);
  const std::string_view subtitle = text::trim(item.subtitle);
  const bool icon = !text::is_blank(item.icon);
  ui::LayoutOptions wrap;
  // The text keeps 6 clear on each side, and an icon takes 22 more: a row of 268 wraps at 256
  // without an icon and at 234 with one. The wrap width stops at 32 even when the row is narrower.
  wrap.wrap_width = icon ? std::max(w - 34, 32.0f) : std::max(w - 12, 32.0f);
  const ui::Galley title_text = ui::layout_text(title, draw::format(roles.strong, draw::kSmallSize), wrap);
  const ui::Galley subtitle_text = ui::layout_text(subtitle, draw::format(roles.weak, draw::kSmallSize), wrap);
  // The title has 5 above and 5 below, and a subtitle adds its height plus a gap of 1. An icon
  // needs 5 + 14 + 5 = 24, so a lone title 12 high is raised from 22 to 24.
  float height = title_text.size.y + 10;
  if (!subtitle.empty()) height += subtitle_text.size.y + 1;
  height = std::max(height, icon ? 24.0f : 1.0f);
  const ui::Rect rect{at.x, at.y, at.x + w, at.y + height};
  ImGui::ItemSize(ImVec2(w, height));
  // The title and the row's place among its rows: two rows of one title
  // are still two widgets.
  ImGui::PushID("ext-list-row");
  ImGui::PushID(title.data(), title.data() + title.size());
  const draw::Hit hit = draw::interact(draw::stack_id("row", index), rect, item.action.has_value());
  ImGui::PopID();
  ImGui::PopID();
  const ui::Painter painter = ui::Painter::window();
  // The height is known from the galleys, so the hit test can run before anything is painted. The
  // fill then simply goes down first, with no placeholder as in draw_table.
  if (hit.hovered && item.action) {
    painter.rect_filled(rect, ui::CornerRadii::same(5), widgets::to_straight_alpha(hover_fill(roles.selection_fill)));
  }
  ImVec2 origin(rect.x0 + 6, rect.y0 + 5);
  if (icon) {
    const ui::Color32 colour = widgets::to_straight_alpha(tone_color(item.tone, ctx.visuals()));
    painter.paint_icon_glyph(ImVec2(origin.x + 7, origin.y + 7), ui::Align2::center_center(),
                             named_icon_glyph(item.icon),
                             ui::font_for(ui::FontFamily::named(ui::kIconFamily), kRowIconSize), kRowIconSize, colour);
    // The icon's box is 14 wide and 8 is left before the text.
    origin.x += 22;
  }
  ui::paint_galley(painter.list(), origin, title_text);
  if (!subtitle.empty()) ui::paint_galley(painter.list(), ImVec2(origin.x, origin.y + title_text.size.y + 1), subtitle_text);
  if (!item.action) return std::nullopt;
  widgets::tooltip_while(ctx, "ext-list-row-tip", hit.hovered, action_hover_text(*item.action));
  return hit.clicked ? item.action : std::nullopt;
}

ActionOut draw_list(ui::Context& ctx, const ext::ViewList& list, const HostData& data, float width, float left) {
  if (!ext::is_visible(data.facts, list.when, list.hide_when)) return std::nullopt;
  const ThemeRoles roles = theme_roles(ctx.visuals());
  const PartData<ext::WidgetItem> items = list_data(list, data);
  const std::string title = ext::interpolate_sources(data.facts, list.title);
  heading(title, items.rows.size(), roles);
  if (items.rows.empty()) {
    // Without a title or an empty text, a list with no rows leaves no trace. A fetched list is the
    // exception, since its loading line or error still has to appear.
    if (text::is_blank(title) && text::is_blank(list.empty) && !ext::is_mcp_result_source(list.source)) {
      return std::nullopt;
    }
    no_rows_line(items.state, items.error, ext::interpolate_sources(data.facts, list.empty), roles);
    return std::nullopt;
  }
  ActionOut out;
  for (std::size_t i = 0; i < items.rows.size(); ++i) {
    // A click does not end the loop, because the remaining rows still have to be drawn in this
    // frame.
    if (ActionOut a = draw_list_row(ctx, items.rows[i], width, left, i)) out = std::move(a);
  }
  draw::space(6);
  return out;
}

}  // namespace vessarin::app::extension_widgets
