/*
 * Moves, merges and copies an editor view's selections, each an anchor and a head counted in
 * characters of the document. The three move functions set every head by asking the document or
 * its rope, pull the anchor along unless extending, and end in finish_motion, which normalizes the
 * list and raises the reveal and blink requests. Normalizing goes through plain anchor/head
 * ranges, so it drops each selection's goal column; the view-wide goal_column is what carries a
 * vertical goal from one motion to the next.
 */
#include "editor/base/selections.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <tuple>

#include "editor/base/motion.hpp"

namespace vessarin::editor {

void normalize_selection_ranges(SelectionSnapshot& ranges) {
  if (ranges.empty()) {
    ranges.push_back({0, 0});
    return;
  }
  // Ordering by start, then end, puts a caret before a range that starts at the same place, and
  // lets the loop compare each range with the last kept one alone.
  std::sort(ranges.begin(), ranges.end(), [](const SelectionRange& a, const SelectionRange& b) {
    return std::tuple(a.min(), a.max(), a.anchor, a.head) < std::tuple(b.min(), b.max(), b.anchor, b.head);
  });
  SelectionSnapshot out;
  out.reserve(ranges.size());
  for (const SelectionRange& r : ranges) {
    if (out.empty()) {
      out.push_back(r);
      continue;
    }
    SelectionRange& kept = out.back();
    const std::size_t pmin = kept.min();
    const std::size_t pmax = kept.max();
    // A caret at or before the kept end is dropped, which also removes duplicate carets. After (2,
    // 5), a caret at 5 goes and one at 6 stays.
    if (r.empty()) {
      if (r.head > pmax) out.push_back(r);
    } else if (r.max() <= pmax) {
      // Inside the kept range.
    } else if (r.min() < pmax) {
      // The union keeps the direction of the earlier range: (8, 2) merged with (5, 12) becomes
      // (12, 2), with the head still at the start.
      if (kept.anchor > kept.head) {
        kept = {r.max(), pmin};
      } else {
        kept = {pmin, r.max()};
      }
    } else {
      out.push_back(r);
    }
  }
  ranges = std::move(out);
}

SelectionSnapshot selection_snapshot(const std::vector<Selection>& selections) {
  SelectionSnapshot out;
  out.reserve(selections.size());
  for (const Selection& s : selections) out.push_back({s.anchor, s.head});
  return out;
}

std::vector<std::size_t> selected_lines(const std::vector<Selection>& selections, const EditorDocument& doc) {
  std::set<std::size_t> lines;
  for (const Selection& s : selections) {
    const std::size_t lo = std::min(s.min(), doc.size());
    const std::size_t hi = std::min(s.max(), doc.size());
    const std::size_t first = doc.line_of_char(lo);
    std::size_t last = doc.line_of_char(hi);
    if (lo < hi && last > first && doc.line_start(last) == hi) --last;
    for (std::size_t l = first; l <= last; ++l) lines.insert(l);
  }
  return {lines.begin(), lines.end()};
}

std::vector<RowSpan> rows_from_caret_heights(const std::vector<float>& caret_y, std::size_t line_len) {
  std::vector<RowSpan> rows;
  std::size_t start = 0;
  // Slots past the line's last character are ignored, so a caret slot after the text cannot open a
  // row. Heights 0, 0, 18, 18 with length 3 give [0, 2) and [2, 3); an empty line gives the single
  // row [0, 0).
  const std::size_t n = std::min(caret_y.size(), line_len);
  for (std::size_t i = 1; i < n; ++i) {
    if (std::fabs(caret_y[i] - caret_y[i - 1]) > 0.5F) {
      rows.push_back({start, i});
      start = i;
    }
  }
  rows.push_back({start, line_len});
  return rows;
}

void ViewSelections::normalize() {
  SelectionSnapshot ranges = snapshot();
  normalize_selection_ranges(ranges);
  selections.clear();
  for (const SelectionRange& r : ranges) selections.push_back({std::nullopt, r.anchor, r.head});
}

void ViewSelections::set_selection_ranges(SelectionSnapshot ranges, std::size_t limit) {
  if (ranges.empty()) ranges.push_back({0, 0});
  // Lowering comes before normalizing because it can make ranges meet or collapse: with limit 10,
  // (8, 12) and (11, 15) become (8, 10) and a caret at 10, which the merge then drops.
  for (SelectionRange& r : ranges) {
    r.anchor = std::min(r.anchor, limit);
    r.head = std::min(r.head, limit);
  }
  normalize_selection_ranges(ranges);
  selections.clear();
  for (const SelectionRange& r : ranges) selections.push_back({std::nullopt, r.anchor, r.head});
  goal_column.reset();
  reveal_caret = true;
  blink_reset = true;
}

void ViewSelections::set_caret(std::size_t position, bool extend) {
  // Read before assign replaces the list. The first selection's anchor is kept and all others are
  // discarded; position is stored as given, without a limit.
  const std::size_t anchor = extend && !selections.empty() ? selections.front().anchor : position;
  selections.assign(1, Selection{std::nullopt, anchor, position});
  goal_column.reset();
  blink_reset = true;
}

// Last step of every motion: carets that landed on the same position, such as two sent to the
// start of one line, become one here.
void ViewSelections::finish_motion(RevealMode mode) {
  normalize();
  reveal_caret = true;
  reveal_mode = mode;
  blink_reset = true;
}

namespace {

bool is_markdown(const std::string& language) { return language == "markdown" || language == "md"; }

}  // namespace

void ViewSelections::move_vertical(const EditorDocument& doc, std::int32_t delta, bool extend,
                                   const LineRows* rows) {
  // The first selection is read after the loop, so the list must not be empty.
  if (selections.empty()) selections.push_back({});
  const std::size_t last_line = doc.line_count() - 1;
  for (Selection& sel : selections) {
    const std::size_t head = std::min(sel.head, doc.size());
    const std::size_t line = doc.line_of_char(head);
    const std::size_t line_start = doc.line_start(line);
    const std::size_t col = head - line_start;
    // The selection's own goal wins, then the view's, then the present column.
    const std::size_t goal = sel.goal_column ? *sel.goal_column : goal_column ? *goal_column : col;

    bool moved = false;
    if (rows && is_markdown(language)) {
      const auto laid = rows->rows_of_line(line);
      if (laid && !laid->empty()) {
        const std::vector<RowSpan>& r = *laid;
        std::size_t u = 0;
        if (sel.goal_column) {
          u = *sel.goal_column;
        } else {
          for (const RowSpan& row : r) {
            if (row.start <= col && col <= row.end) {
              u = col - row.start;
              break;
            }
          }
        }
        // Rows are half-open, so a head at the line's end lies in none of them and falls to the
        // last row: column 15 of [0, 10) and [10, 15) is in row 1.
        std::size_t current = r.size() - 1;
        for (std::size_t i = 0; i < r.size(); ++i) {
          if (col >= r[i].start && col < r[i].end) {
            current = i;
            break;
          }
        }
        const auto target = static_cast<std::int64_t>(current) + delta;
        // A target outside this line's rows leaves moved false, and delta is then applied to whole
        // lines below.
        if (target >= 0 && target < static_cast<std::int64_t>(r.size())) {
          const RowSpan& row = r[static_cast<std::size_t>(target)];
          sel.head = line_start + std::min(row.end, row.start + u);
          sel.goal_column = u;
          moved = true;
        }
      }
    }
    if (!moved) {
      const std::int64_t target = std::clamp<std::int64_t>(static_cast<std::int64_t>(line) + delta, 0,
                                                            static_cast<std::int64_t>(last_line));
      sel.head = doc.line_col_to_char(static_cast<std::size_t>(target), goal);
      sel.goal_column = goal;
    }
    if (!extend) sel.anchor = sel.head;
  }
  // Must precede finish_motion, whose normalizing clears the goal in every selection.
  goal_column = selections.front().goal_column;
  finish_motion(RevealMode::Vertical);
}

void ViewSelections::move_line_edge(const EditorDocument& doc, bool extend, bool to_end) {
  for (Selection& sel : selections) {
    const std::size_t head = std::min(sel.head, doc.size());
    const std::size_t line = doc.line_of_char(head);
    const std::size_t start = doc.line_start(line);
    const std::size_t len = doc.line_len(line);
    if (to_end) {
      sel.head = start + len;
    } else {
      std::size_t blanks = 0;
      doc.text().for_each_chunk(start, start + len, [&](std::u32string_view chunk) {
        for (char32_t c : chunk) {
          if (c != U' ' && c != U'\t') return false;
          ++blanks;
        }
        return true;
      });
      // Toggles between the indent and the line start: with four leading blanks, column 4 goes to
      // 0, while columns 0 and 9 go to 4. On a line of blanks alone the indent is the line's end.
      sel.head = head - start == blanks ? start : start + blanks;
    }
    if (!extend) sel.anchor = sel.head;
    sel.goal_column.reset();
  }
  goal_column.reset();
  finish_motion(RevealMode::Both);
}

void ViewSelections::move_horizontal(const EditorDocument& doc, bool extend, bool by_word, bool to_right) {
  const Rope& text = doc.text();
  for (Selection& sel : selections) {
    // Without extend, a selection collapses to its edge in the direction of travel, and that is
    // the whole move, by word too.
    if (!extend && !sel.empty()) {
      const std::size_t to = to_right ? sel.max() : sel.min();
      sel.anchor = sel.head = to;
    } else {
      if (by_word) {
        sel.head = to_right ? next_word_end(text, sel.head) : prev_word_start(text, sel.head);
      } else {
        sel.head = to_right ? next_grapheme_boundary(text, sel.head) : prev_grapheme_boundary(text, sel.head);
      }
      if (!extend) sel.anchor = sel.head;
    }
    sel.goal_column.reset();
  }
  goal_column.reset();
  finish_motion(RevealMode::Both);
}

void ViewSelections::copy_selections(const EditorDocument& doc, Clipboard& clipboard) const {
  std::string joined;
  bool any = false;
  for (const Selection& s : selections) {
    // Skipped before the separator is added, so a caret between two selections leaves no blank
    // line in the copied text.
    if (s.empty()) continue;
    if (any) joined.push_back('\n');
    joined += doc.text().slice_utf8(s.min(), s.max());
    any = true;
  }
  if (any) clipboard.copy_text(std::move(joined));
}

}  // namespace vessarin::editor
