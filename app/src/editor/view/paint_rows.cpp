// The rows of the text view: each visible line laid out once and kept, then
// painted with the current line, the selections, the server's underlines,
// the line number and fold marker, the text, the inlay hints, the carets and
// the input-method composition; the mouse places carets, selects words and
// drags selections on them. Wrapped (Markdown) rows fill a selection over
// each visual row it covers.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <string>

#include "editor/base/motion.hpp"
#include "editor/base/unicode.hpp"
#include "editor/view/editor_view.hpp"
#include "ui/painter.hpp"
#include "ui/visuals.hpp"

namespace vessarin::editor {

namespace {

constexpr float kLineBreakShown = 4;   // a selected line break, past the text
constexpr float kCaretWidth = 1.5f;
constexpr float kNumberGap = 6;
constexpr float kFoldMarkerLeft = 4;
constexpr float kFoldHitWidth = 12;
constexpr float kSemanticUnderline = 2;  // points above the row's bottom
constexpr float kSemanticShade = 0.7f;
constexpr float kInlayFontScale = 0.85f;
constexpr float kInlayFontMin = 9;
constexpr float kInlayShade = 0.85f;
constexpr float kInlayGap = 2;
const char* const kFoldClosed = "\u25B8";
const char* const kFoldOpen = "\u25BE";

// A row's layout: the whole line's, or for a long line the part laid out,
// placed where that part starts in the line.
struct EditorRowText {
  const ui::Galley& g;
  const LineWindow* w = nullptr;

  float left() const { return w ? w->left : 0; }
  float width() const { return w ? w->width : g.size.x; }
  std::size_t local(std::size_t c) const {
    if (!w) return c;
    return std::min(c > w->first ? c - w->first : 0, g.glyph_count());
  }
  // In window points, for a row whose text starts at `x0`. Far along a long
  // line `left` and the scroll are tens of millions of points, where a
  // float steps by several: the part's place on the screen is found first
  // (the two large values cancel exactly), and the small offset within the
  // part added to that, as the glyphs are placed.
  float origin(float x0) const { return x0 + left(); }
  ui::CursorRect screen_rect(float x0, std::size_t c) const {
    ui::CursorRect r = ui::cursor_rect(g, local(c));
    const float at = origin(x0);
    r.x += at;
    r.right += at;
    return r;
  }
  std::size_t column_at_screen(float x0, ImVec2 p) const {
    return (w ? w->first : 0) + ui::column_at(g, ImVec2(std::max(p.x - origin(x0), 0.0f), p.y));
  }
};

// One row as painted: its layout, its rectangle on the screen, where its
// text starts and the line's characters [s, e) (n of them).
struct PaintedRow {
  std::size_t line = 0;
  const ui::Galley& g;
  EditorRowText row;
  ImVec2 min;
  ImVec2 max;
  float x0 = 0;
  float y0 = 0;
  float height = 0;
  std::size_t s = 0;
  std::size_t n = 0;
  std::size_t e = 0;
  float col_x(std::size_t c) const { return row.screen_rect(x0, c).x; }
};

// Lines in sight without colours are asked for every frame until they come;
// the worker serves only the last of a burst.
void ask_missing_colours(const Highlighting& highlighting, std::size_t first, std::size_t end) {
  if (!highlighting.link || !highlighting.exchange_version.known() || first >= end) return;
  bool missing = highlighting.line_spans.empty();
  for (std::size_t line = first; line < end && !missing; ++line) missing = highlighting.line_spans.count(line) == 0;
  if (missing)
    highlight_worker::send_highlight_range(*highlighting.link, highlighting.exchange_version.at(), first, end);
}

// The text view's marks under the text: the current line and the
// selections (one running past the line shows its line break).
void paint_selections(const ui::Painter& painter, const PaintedRow& r, const ViewSelections& sel,
                      const RowPaint& paint) {
  if (paint.focused) {
    for (const Selection& one : sel.selections) {
      if (one.head >= r.s && one.head <= r.e) {
        painter.rect_filled(ui::Rect{r.min.x, r.min.y, r.max.x, r.max.y}, {}, paint.colors.current_line);
        break;
      }
    }
  }
  for (const Selection& one : sel.selections) {
    if (one.empty()) continue;
    const std::size_t lo = one.min();
    const std::size_t hi = one.max();
    if (r.e < lo || hi < r.s) continue;
    const std::size_t from = std::min(lo > r.s ? lo - r.s : 0, r.n);
    const std::size_t to = std::min(r.n, hi - r.s);
    if (paint.markdown) {
      paint_range_on_galley(painter, ImVec2(r.x0, r.y0), r.g, from, hi > r.e ? r.n : to, paint.colors.selection, 0);
      continue;
    }
    const float left = r.col_x(from);
    const float right = hi <= r.e ? r.col_x(to) : r.x0 + r.row.width() + kLineBreakShown;
    painter.rect_filled(ui::Rect{left, r.min.y, std::max(right, left + 1), r.max.y}, {}, paint.colors.selection);
  }
}

// The find bar's matches overlapping the line; one that starts at the
// line's end is not drawn on it.
void paint_find_matches(const ui::Painter& painter, const PaintedRow& r, const TextView& text, const RowPaint& paint) {
  if (!text.find_matches || text.find_matches->empty()) return;
  const std::vector<FindMatch>& all = *text.find_matches;
  auto it =
      std::upper_bound(all.begin(), all.end(), r.s, [](std::size_t at, const FindMatch& m) { return at < m.end; });
  for (; it != all.end() && it->start < r.e; ++it) {
    const std::size_t lead = it->start > r.s ? it->start - r.s : 0;
    const std::size_t from = std::min(r.n, lead);
    const std::size_t to = std::min(r.n, it->end > r.s ? it->end - r.s : 0);
    if (lead >= to) continue;
    const bool current = text.find_current && *text.find_current == *it;
    const ui::Color32 fill = current ? paint.colors.find_current : paint.colors.find;
    if (paint.markdown) {
      paint_range_on_galley(painter, ImVec2(r.x0, r.y0), r.g, from, to, fill, 2);
      continue;
    }
    const float left = r.col_x(from);
    const ui::Rect box{left, r.min.y, std::max(r.col_x(to), left + 1), r.max.y};
    painter.rect_filled(box, ui::CornerRadii::same(2), fill);
    if (current) painter.rect_stroke(box, ui::CornerRadii::same(2), ui::Stroke{1, paint.colors.find_outline});
  }
}

// The gutter: the line number, right-aligned, and the fold marker of the
// first range starting here; true when that marker was clicked.
bool paint_gutter(ImDrawList* list, ImFont* font, const PaintedRow& r, const FoldState& folds, const RowPaint& paint) {
  const float mid = r.min.y + (paint.markdown ? paint.line_height : r.height) / 2;
  const std::string number = std::to_string(r.line + 1);
  const ImVec2 number_size = font->CalcTextSizeA(font->FontSize, FLT_MAX, 0, number.c_str());
  list->AddText(font, font->FontSize, ImVec2(r.x0 - kNumberGap - number_size.x, mid - number_size.y / 2),
                paint.colors.weak.packed(), number.c_str());
  for (const FoldRange& range : folds.ranges) {
    if (range.start_line != r.line) continue;
    const char* marker = folds.collapsed.count(r.line) != 0 ? kFoldClosed : kFoldOpen;
    const ImVec2 ms = font->CalcTextSizeA(font->FontSize, FLT_MAX, 0, marker);
    list->AddText(font, font->FontSize, ImVec2(r.min.x + kFoldMarkerLeft, mid - ms.y / 2), paint.colors.weak.packed(),
                  marker);
    const ImVec2 hit_min(r.min.x + kFoldMarkerLeft - kFoldHitWidth / 2, r.min.y);
    const ImVec2 hit_max(hit_min.x + kFoldHitWidth, r.max.y);
    return ImGui::IsWindowHovered() && ImGui::IsMouseHoveringRect(hit_min, hit_max) &&
           ImGui::IsMouseClicked(ImGuiMouseButton_Left);
  }
  return false;
}

// The language state's marks: the server's underlines under the text, and
// over it the inlay hints (small weak text before their character; the
// text does not move for them) and the diagnostics' strokes, each only at
// the version it was asked for.
void paint_underlines(const ui::Painter& painter, const PaintedRow& r, const LanguageState& language,
                      const ViewOptions& options, std::uint64_t shown) {
  if (!options.semantic_highlight || !language.semantic.shown_at(shown)) return;
  for (const SemanticSpan& span : language.semantic.items) {
    if (span.start >= r.e || span.end <= r.s) continue;
    const std::size_t from = span.start > r.s ? span.start - r.s : 0;
    const std::size_t to = std::min(r.n, span.end - r.s);
    if (from >= to) continue;
    const float left = r.col_x(from);
    painter.rect_filled(ui::Rect{left, r.max.y - kSemanticUnderline, std::max(r.col_x(to), left + 1), r.max.y}, {},
                        ui::scale_color(span.color, kSemanticShade));
  }
}

void paint_hints_and_diagnostics(ui::Context& ctx, ImDrawList* list, ImFont* font, const ui::Painter& painter,
                                 const PaintedRow& r, const EditorDocument& doc, const LanguageState& language,
                                 const ViewOptions& options, const RowPaint& paint) {
  if (options.show_inlay_hints && language.inlay.shown_at(doc.version()) && !language.inlay.items.empty()) {
    const float hint_size = std::max(kInlayFontScale * font->FontSize, kInlayFontMin);
    const ImU32 hint_color = ui::scale_color(paint.colors.weak, kInlayShade).packed();
    for (const InlayHint& hint : language.inlay.items) {
      if (hint.position < r.s || hint.position > r.e) continue;
      const ImVec2 at(r.col_x(std::min(r.n, hint.position - r.s)) + kInlayGap, r.y0);
      list->AddText(font, hint_size, at, hint_color, hint.label.c_str());
    }
  }
  for (const lsp::LspDiagnostic& d : language.diagnostics) {
    const auto cols = diagnostic_columns(doc, d, r.line);
    if (!cols) continue;
    const float left = r.col_x(cols->first);
    const float right = std::max(r.col_x(std::min(cols->second, r.n)), left + kDiagnosticStrokeMin);
    const float y = r.max.y - kDiagnosticStrokeLift;
    painter.line(ImVec2(left, y), ImVec2(right, y),
                 ui::Stroke{kDiagnosticStrokeWidth, diagnostic_color(d.severity, ctx.visuals().dark)});
  }
}

// The text view's marks over the text: the primary caret's place, the
// carets (blinking together) and the input method's composition over the
// text after the caret.
void paint_carets(ImDrawList* list, ImFont* font, const ui::Painter& painter, const PaintedRow& r, TextView& text,
                  const ViewSelections& sel, std::size_t primary_head, const RowPaint& paint) {
  const bool primary_here = primary_head >= r.s && primary_head <= r.e;
  if (primary_here) {
    const ui::CursorRect c = r.row.screen_rect(r.x0, primary_head - r.s);
    text.caret_valid = true;
    text.caret_pos = ImVec2(c.x, r.y0 + std::max(c.bottom, paint.line_height));
  }
  if (paint.focused && paint.caret_visible) {
    for (const Selection& one : sel.selections) {
      if (one.head < r.s || one.head > r.e) continue;
      const ui::CursorRect c = r.row.screen_rect(r.x0, one.head - r.s);
      const float bottom = std::max(c.bottom, c.top + paint.line_height);
      painter.rect_filled(ui::Rect{c.x, r.y0 + c.top, c.x + kCaretWidth, r.y0 + bottom}, {}, paint.colors.text);
    }
  }
  if (paint.focused && !text.preedit.empty() && primary_here) {
    const ui::CursorRect c = r.row.screen_rect(r.x0, primary_head - r.s);
    const ImVec2 at(c.x, r.y0 + c.top);
    list->AddText(font, font->FontSize, at, paint.colors.text.packed(), text.preedit.c_str());
    const float w = std::max(font->CalcTextSizeA(font->FontSize, FLT_MAX, 0, text.preedit.c_str()).x, 2.0f);
    const float bottom = r.y0 + std::max(c.bottom, paint.line_height);
    painter.rect_filled(ui::Rect{at.x, bottom - 1, at.x + w, bottom}, {}, paint.colors.text);
  }
}

// The hover popup's part: the character under the pointer. It is counted
// again only when the pointer rests on another character (a long line would
// cost its length every frame); another character gets its own request and
// the old text goes.
void track_hover(ui::Context& ctx, const PaintedRow& r, const EditorDocument& doc, HoverPopup& hover,
                 std::optional<std::pair<std::size_t, std::size_t>>& hover_char) {
  const ImVec2 p = ImGui::GetIO().MousePos;
  const std::size_t c = std::min(r.n, r.row.column_at_screen(r.x0, ImVec2(p.x, std::max(p.y - r.y0, 0.0f))));
  if (hover_char != std::pair<std::size_t, std::size_t>{r.line, c}) {
    hover_char = {r.line, c};
    std::size_t units = 0;
    for (std::size_t k = 0; k < c; ++k) units += doc.char_at(r.s + k) >= 0x10000 ? 2 : 1;
    const std::pair<std::size_t, std::size_t> pos{r.line, units};
    if (hover.pos != pos) {
      hover.pos = pos;
      hover.since = ctx.time();
      hover.unasked = true;
      hover.pending.reset();
      hover.text.reset();
      // The request step ran before the rows: a frame at the rest's end sends it.
      ctx.request_repaint_after(std::chrono::milliseconds(static_cast<int>(kHoverRestSeconds * 1000) + 1),
                                "hover rest");
    }
  }
  hover.pointer = p;
}

// The mouse on a row (not on its fold marker): a double click selects the
// word, a click places the caret (Alt adds one, Shift extends) and starts
// a drag.
void row_mouse(ui::Context& ctx, EditorView& view, const PaintedRow& r, const EditorDocument& doc, ViewSelections& sel,
               ImGuiID focus_id) {
  const ImGuiIO& io = ImGui::GetIO();
  const auto column_under = [&](ImVec2 p) {
    return std::min(r.n, r.row.column_at_screen(r.x0, ImVec2(p.x, std::max(p.y - r.y0, 0.0f))));
  };
  const std::size_t s = r.s;
  if (ctx.input().pointer.double_clicked[0]) {
    ImGui::SetFocusID(focus_id, ImGui::GetCurrentWindow());
    const std::size_t c = column_under(io.MousePos);
    if (c >= r.n || !is_word_char(doc.char_at(s + c))) {
      view.set_selection(sel, s + c, s + c, RevealMode::Both);
    } else {
      std::size_t a = c;
      std::size_t b = c;
      while (a > 0 && is_word_char(doc.char_at(s + a - 1))) --a;
      while (b < r.n && is_word_char(doc.char_at(s + b))) ++b;
      view.set_selection(sel, s + a, s + b, RevealMode::Both);
    }
    view.text.dragging = false;
  } else if (ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
    ImGui::SetFocusID(focus_id, ImGui::GetCurrentWindow());
    const ImVec2 origin = io.MouseClickedPos[ImGuiMouseButton_Left];
    const std::size_t c = column_under(std::isfinite(origin.x) ? origin : io.MousePos);
    if (io.KeyAlt) {
      sel.selections.push_back(Selection{std::nullopt, s + c, s + c});
      sel.normalize();
      sel.goal_column.reset();
      sel.blink_reset = true;
    } else {
      sel.set_caret(s + c, io.KeyShift);
      // A drag begins with the press.
      view.text.dragging = true;
    }
  }
}

}  // namespace

ui::Galley layout_line(const EditorDocument& doc, std::size_t line,
                       const std::vector<highlight::HighlightSpan>* spans, float font_size, ui::Color32 color,
                       float wrap_width, std::size_t from, std::size_t to) {
  std::u32string text = doc.line_text(line);
  const std::size_t skip = std::min(from, text.size());
  if (skip > 0 || to < text.size()) text = text.substr(skip, to > skip ? to - skip : 0);
  ui::TextFormat format;
  format.size = font_size;
  format.family = ui::FontFamily::monospace();
  format.color = color;
  ui::LayoutOptions options;
  options.wrap_width = wrap_width > 0 ? wrap_width : std::numeric_limits<float>::infinity();
  std::vector<ui::TextSpan> parts;
  std::size_t at = 0;
  const auto push = [&](std::size_t from, std::size_t to, ui::Color32 c) {
    if (to <= from) return;
    ui::TextFormat f = format;
    f.color = c;
    parts.push_back(ui::TextSpan{encode_utf8(std::u32string_view(text).substr(from, to - from)), f});
  };
  if (spans != nullptr) {
    for (const highlight::HighlightSpan& s : *spans) {
      const std::size_t start = s.start > skip ? s.start - skip : 0;
      const std::size_t stop = s.end > skip ? s.end - skip : 0;
      const std::size_t from = std::min<std::size_t>(std::max<std::size_t>(start, at), text.size());
      const std::size_t to = std::min<std::size_t>(stop, text.size());
      if (to <= from) continue;
      push(at, from, color);
      push(from, to, ui::Color32::rgba(s.color.r, s.color.g, s.color.b, s.color.a));
      at = to;
    }
  }
  push(at, text.size(), color);
  if (parts.empty()) parts.push_back(ui::TextSpan{"", format});
  return ui::layout_spans(parts, options);
}

void paint_range_on_galley(const ui::Painter& painter, ImVec2 origin, const ui::Galley& galley, std::size_t from,
                           std::size_t to, ui::Color32 fill, float radius) {
  const ui::CursorRect a = ui::cursor_rect(galley, from);
  const ui::CursorRect b = ui::cursor_rect(galley, std::max(from, to));
  const float step = std::max(a.bottom - a.top, 1.0f);
  const float r = std::isfinite(radius) ? std::clamp(std::round(radius), 0.0f, 255.0f) : 0.0f;
  const float wide = std::max({galley.size.x, a.right, 1.0f});
  // Rows of one height: the last row is the one b's rectangle starts on.
  for (float y = a.top; step >= 0.5f; y += step) {
    const bool first_row = y <= a.top;
    const bool last_row = y + step > b.top + 0.25f;
    const float left = first_row ? a.x : 0;
    const float right = std::max(last_row ? b.x : wide, left + 1);
    painter.rect_filled(ui::Rect{origin.x + left, origin.y + y, origin.x + right, origin.y + y + step},
                        ui::CornerRadii::same(r), fill);
    if (last_row) break;
  }
}

const ui::Galley& EditorView::galley_of(const EditorDocument& doc, std::size_t line, const RowPaint& paint) {
  auto it = text.line_galleys.find(line);
  const auto spans = highlighting.line_spans.find(line);
  const std::vector<highlight::HighlightSpan>* line_colours =
      spans == highlighting.line_spans.end() ? nullptr : &spans->second;
  const std::size_t n = doc.line_len(line);
  if (!paint.markdown && n > kLongLineColumns) {
    // Only the columns in sight (and a step each side) are laid out; the
    // layout is made again once the view scrolls past them.
    LineWindow& w = long_line(doc, line);
    const float left = std::max(ImGui::GetScrollX() - paint.gutter, 0.0f);
    const float right = std::min(left + std::max(paint.text_area.width(), 1.0f) + paint.gutter, w.width);
    const bool covers = it != text.line_galleys.end() && w.left <= left &&
                        (w.left + it->second.size.x >= right || w.first + it->second.glyph_count() >= n);
    if (!covers) {
      const auto [from, to] = window_columns(w, n, left, right);
      w.first = from;
      w.left = window_column_x(doc, line, w, from);
      text.line_galleys.insert_or_assign(
          line, layout_line(doc, line, line_colours, kFontSize, paint.colors.text, 0, from, to));
      it = text.line_galleys.find(line);
    }
    return it->second;
  }
  if (it == text.line_galleys.end()) {
    it = text.line_galleys
             .emplace(line, layout_line(doc, line, line_colours, kFontSize, paint.colors.text,
                                        paint.markdown ? paint.wrap_width : 0))
             .first;
  }
  return it->second;
}

void EditorView::paint_rows(ui::Context& ctx, EditorTab& tab, std::size_t first, std::size_t end,
                            const RowPaint& paint) {
  const EditorDocument& doc = tab.document;
  ViewSelections& sel = tab.selections;
  ImDrawList* list = ImGui::GetWindowDrawList();
  const ui::Painter painter = ui::Painter::window();
  ImFont* font = ImGui::GetFont();
  // 1. Rows touch.
  text.visible_rows = std::max<std::size_t>(end > first ? end - first : 0, 1);
  // 2. Colours of the lines in sight.
  ask_missing_colours(highlighting, first, end);
  // 3. Layout of the lines in sight.
  bool heights_changed = false;
  for (std::size_t line = first; line < end; ++line) {
    if (text.folds.is_hidden(line)) continue;
    const ui::Galley& g = galley_of(doc, line, paint);
    if (!paint.markdown) continue;
    // A wrapped line's row is as tall as its text.
    const float h = std::max(g.size.y, paint.line_height);
    if (text.row_heights.size() <= line) {
      text.row_heights_changed_from(text.row_heights.size());
      text.row_heights.resize(line + 1, paint.line_height);
    }
    if (std::abs(text.row_heights[line] - h) > 0.5f) {
      text.row_heights[line] = h;
      text.row_heights_changed_from(line);
      heights_changed = true;
    }
  }
  heights_changed_ = heights_changed;
  if (heights_changed) ctx.request_repaint("wrapped rows measured");
  const float avail = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  const std::size_t primary_head = std::min(sel.selections.front().head, doc.size());
  bool first_row = true;
  std::optional<std::size_t> toggle_fold;
  // 4. Paint, part by part.
  for (std::size_t line = first; line < end; ++line) {
    if (text.folds.is_hidden(line)) continue;
    const ui::Galley& g = text.line_galleys.at(line);
    const auto win = paint.markdown ? text.line_windows.end() : text.line_windows.find(line);
    const EditorRowText row{g, win == text.line_windows.end() ? nullptr : &win->second};
    // 4.1 The row, at its exact size.
    const float width = paint.markdown ? avail : std::max(paint.gutter + row.width() + 8, avail);
    const float height = paint.markdown ? std::max(g.size.y, paint.line_height) : paint.line_height;
    const ImVec2 row_min = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(width, height));
    const std::size_t s = doc.line_start(line);
    const PaintedRow r{line,
                       g,
                       row,
                       row_min,
                       ImVec2(row_min.x + width, row_min.y + height),
                       row_min.x + paint.gutter,
                       row_min.y,
                       height,
                       s,
                       doc.line_len(line),
                       s + doc.line_len(line)};
    if (first_row) {
      first_row_top_ = r.y0;
      text_left_ = r.x0;
      first_row = false;
    }
    // 4.2 Under the text: the text view's current line and selections, the
    // language state's underlines, the find matches.
    paint_selections(painter, r, sel, paint);
    paint_underlines(painter, r, language_state, options, doc.version());
    paint_find_matches(painter, r, text, paint);
    // 4.3 The gutter.
    if (paint_gutter(list, font, r, text.folds, paint)) toggle_fold = line;
    // 4.4 The text.
    ui::paint_galley(list, ImVec2(row.origin(r.x0), r.y0), g);
    // 4.5 Over it: inlay hints and diagnostics, then the carets.
    paint_hints_and_diagnostics(ctx, list, font, painter, r, doc, language_state, options, paint);
    paint_carets(list, font, painter, r, text, sel, primary_head, paint);
    // 4.6 The pointer: the hover's character, then the mouse (not on the
    // fold marker).
    const bool over_row = ImGui::IsWindowHovered() && ImGui::IsMouseHoveringRect(r.min, r.max);
    if (over_row && ImGui::IsMousePosValid()) track_hover(ctx, r, doc, popups.hover, hover_char_);
    if (over_row && toggle_fold != line) row_mouse(ctx, *this, r, doc, sel, focus_id_);
  }
  if (toggle_fold) {
    if (text.folds.collapsed.count(*toggle_fold) != 0) {
      text.folds.collapsed.erase(*toggle_fold);
    } else {
      text.folds.collapsed.insert(*toggle_fold);
    }
    ctx.request_repaint("fold toggled");
  }
  // 5. Trim the kept layouts to the neighbourhood of the rows in sight.
  if (text.line_galleys.size() > kGalleyCacheLimit) {
    const std::size_t lo = first > kGalleyKeepLines ? first - kGalleyKeepLines : 0;
    const std::size_t hi = end + kGalleyKeepLines < end ? end : end + kGalleyKeepLines;
    std::erase_if(text.line_galleys, [&](const auto& kv) { return kv.first < lo || kv.first >= hi; });
    std::erase_if(text.line_windows, [&](const auto& kv) { return kv.first < lo || kv.first >= hi; });
  }
  // 6. The drag selection.
  if (text.dragging) drag_selection(ctx, tab, first, end, paint);
}

void EditorView::drag_selection(ui::Context& /*ctx*/, EditorTab& tab, std::size_t first, std::size_t end,
                                const RowPaint& paint) {
  if (!ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
    text.dragging = false;
    return;
  }
  if (!ImGui::IsMousePosValid()) return;
  const EditorDocument& doc = tab.document;
  const ImVec2 p = ImGui::GetIO().MousePos;
  std::size_t line = first;
  float offset = 0;
  if (paint.markdown) {
    // Wrapped rows: walk their heights down from the first painted row.
    if (first < end) {
      const auto height_of = [&](std::size_t l) {
        return l < text.row_heights.size() ? text.row_heights[l] : paint.line_height;
      };
      float top = first_row_top_;
      line = end - 1;
      for (std::size_t l = first; l < end; ++l) {
        if (top + height_of(l) > p.y || l + 1 == end) {
          line = l;
          break;
        }
        top += height_of(l);
      }
      offset = std::max(p.y - top, 0.0f);
    }
  } else {
    // Code rows are one line height each from the first painted row.
    const double rows = std::floor((p.y - first_row_top_) / paint.line_height);
    const double at = std::clamp(static_cast<double>(first) + rows, 0.0,
                                 static_cast<double>(std::max<std::size_t>(doc.line_count(), 1) - 1));
    line = static_cast<std::size_t>(at);
  }
  std::size_t column = 0;
  if (const auto it = text.line_galleys.find(line); it != text.line_galleys.end()) {
    const auto win = paint.markdown ? text.line_windows.end() : text.line_windows.find(line);
    const EditorRowText row{it->second, win == text.line_windows.end() ? nullptr : &win->second};
    column = std::min(doc.line_len(line), row.column_at_screen(text_left_, ImVec2(p.x, offset)));
  } else {
    column = p.y < first_row_top_ ? 0 : doc.line_len(line);
  }
  tab.selections.set_caret(doc.line_start(line) + column, true);
  if (p.y < paint.text_area.y0 || p.y > paint.text_area.y1) tab.selections.reveal_caret = true;
}

std::optional<std::pair<std::size_t, std::size_t>> diagnostic_columns(const EditorDocument& doc,
                                                                      const lsp::LspDiagnostic& diagnostic,
                                                                      std::size_t line) {
  const lsp::LspRange& r = diagnostic.range;
  const std::size_t first_line = std::min(r.start_line, r.end_line);
  const std::size_t last_line = std::max(r.start_line, r.end_line);
  if (line < first_line || line > last_line) return std::nullopt;
  const std::size_t a = doc.lsp_position_to_char(r.start_line, r.start_character);
  const std::size_t b = doc.lsp_position_to_char(r.end_line, r.end_character);
  const std::size_t lo = std::min(a, b);
  const std::size_t hi = std::max(a, b);
  const std::size_t s = doc.line_start(line);
  const std::size_t n = doc.line_len(line);
  if (hi < s || s + n < lo) return std::nullopt;
  const std::size_t from = std::min(n, lo > s ? lo - s : 0);
  const std::size_t to = std::max(std::min(n, hi - s), from + 1);
  return std::make_pair(from, to);
}

ui::Color32 diagnostic_color(lsp::DiagnosticSeverity severity, bool dark) {
  switch (severity) {
    case lsp::DiagnosticSeverity::Error:
      return dark ? ui::Color32::rgb(240, 108, 108) : ui::Color32::rgb(192, 58, 58);
    case lsp::DiagnosticSeverity::Warning:
      return dark ? ui::Color32::rgb(226, 192, 74) : ui::Color32::rgb(176, 134, 0);
    case lsp::DiagnosticSeverity::Information:
      return ui::Color32::rgb(90, 209, 230);
    case lsp::DiagnosticSeverity::Hint:
    case lsp::DiagnosticSeverity::Unspecified:
      break;
  }
  return ui::Color32::rgb(136, 136, 136);
}

}  // namespace vessarin::editor
