/*
 * Draws the rows, status line and empty state of the search list with ImGui, keeping no state
 * between frames. For a file header or a hit, an invisible button first claims the row's rectangle
 * and reports hover and click; the background, texts and highlights are then painted over it
 * through the window's draw list, which does not move the layout cursor. Clicks go back to the
 * caller as an index into the hit list, and the caller decides what opens. Rows share one button
 * id, so the caller must push a distinct id around each of them.
 */
#include "search_tab/search_widgets.hpp"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "ui/color.hpp"
#include "ui/fonts.hpp"
#include "ui/icons.hpp"
#include "ui/painter.hpp"
#include "ui/visuals.hpp"
#include "util/text.hpp"
#include "widgets/card_text.hpp"

namespace vessarin::app::search_tab {

namespace {

// Column for the line number. Numbers end 6 points before its right edge, at 36, and the snippet
// starts 6 points after it, at 48.
constexpr float kLineBoxWidth = 42;

ui::Color32 search_highlight_bg(const ui::Visuals& v) { return v.selection_bg; }
ui::Color32 search_highlight_fg(const ui::Visuals& v) {
  // A theme may leave the selection stroke transparent; matches would then be invisible on their
  // fill, so the normal text colour stands in.
  return v.selection_stroke.color.is_transparent() ? v.text_color() : v.selection_stroke.color;
}

void centred_text(ImFont* font, float size, ui::Color32 colour, std::string_view text) {
  const float width = ImGui::GetContentRegionAvail().x;
  const ImVec2 extent = font->CalcTextSizeA(size, width, 0, text.data(), text.data() + text.size());
  // Half the free width goes to the left: text 80 wide in 200 starts 60 in. Text as wide as the
  // space, or wider, starts at the cursor instead of being moved left out of view.
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (width - extent.x) / 2));
  ImGui::PushFont(font);
  ImGui::PushStyleColor(ImGuiCol_Text, colour.packed());
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopStyleColor();
  ImGui::PopFont();
}

// Byte offset of character `index` of `s`.
std::size_t char_byte(std::string_view s, std::size_t index) {
  std::size_t at = 0;
  // Steps by the decoded length, at least one byte so the loop moves on. For "éa" in UTF-8, index
  // 1 gives byte 2. An index past the end stops at the end of the string.
  for (std::size_t i = 0; i < index && at < s.size(); ++i) at += std::max<std::size_t>(text::decode_char(s.substr(at)).length, 1);
  return at;
}

// Paints `text` from `pos` in segments: highlighted ranges on the highlight
// fill in the highlight text colour, the rest in `normal`; cut at `right`.
void paint_snippet(const ui::Visuals& v, ImVec2 pos, float right, const Snippet& snippet, ui::Color32 normal) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  ImFont* font = ImGui::GetFont();
  const float size = ImGui::GetFontSize();
  const std::string_view s = snippet.text;
  // Cuts long text at `right`, and the 4 points above and below leave room for the highlight fill.
  // The rectangle is intersected with the current clip, so a row half scrolled out stays inside
  // the list.
  dl->PushClipRect(ImVec2(pos.x, pos.y - 4), ImVec2(right, pos.y + size + 4), true);
  float x = pos.x;
  std::size_t done = 0;
  // Paints bytes [from, to) at `x` and moves `x` past them, so the calls have to run from left to
  // right. An empty range paints nothing, as when the text starts with a match.
  const auto run = [&](std::size_t from, std::size_t to, bool lit) {
    if (from >= to) return;
    const char* b = s.data() + from;
    const char* e = s.data() + to;
    const float w = font->CalcTextSizeA(size, FLT_MAX, 0, b, e).x;
    if (lit) dl->AddRectFilled(ImVec2(x, pos.y - 1), ImVec2(x + w, pos.y + size + 1), search_highlight_bg(v).packed(), 2);
    dl->AddText(font, size, ImVec2(x, pos.y), (lit ? search_highlight_fg(v) : normal).packed(), b, e);
    x += w;
  };
  // Highlights are character positions, while the draw calls need bytes. They have to come in
  // ascending order without overlap, since `done` marks where the next plain stretch begins. In
  // "find foo now" with the range 5 to 8, the runs are 0 to 5 plain, 5 to 8 lit and 8 to 12 plain.
  for (const auto& [from, to] : snippet.highlights) {
    const std::size_t bf = char_byte(s, from);
    const std::size_t bt = char_byte(s, to);
    run(done, bf, false);
    run(bf, bt, true);
    done = bt;
  }
  run(done, s.size(), false);
  dl->PopClipRect();
}

struct RowBox {
  ImVec2 min;
  ImVec2 max;
  bool hovered = false;
  bool clicked = false;
};

RowBox row_box(float height) {
  RowBox box;
  // Taken before the button, which moves the cursor on to the next line.
  box.min = ImGui::GetCursorScreenPos();
  // ImGui does not accept an invisible button of zero width, so at least one point is kept.
  const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  box.clicked = ImGui::InvisibleButton("row", ImVec2(width, height));
  box.hovered = ImGui::IsItemHovered();
  box.max = ImVec2(box.min.x + width, box.min.y + height);
  if (box.hovered) ui::set_cursor(ui::Cursor::PointingHand);
  return box;
}

RowClick draw_file_header(ui::Context& ctx, const FileGroup& group) {
  const ui::Visuals& v = ctx.visuals();
  const RowBox box = row_box(kRowHeight);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  if (box.hovered) {
    dl->AddRectFilled(box.min, box.max, ui::scale_color(v.selection_bg, 0.18f).packed());
  }
  const float size = ImGui::GetFontSize();
  const float text_y = box.min.y + (kRowHeight - size) / 2;
  float x = box.min.x + 2;
  // The hit count in a rounded badge.
  const std::string count = std::to_string(group.hits.size());
  ImFont* font = ImGui::GetFont();
  // The badge grows with its number: 6 points of padding on both sides make digits 10 wide a badge
  // of 22. The smaller font leaves it room within the row height.
  const float small = size * 0.85f;
  const ImVec2 extent = font->CalcTextSizeA(small, FLT_MAX, 0, count.c_str());
  const ImVec2 badge_min(x, box.min.y + (kRowHeight - extent.y - 2) / 2);
  const ImVec2 badge_max(x + extent.x + 12, badge_min.y + extent.y + 2);
  dl->AddRectFilled(badge_min, badge_max, v.inactive.weak_bg_fill.packed(), 8);
  dl->AddText(font, small, ImVec2(x + 6, badge_min.y + 1), v.text_color().packed(), count.c_str());
  x = badge_max.x + 6;
  const ui::Painter painter(dl);
  for (char32_t glyph : {ui::code_point(ui::Icon::CaretDown), ui::code_point(ui::Icon::File)}) {
    const ui::Rect r = painter.paint_icon_glyph(ImVec2(x, box.min.y + kRowHeight / 2), ui::Align2::left_center(), glyph,
                                                ui::font_with_glyph(ui::proportional_font(14), glyph, 14), 14,
                                                v.weak_text_color());
    // Advances by at least 14 points, so a narrow or empty glyph does not pull the file name to
    // the left.
    x += std::max(r.width(), 14.0f) + 4;
  }
  const std::string_view rel = group.rel;
  // Splits at the last slash: "src/ui/a.cpp" shows "a.cpp" first and then "src/ui" in the weak
  // colour. A file in the workspace root has no slash and gets just its name.
  const std::size_t slash = rel.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? rel : rel.substr(slash + 1);
  // Name and folder are not shortened, so the clip keeps a long path inside the row.
  dl->PushClipRect(box.min, box.max, true);
  dl->AddText(font, size, ImVec2(x, text_y), v.text_color().packed(), name.data(), name.data() + name.size());
  x += font->CalcTextSizeA(size, FLT_MAX, 0, name.data(), name.data() + name.size()).x + 6;
  if (slash != std::string_view::npos) {
    const std::string_view folder = rel.substr(0, slash);
    dl->AddText(font, size, ImVec2(x, text_y), v.weak_text_color().packed(), folder.data(),
                folder.data() + folder.size());
  }
  dl->PopClipRect();
  if (!box.clicked) return std::nullopt;
  // The group's first hit stands for the file, so a group must hold at least one hit.
  return RowClickAt{group.hits.front(), true};
}

RowClick draw_hit(ui::Context& ctx, std::size_t index, const SearchHit& hit, std::string_view query,
                  const std::optional<std::pair<std::filesystem::path, std::uint32_t>>& active_hit) {
  const ui::Visuals& v = ctx.visuals();
  const RowBox box = row_box(kRowHeight);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // Compared by path and line rather than by index, so the mark does not depend on the hit's place
  // in the list. Two hits with the same path and line would both be marked.
  const bool active = active_hit && hit.line != 0 && active_hit->first == hit.path && active_hit->second == hit.line;
  if (active) {
    dl->AddRectFilled(box.min, box.max, ui::scale_color(v.selection_bg, 0.85f).packed(), 3);
    dl->AddRect(box.min, box.max, v.selection_stroke.color.packed(), 3, 0, 1);
  } else if (box.hovered) {
    dl->AddRectFilled(box.min, box.max, ui::scale_color(v.selection_bg, 0.35f).packed(), 3);
  }
  const float size = ImGui::GetFontSize();
  const float text_y = box.min.y + (kRowHeight - size) / 2;
  const std::string number = hit.line == 0 ? std::string("file") : std::to_string(hit.line);
  ImFont* font = ImGui::GetFont();
  const float number_width = font->CalcTextSizeA(size, FLT_MAX, 0, number.c_str()).x;
  // Right-aligned in the column: a number 14 wide starts at 42 - 6 - 14 = 22. One too wide for the
  // column starts at the row's left edge.
  dl->AddText(font, size, ImVec2(box.min.x + std::max(0.0f, kLineBoxWidth - 6 - number_width), text_y),
              v.weak_text_color().packed(), number.c_str());
  const ImVec2 at(box.min.x + kLineBoxWidth + 6, text_y);
  if (hit.line == 0) {
    Snippet plain{"File name matches your query", {}};
    paint_snippet(v, at, box.max.x, plain, v.text_color());
  } else {
    // The snippet is built again on each draw from the hit's text and the query, so `query` has to
    // be the one that produced the hits.
    paint_snippet(v, at, box.max.x, make_snippet(hit.text, query), v.text_color());
  }
  if (!box.clicked) return std::nullopt;
  return RowClickAt{index, false};
}

}  // namespace

namespace {

// One piece of the status line: beside the previous one while it fits, else
// on the next line (the side bar is often narrow).
void status_piece(const char* text, ui::Color32 colour, bool first) {
  if (!first) {
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    // The last item's right edge is in screen coordinates, hence the window position in `right`.
    // This relies on the previous piece being the last item drawn. With that piece ending at 150,
    // a spacing of 8 and a text 90 wide, `after` is 248 and fits when `right` is 250.
    const float after = ImGui::GetItemRectMax().x + spacing + ImGui::CalcTextSize(text).x;
    if (after <= right) ImGui::SameLine();
  }
  ImGui::PushStyleColor(ImGuiCol_Text, colour.packed());
  ImGui::TextUnformatted(text);
  ImGui::PopStyleColor();
}

}  // namespace

void draw_search_status_line(ui::Context& ctx, const StatusLine& line) {
  const ui::Visuals& v = ctx.visuals();
  status_piece(line.text.c_str(), v.weak_text_color(), true);
  // Later pieces pass false, so they are placed against whichever piece was drawn last, even when
  // one in between is left out.
  if (line.live) status_piece("- live results", search_highlight_bg(v), false);
  if (line.capped) status_piece("- capped at 400", ui::Color32::rgb(0xd8, 0xa2, 0x00), false);
}

void draw_sidebar_empty_state(ui::Context& ctx, char32_t glyph, std::string_view title, std::string_view body) {
  const ui::Visuals& v = ctx.visuals();
  ImGui::PushID("sidebar_empty_state");
  // Grouping turns the block into a single item for the layout code that follows it.
  ImGui::BeginGroup();
  ImGui::Dummy(ImVec2(0, 18));
  centred_text(ui::font_with_glyph(ui::proportional_font(28), glyph, 28), 28, v.weak_text_color(),
               widgets::glyph_text(glyph));
  ImGui::Dummy(ImVec2(0, 4));
  centred_text(ui::proportional_font(15), 15, v.text_color(), title);
  centred_text(ui::proportional_font(13), 13, v.weak_text_color(), body);
  ImGui::EndGroup();
  ImGui::PopID();
}

RowClick draw_search_row(ui::Context& ctx, const SearchRow& row, const std::vector<FileGroup>& groups,
                         const std::vector<SearchHit>& hits, std::string_view query,
                         const std::optional<std::pair<std::filesystem::path, std::uint32_t>>& active_hit) {
  // Rows carry indices rather than copies, so `groups` and `hits` must be the same lists the rows
  // were built from.
  if (const auto* header = std::get_if<row::FileHeader>(&row)) return draw_file_header(ctx, groups[header->group]);
  if (const auto* hit = std::get_if<row::Hit>(&row)) return draw_hit(ctx, hit->hit, hits[hit->hit], query, active_hit);
  const auto& more = std::get<row::MoreInFile>(row);
  // This row has no button and so cannot be clicked. It moves the cursor by hand and does not fill
  // the full row height; the caller has to place the next row itself.
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 18);
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (kRowHeight - ImGui::GetFontSize()) / 2);
  ImGui::PushStyleColor(ImGuiCol_Text, ctx.visuals().weak_text_color().packed());
  ImGui::TextUnformatted(more_in_file_label(more.count).c_str());
  ImGui::PopStyleColor();
  return std::nullopt;
}

}  // namespace vessarin::app::search_tab
