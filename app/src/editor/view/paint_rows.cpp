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

#include "editor/motion.hpp"
#include "editor/unicode.hpp"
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
  const ImGuiIO& io = ImGui::GetIO();
  ImDrawList* list = ImGui::GetWindowDrawList();
  const ui::Painter painter = ui::Painter::window();
  ImFont* font = ImGui::GetFont();
  // 1. Rows touch.
  text.visible_rows = std::max<std::size_t>(end > first ? end - first : 0, 1);
  // 2. Lines in sight without colours are asked for every frame until they
  // come; the worker serves only the last of a burst.
  if (highlighting.link && highlighting.exchange_version.known() && first < end) {
    bool missing = highlighting.line_spans.empty();
    for (std::size_t line = first; line < end && !missing; ++line) missing = highlighting.line_spans.count(line) == 0;
    if (missing)
      highlight_worker::send_highlight_range(*highlighting.link, highlighting.exchange_version.at(), first, end);
  }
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
  // 4. Paint.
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
    const ImVec2 row_max(row_min.x + width, row_min.y + height);
    const float x0 = row_min.x + paint.gutter;
    const float y0 = row_min.y;
    if (first_row) {
      first_row_top_ = y0;
      text_left_ = x0;
      first_row = false;
    }
    // 4.2 Positions.
    const std::size_t s = doc.line_start(line);
    const std::size_t n = doc.line_len(line);
    const std::size_t e = s + n;
    const auto col_x = [&](std::size_t c) { return row.screen_rect(x0, c).x; };
    // 4.3 The current line.
    if (paint.focused) {
      for (const Selection& one : sel.selections) {
        if (one.head >= s && one.head <= e) {
          painter.rect_filled(ui::Rect{row_min.x, row_min.y, row_max.x, row_max.y}, {}, paint.colors.current_line);
          break;
        }
      }
    }
    // 4.4 Selections; one running past the line shows its line break.
    for (const Selection& one : sel.selections) {
      if (one.empty()) continue;
      const std::size_t lo = one.min();
      const std::size_t hi = one.max();
      if (e < lo || hi < s) continue;
      const std::size_t from = std::min(lo > s ? lo - s : 0, n);
      const std::size_t to = std::min(n, hi - s);
      if (paint.markdown) {
        paint_range_on_galley(painter, ImVec2(x0, y0), g, from, hi > e ? n : to, paint.colors.selection, 0);
        continue;
      }
      const float left = col_x(from);
      const float right = hi <= e ? col_x(to) : x0 + row.width() + kLineBreakShown;
      painter.rect_filled(ui::Rect{left, row_min.y, std::max(right, left + 1), row_max.y}, {}, paint.colors.selection);
    }
    // 4.5 The server's underlines, only for the version they were made for.
    if (options.semantic_highlight && language_state.semantic.shown_at(doc.version())) {
      for (const SemanticSpan& span : language_state.semantic.items) {
        if (span.start >= e || span.end <= s) continue;
        const std::size_t from = span.start > s ? span.start - s : 0;
        const std::size_t to = std::min(n, span.end - s);
        if (from >= to) continue;
        const float left = col_x(from);
        painter.rect_filled(ui::Rect{left, row_max.y - kSemanticUnderline, std::max(col_x(to), left + 1), row_max.y},
                            {}, ui::scale_color(span.color, kSemanticShade));
      }
    }
    // 4.6 Find matches overlapping the line; one that starts at the line's
    // end is not drawn on it.
    if (text.find_matches && !text.find_matches->empty()) {
      const std::vector<FindMatch>& all = *text.find_matches;
      auto it = std::upper_bound(all.begin(), all.end(), s,
                                 [](std::size_t at, const FindMatch& m) { return at < m.end; });
      for (; it != all.end() && it->start < e; ++it) {
        const std::size_t lead = it->start > s ? it->start - s : 0;
        const std::size_t from = std::min(n, lead);
        const std::size_t to = std::min(n, it->end > s ? it->end - s : 0);
        if (lead >= to) continue;
        const bool current = text.find_current && *text.find_current == *it;
        const ui::Color32 fill = current ? paint.colors.find_current : paint.colors.find;
        if (paint.markdown) {
          paint_range_on_galley(painter, ImVec2(x0, y0), g, from, to, fill, 2);
          continue;
        }
        const float left = col_x(from);
        const ui::Rect box{left, row_min.y, std::max(col_x(to), left + 1), row_max.y};
        painter.rect_filled(box, ui::CornerRadii::same(2), fill);
        if (current) painter.rect_stroke(box, ui::CornerRadii::same(2), ui::Stroke{1, paint.colors.find_outline});
      }
    }
    // 4.7 The line number, right-aligned to the gutter.
    const float mid = row_min.y + (paint.markdown ? paint.line_height : height) / 2;
    const std::string number = std::to_string(line + 1);
    const ImVec2 number_size = font->CalcTextSizeA(font->FontSize, FLT_MAX, 0, number.c_str());
    list->AddText(font, font->FontSize, ImVec2(x0 - kNumberGap - number_size.x, mid - number_size.y / 2),
                  paint.colors.weak.packed(), number.c_str());
    // 4.8 The fold marker of the first range starting here.
    for (const FoldRange& r : text.folds.ranges) {
      if (r.start_line != line) continue;
      const char* marker = text.folds.collapsed.count(line) != 0 ? kFoldClosed : kFoldOpen;
      const ImVec2 ms = font->CalcTextSizeA(font->FontSize, FLT_MAX, 0, marker);
      list->AddText(font, font->FontSize, ImVec2(row_min.x + kFoldMarkerLeft, mid - ms.y / 2), paint.colors.weak.packed(),
                    marker);
      const ImVec2 hit_min(row_min.x + kFoldMarkerLeft - kFoldHitWidth / 2, row_min.y);
      const ImVec2 hit_max(hit_min.x + kFoldHitWidth, row_max.y);
      if (ImGui::IsWindowHovered() && ImGui::IsMouseHoveringRect(hit_min, hit_max) &&
          ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
        toggle_fold = line;
      }
      break;
    }
    // 4.9 The text.
    ui::paint_galley(list, ImVec2(row.origin(x0), y0), g);
    // 4.10 Inlay hints in small weak text before their character; the
    // text does not move for them.
    if (options.show_inlay_hints && language_state.inlay.shown_at(doc.version()) &&
        !language_state.inlay.items.empty()) {
      const float hint_size = std::max(kInlayFontScale * font->FontSize, kInlayFontMin);
      const ImU32 hint_color = ui::scale_color(paint.colors.weak, kInlayShade).packed();
      for (const InlayHint& hint : language_state.inlay.items) {
        if (hint.position < s || hint.position > e) continue;
        const ImVec2 at(col_x(std::min(n, hint.position - s)) + kInlayGap, y0);
        list->AddText(font, hint_size, at, hint_color, hint.label.c_str());
      }
    }
    // 4.11 Diagnostics: a stroke under the range, clamped to the text.
    for (const lsp::LspDiagnostic& d : language_state.diagnostics) {
      const auto cols = diagnostic_columns(doc, d, line);
      if (!cols) continue;
      const float left = col_x(cols->first);
      const float right = std::max(col_x(std::min(cols->second, n)), left + kDiagnosticStrokeMin);
      const float y = row_max.y - kDiagnosticStrokeLift;
      painter.line(ImVec2(left, y), ImVec2(right, y),
                   ui::Stroke{kDiagnosticStrokeWidth, diagnostic_color(d.severity, ctx.visuals().dark)});
    }
    // 4.12 The primary caret's place.
    if (primary_head >= s && primary_head <= e) {
      const ui::CursorRect r = row.screen_rect(x0, primary_head - s);
      text.caret_valid = true;
      text.caret_pos = ImVec2(r.x, y0 + std::max(r.bottom, paint.line_height));
    }
    // 4.13 Carets, blinking together.
    if (paint.focused && paint.caret_visible) {
      for (const Selection& one : sel.selections) {
        if (one.head < s || one.head > e) continue;
        const ui::CursorRect r = row.screen_rect(x0, one.head - s);
        const float bottom = std::max(r.bottom, r.top + paint.line_height);
        painter.rect_filled(ui::Rect{r.x, y0 + r.top, r.x + kCaretWidth, y0 + bottom}, {}, paint.colors.text);
      }
    }
    // 4.14 The input method's composition, over the text after the caret.
    if (paint.focused && !text.preedit.empty() && primary_head >= s && primary_head <= e) {
      const ui::CursorRect r = row.screen_rect(x0, primary_head - s);
      const ImVec2 at(r.x, y0 + r.top);
      list->AddText(font, font->FontSize, at, paint.colors.text.packed(), text.preedit.c_str());
      const float w = std::max(font->CalcTextSizeA(font->FontSize, FLT_MAX, 0, text.preedit.c_str()).x, 2.0f);
      const float bottom = y0 + std::max(r.bottom, paint.line_height);
      painter.rect_filled(ui::Rect{at.x, bottom - 1, at.x + w, bottom}, {}, paint.colors.text);
    }
    // 4.15 Hover: the character under the pointer.
    const bool over_row = ImGui::IsWindowHovered() && ImGui::IsMouseHoveringRect(row_min, row_max);
    if (over_row && ImGui::IsMousePosValid()) {
      const ImVec2 p = io.MousePos;
      const std::size_t c = std::min(n, row.column_at_screen(x0, ImVec2(p.x, std::max(p.y - y0, 0.0f))));
      // Counted again only when the pointer rests on another character (a
      // long line would cost its length every frame).
      if (hover_char_ != std::pair<std::size_t, std::size_t>{line, c}) {
        hover_char_ = {line, c};
        std::size_t units = 0;
        for (std::size_t k = 0; k < c; ++k) units += doc.char_at(s + k) >= 0x10000 ? 2 : 1;
        const std::pair<std::size_t, std::size_t> pos{line, units};
        if (popups.hover.pos != pos) {
          popups.hover.pos = pos;
          popups.hover.since = ctx.time();
          // Another character: its own request, the old text gone.
          popups.hover.unasked = true;
          popups.hover.pending.reset();
          popups.hover.text.reset();
          // The request step ran before the rows: a frame at the rest's end sends it.
          ctx.request_repaint_after(std::chrono::milliseconds(static_cast<int>(kHoverRestSeconds * 1000) + 1),
                                    "hover rest");
        }
      }
      popups.hover.pointer = p;
    }
    // 4.16 The mouse (not on the fold marker).
    if (!over_row || toggle_fold == line) continue;
    const auto column_under = [&](ImVec2 p) {
      return std::min(n, row.column_at_screen(x0, ImVec2(p.x, std::max(p.y - y0, 0.0f))));
    };
    if (ctx.input().pointer.double_clicked[0]) {
      ImGui::SetFocusID(focus_id_, ImGui::GetCurrentWindow());
      const std::size_t c = column_under(io.MousePos);
      if (c >= n || !is_word_char(doc.char_at(s + c))) {
        set_selection(sel, s + c, s + c, RevealMode::Both);
      } else {
        std::size_t a = c;
        std::size_t b = c;
        while (a > 0 && is_word_char(doc.char_at(s + a - 1))) --a;
        while (b < n && is_word_char(doc.char_at(s + b))) ++b;
        set_selection(sel, s + a, s + b, RevealMode::Both);
      }
      text.dragging = false;
    } else if (ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
      ImGui::SetFocusID(focus_id_, ImGui::GetCurrentWindow());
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
        text.dragging = true;
      }
    }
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
