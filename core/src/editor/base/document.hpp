// The document of an editor tab: its text and its edit history.
//
// Every change of the text goes through insert, remove, replace_range, undo,
// redo or set_text, so the positions the history recorded always fit the
// text. Several changes made together are bracketed by begin_edit / end_edit
// and become one undo step that restores the selections from before them;
// single typed characters next to each other merge into one step. Positions
// are character indices (Unicode scalar values), lines count from 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "editor/base/rope.hpp"

namespace vessarin::editor {

// One selection without its goal column: the caret is `head`.
struct SelectionRange {
  std::size_t anchor = 0;
  std::size_t head = 0;
  std::size_t min() const { return anchor < head ? anchor : head; }
  std::size_t max() const { return anchor < head ? head : anchor; }
  bool empty() const { return anchor == head; }
  bool operator==(const SelectionRange&) const = default;
};

// The view's selections in the view's order.
using SelectionSnapshot = std::vector<SelectionRange>;

// The snapshot becomes the single caret (p, p).
void set_single_caret(SelectionSnapshot& snapshot, std::size_t p);

// A change first removes `removed` at `position`, then inserts `inserted`
// there.
struct TextChange {
  std::u32string removed;
  std::u32string inserted;
  std::size_t position = 0;
  bool operator==(const TextChange&) const = default;
};

struct EditHistoryEntry {
  std::vector<TextChange> changes;  // in the order they were made
  SelectionSnapshot selections_before;
  SelectionSnapshot selections_after;
  std::uint64_t revision_before = 0;
  std::uint64_t revision_after = 0;
  // One change that inserted exactly one character other than a line feed and
  // removed nothing: later typed characters may merge into it.
  bool typing = false;
};

// Counters that stop at their largest value instead of wrapping.
constexpr std::uint64_t saturating_increment(std::uint64_t v) {
  return v == std::numeric_limits<std::uint64_t>::max() ? v : v + 1;
}
constexpr std::uint32_t saturating_increment(std::uint32_t v) {
  return v == std::numeric_limits<std::uint32_t>::max() ? v : v + 1;
}

// Markdown files are shown with wrapped rows.
bool is_markdown_language(std::string_view language);

class EditorDocument {
 public:
  // `first_changed_line` when nothing changed since the view last took it.
  static constexpr std::size_t kNoLine = std::numeric_limits<std::size_t>::max();

  EditorDocument() = default;

  // The text, and a snapshot of it for other threads (O(1), never changes).
  const Rope& text() const { return text_; }
  Rope snapshot() const { return text_; }
  std::size_t size() const { return text_.size(); }
  std::size_t line_count() const { return text_.line_count(); }
  std::size_t line_len(std::size_t line) const { return text_.line_len(line); }
  std::size_t line_start(std::size_t line) const { return text_.line_start(line); }
  std::size_t line_of_char(std::size_t index) const { return text_.line_of_char(index); }
  char32_t char_at(std::size_t index) const { return text_.char_at(index); }
  // Line queries; a line past the end is empty.
  std::u32string line_text(std::size_t line) const;
  std::size_t leading_whitespace(std::size_t line) const;
  // A language server's (line, UTF-16 column) as a character index: a line
  // past the end gives the text's end, a column inside a surrogate pair
  // counts that character, a column past the line's end gives its end.
  std::size_t lsp_position_to_char(std::size_t line, std::size_t utf16_column) const;
  std::string to_utf8() const { return text_.to_utf8(); }

  std::uint64_t version() const { return version_; }
  std::uint64_t history_revision() const { return history_revision_; }
  std::size_t first_changed_line() const { return first_changed_line_; }
  // The lowest changed character since `take_first_changed_line` last ran
  // (kNoLine when none): the text before it is as the view last took it.
  std::size_t first_changed_char() const { return first_changed_char_; }
  // The lowest changed line since the last call, and resets it (and the
  // lowest changed character).
  std::optional<std::size_t> take_first_changed_line();

  // The edit primitives. Positions past the end are clamped to it; an empty
  // insertion or range changes and records nothing.
  void insert(std::size_t pos, std::u32string_view text);
  void insert(std::size_t pos, std::string_view utf8);
  void remove(std::size_t start, std::size_t end);
  void replace_range(std::size_t start, std::size_t end, std::u32string_view text);
  void replace_range(std::size_t start, std::size_t end, std::string_view utf8);
  // Each range replaced by `text`, as replace_range would one after the
  // other in the order given: from the end of the text towards its start,
  // no two overlapping, each within the text. Many ranges rebuild the text
  // in one pass instead of editing it once per range.
  void replace_ranges(const std::vector<std::pair<std::size_t, std::size_t>>& descending, std::u32string_view text);
  // A new text (a load or reload from disk): the history is emptied.
  void set_text(std::string_view utf8);
  void set_text(Rope text);

  // Brackets changes into one undo step; nested calls count levels and keep
  // the outermost `before`.
  void begin_edit(SelectionSnapshot before);
  void end_edit(SelectionSnapshot after);
  bool edit_open() const { return open_.has_value(); }
  std::uint32_t edit_depth() const { return open_ ? open_->depth : 0; }

  // The selections to restore, or nothing (an edit is open, or nothing to
  // undo or redo).
  std::optional<SelectionSnapshot> undo();
  std::optional<SelectionSnapshot> redo();
  const std::deque<EditHistoryEntry>& undo_stack() const { return undo_; }
  const std::deque<EditHistoryEntry>& redo_stack() const { return redo_; }
  bool absorbs_typing() const { return absorbs_typing_; }

  // The line clamped to the last line, the column to that line's length
  // without its break.
  std::size_t line_col_to_char(std::size_t line, std::size_t column) const;

 private:
  struct OpenEdit {
    std::vector<TextChange> changes;
    SelectionSnapshot selections_before;
    std::uint32_t depth = 1;
  };

  void record_change(std::size_t position, std::u32string removed, std::u32string inserted);
  void commit_entry(std::vector<TextChange> changes, SelectionSnapshot before, SelectionSnapshot after);
  bool try_extend_typing(std::size_t pos, std::u32string_view text);
  // Undo's and redo's step: removes `remove_count` characters at `position`
  // (when they lie within the text), inserts `insert` there; the line of the
  // position.
  std::size_t reapply(std::size_t position, std::size_t remove_count, std::u32string_view insert);
  void touched(std::size_t line, std::size_t position);

  Rope text_;
  std::uint64_t version_ = 0;
  std::uint64_t history_revision_ = 0;
  std::size_t first_changed_line_ = kNoLine;
  std::size_t first_changed_char_ = kNoLine;
  // Deques: a long history grows without moving its entries.
  std::deque<EditHistoryEntry> undo_;
  std::deque<EditHistoryEntry> redo_;
  std::optional<OpenEdit> open_;
  bool absorbs_typing_ = false;
};

}  // namespace vessarin::editor
