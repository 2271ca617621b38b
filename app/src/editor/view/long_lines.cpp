// Very long code lines: a table of where every 512th character goes lets the
// view lay out only the columns around the visible part, so a line of a
// million characters costs its table once and a few thousand glyphs a frame;
// an edit measures the line again only from the step before its column.
#include <algorithm>
#include <string>

#include "editor/view/editor_view.hpp"
#include "ui/text_layout.hpp"

namespace vessarin::editor {

namespace {

ui::TextFormat long_line_format() {
  ui::TextFormat format;
  format.size = EditorView::kFontSize;
  format.family = ui::FontFamily::monospace();
  return format;
}

}  // namespace

float window_column_x(const EditorDocument& doc, std::size_t line, const LineWindow& window, std::size_t column) {
  if (window.checkpoints.size() < 2) return 0;
  const std::size_t n = doc.line_len(line);
  const std::size_t c = std::min(column, n);
  const std::size_t k = std::min(c / kLineWindowStep, window.checkpoints.size() - 2);
  const std::size_t base = k * kLineWindowStep;
  std::u32string part;
  const std::size_t s = doc.line_start(line);
  for (std::size_t i = base; i < c; ++i) part.push_back(doc.char_at(s + i));
  return window.checkpoints[k] + ui::row_width(part, long_line_format());
}

std::pair<std::size_t, std::size_t> window_columns(const LineWindow& window, std::size_t line_len, float left,
                                                   float right) {
  if (window.checkpoints.size() < 2) return {0, line_len};
  // Entries [0, last) are the columns k * step; the last is the width.
  const auto begin = window.checkpoints.begin();
  const auto last = window.checkpoints.end() - 1;
  const auto lo = std::upper_bound(begin, last, left);
  const auto hi = std::lower_bound(begin, last, right);
  const std::size_t k0 = static_cast<std::size_t>(std::max<std::ptrdiff_t>(lo - begin - 2, 0));
  const std::size_t k1 = static_cast<std::size_t>(hi - begin) + 1;
  return {std::min(k0 * kLineWindowStep, line_len), std::min(k1 * kLineWindowStep, line_len)};
}

void keep_long_line_before(const EditorDocument& doc, std::size_t line, LineWindow& window, std::size_t changed) {
  const std::size_t start = doc.line_start(line);
  // Entries [0, last) are the columns k * step: those up to the last step
  // at or before the changed column stay.
  const std::size_t column = changed < start ? 0 : changed - start;
  const std::size_t keep = window.checkpoints.size() < 2
                               ? 0
                               : std::min(column / kLineWindowStep + 1, window.checkpoints.size() - 1);
  window.checkpoints.resize(keep);
  window.partial = true;
}

LineWindow& EditorView::long_line(const EditorDocument& doc, std::size_t line) {
  auto it = text.line_windows.find(line);
  if (it != text.line_windows.end() && it->second.partial) {
    LineWindow& w = it->second;
    const std::size_t n = doc.line_len(line);
    const std::size_t base = w.checkpoints.empty() ? 0 : (w.checkpoints.size() - 1) * kLineWindowStep;
    if (w.checkpoints.empty() || base > n) {
      text.line_windows.erase(it);
      it = text.line_windows.end();
    } else {
      // Measured again from the last kept column on, placed after it.
      const std::size_t s = doc.line_start(line);
      const std::vector<float> rest =
          ui::row_checkpoints(doc.text().slice(s + base, s + n), long_line_format(), kLineWindowStep);
      const float x = w.checkpoints.back();
      for (std::size_t i = 1; i < rest.size(); ++i) w.checkpoints.push_back(x + rest[i]);
      w.width = w.checkpoints.back();
      w.partial = false;
    }
  }
  if (it == text.line_windows.end()) {
    LineWindow w;
    w.checkpoints = ui::row_checkpoints(doc.line_text(line), long_line_format(), kLineWindowStep);
    w.width = w.checkpoints.back();
    it = text.line_windows.emplace(line, std::move(w)).first;
  }
  return it->second;
}

}  // namespace vessarin::editor
