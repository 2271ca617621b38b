// The selections of an editor view and what moves and reshapes them.
//
// `ViewSelections` is the caret state a view keeps (the window's editor view
// owns one): the selection list, sorted and free of overlaps, never empty;
// the goal column of vertical motions; the document's language; the
// auto-pairs switch; and the reveal and blink requests the next frame
// consumes. It holds no UI types: wrapped rows come through `LineRows` and
// the clipboard through `Clipboard`, which the view implements over its
// toolkit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "editor/base/document.hpp"

namespace vessarin::editor {

struct Selection {
  std::optional<std::size_t> goal_column;
  std::size_t anchor = 0;
  std::size_t head = 0;
  std::size_t min() const { return anchor < head ? anchor : head; }
  std::size_t max() const { return anchor < head ? head : anchor; }
  bool empty() const { return anchor == head; }
  bool operator==(const Selection&) const = default;
};

// Sorts and merges in place: an empty list becomes the caret (0, 0); ranges
// that only touch stay apart; a caret at a range's end goes, one at its start
// stays.
void normalize_selection_ranges(SelectionSnapshot& ranges);

SelectionSnapshot selection_snapshot(const std::vector<Selection>& selections);

// Ascending distinct lines the selections touch; a non-empty selection ending
// at the first character of a line (other than line 0) leaves that line out.
std::vector<std::size_t> selected_lines(const std::vector<Selection>& selections, const EditorDocument& doc);

// A line's wrapped rows as [start, end) column ranges, the last ending at the
// line's length.
struct RowSpan {
  std::size_t start = 0;
  std::size_t end = 0;
  bool operator==(const RowSpan&) const = default;
};

// The rows of lines the view has laid out; nothing for a line it has not.
class LineRows {
 public:
  virtual ~LineRows() = default;
  virtual std::optional<std::vector<RowSpan>> rows_of_line(std::size_t line) const = 0;
};

// Rows from the vertical position of each character's caret slot in a laid
// out line: a row starts where the position moves by more than half a point.
std::vector<RowSpan> rows_from_caret_heights(const std::vector<float>& caret_y, std::size_t line_len);

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  virtual void copy_text(std::string text) = 0;
};

enum class RevealMode : std::uint8_t { Vertical = 0, Both = 1 };

class ViewSelections {
 public:
  std::vector<Selection> selections{Selection{}};
  std::optional<std::size_t> goal_column;
  std::string language;
  bool auto_pairs = true;
  bool reveal_caret = false;
  RevealMode reveal_mode = RevealMode::Vertical;
  bool blink_reset = true;

  SelectionSnapshot snapshot() const { return selection_snapshot(selections); }

  // The view's normaliser: the list rebuilt from the normalised ranges, with
  // no goal columns; `goal_column` untouched.
  void normalize();
  // Replaces the selections by the ranges, each end lowered to `limit`.
  void set_selection_ranges(SelectionSnapshot ranges, std::size_t limit);
  // One selection with its head at `position`, keeping the primary anchor
  // when extending.
  void set_caret(std::size_t position, bool extend);

  // Up or down by `delta` lines (or wrapped rows of a markdown line that
  // `rows` has laid out), aiming for the goal column.
  void move_vertical(const EditorDocument& doc, std::int32_t delta, bool extend, const LineRows* rows = nullptr);
  // End, or smart Home (first non-blank, then the line start, and back).
  void move_line_edge(const EditorDocument& doc, bool extend, bool to_end);
  // One grapheme cluster or one word; without extend a selection collapses.
  void move_horizontal(const EditorDocument& doc, bool extend, bool by_word, bool to_right);

  // The non-empty selections' texts joined by line feeds; nothing when all
  // are empty.
  void copy_selections(const EditorDocument& doc, Clipboard& clipboard) const;

  // Typing (typing.cpp): the text replaces every selection as one undo step;
  // a typed bracket or quote may pair, wrap or step over.
  void insert_text(EditorDocument& doc, std::u32string_view text);
  void insert_text(EditorDocument& doc, std::string_view utf8);
  void type_char(EditorDocument& doc, std::u32string_view text);
  void type_char(EditorDocument& doc, std::string_view utf8);

 private:
  void finish_motion(RevealMode mode);
};

}  // namespace vessarin::editor
