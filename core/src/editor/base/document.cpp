/*
 * Edits a rope and keeps the undo and redo stacks in step with it. An edit clamps its positions,
 * changes the rope, passes the removed and inserted text to record_change, then calls touched so
 * the view learns where to start again. record_change collects into an open edit or commits at
 * once; end_edit commits the collected changes when the outermost level closes. undo and redo
 * replay an entry through reapply, which records nothing, and move it to the other stack. version_
 * only moves forward, while history_revision_ goes back and forth with the entries.
 */
#include "editor/base/document.hpp"

#include <algorithm>
#include <utility>

#include "editor/base/unicode.hpp"

namespace vessarin::editor {

void set_single_caret(SelectionSnapshot& snapshot, std::size_t p) {
  snapshot.assign(1, SelectionRange{p, p});
}

namespace {

// A line feed does not count, so it becomes a step of its own and the characters after it start a
// new one.
bool is_typing_change(const TextChange& c) {
  return c.removed.empty() && c.inserted.size() == 1 && c.inserted[0] != U'\n';
}

// The newest entry can take a typed character at `pos`.
bool typing_continues_at(const std::deque<EditHistoryEntry>& undo, std::size_t pos) {
  if (undo.empty()) return false;
  const EditHistoryEntry& e = undo.back();
  if (!e.typing || e.changes.size() != 1 || !e.changes[0].removed.empty()) return false;
  // The character must land right behind the run: "abc" inserted at 10 is continued at 13 and
  // nowhere else.
  return e.changes[0].position + e.changes[0].inserted.size() == pos;
}

}  // namespace

std::optional<std::size_t> EditorDocument::take_first_changed_line() {
  first_changed_char_ = kNoLine;
  if (first_changed_line_ == kNoLine) return std::nullopt;
  return std::exchange(first_changed_line_, kNoLine);
}

void EditorDocument::touched(std::size_t line, std::size_t position) {
  ++version_;
  first_changed_line_ = std::min(first_changed_line_, line);
  first_changed_char_ = std::min(first_changed_char_, position);
}

bool EditorDocument::try_extend_typing(std::size_t pos, std::u32string_view text) {
  // An open edit must collect its own changes, so merging waits until it closes. While
  // absorbs_typing_ is set redo_ is empty: the commit that set the flag cleared that stack, and
  // undo clears the flag. So the merge has no redo entries to drop.
  if (text.size() != 1 || text[0] == U'\n' || open_ || !absorbs_typing_ || !typing_continues_at(undo_, pos)) {
    return false;
  }
  EditHistoryEntry& e = undo_.back();
  e.changes[0].inserted.push_back(text[0]);
  set_single_caret(e.selections_after, pos + 1);
  touched(text_.insert(pos, text), pos);
  return true;
}

void EditorDocument::insert(std::size_t pos, std::u32string_view text) {
  if (text.empty()) return;
  // Clamping comes first because undo later replays the recorded position, which must be where the
  // text really went.
  pos = std::min(pos, text_.size());
  if (try_extend_typing(pos, text)) return;
  const std::size_t line = text_.insert(pos, text);
  record_change(pos, {}, std::u32string(text));
  touched(line, pos);
}

void EditorDocument::insert(std::size_t pos, std::string_view utf8) { insert(pos, decode_utf8(utf8)); }

void EditorDocument::remove(std::size_t start, std::size_t end) {
  start = std::min(start, text_.size());
  end = std::min(end, text_.size());
  if (start >= end) return;
  std::u32string removed;
  const std::size_t line = text_.remove(start, end, &removed);
  record_change(start, std::move(removed), {});
  touched(line, start);
}

// The removal and the insertion are recorded as one change, so one undo reverts both. A range with
// start at or after end removes nothing and only inserts at start.
void EditorDocument::replace_range(std::size_t start, std::size_t end, std::u32string_view text) {
  start = std::min(start, text_.size());
  end = std::min(end, text_.size());
  std::u32string removed;
  std::size_t line = 0;
  if (start < end) line = text_.remove(start, end, &removed);
  if (removed.empty() && text.empty()) return;
  // Inserting nothing would only walk again for the line the removal found.
  if (!text.empty()) line = text_.insert(start, text);
  record_change(start, std::move(removed), std::u32string(text));
  touched(line, start);
}

void EditorDocument::replace_range(std::size_t start, std::size_t end, std::string_view utf8) {
  replace_range(start, end, decode_utf8(utf8));
}

void EditorDocument::replace_ranges(const std::vector<std::pair<std::size_t, std::size_t>>& descending,
                                    std::u32string_view text) {
  // Below this many ranges, editing the tree per range is cheaper than
  // building the whole text again.
  constexpr std::size_t kRebuildFrom = 256;
  if (descending.size() < kRebuildFrom) {
    // Going from the end backwards keeps the remaining ranges valid: an edit at 40 does not move
    // the one at 10.
    for (const auto& [start, end] : descending) replace_range(start, end, text);
    return;
  }
  std::u32string out;
  out.reserve(text_.size() + descending.size() * text.size());
  const auto copy = [&](std::size_t from, std::size_t to) {
    text_.for_each_chunk(from, to, [&](std::u32string_view run) {
      out += run;
      return true;
    });
  };
  std::vector<std::u32string> removed(descending.size());
  std::size_t at = 0;
  // Runs from the last range to the first, so ascending through the old text. `at` is the end of
  // what has been dealt with, and clipping to it keeps a character from being copied or removed
  // twice.
  for (std::size_t i = descending.size(); i-- > 0;) {
    const std::size_t start = std::min(std::max(descending[i].first, at), text_.size());
    const std::size_t end = std::min(std::max(descending[i].second, start), text_.size());
    copy(at, start);
    removed[i] = text_.slice(start, end);
    out += text;
    at = end;
  }
  copy(at, text_.size());
  // The last range is the lowest in the text, and nothing before it changes, so its line can be
  // taken from the old rope. The list is not empty here, as short lists returned above.
  const std::size_t line = text_.line_of_char(std::min(descending.back().first, text_.size()));
  text_ = Rope::from_chars(out);
  for (std::size_t i = 0; i < descending.size(); ++i) {
    if (removed[i].empty() && text.empty()) continue;
    record_change(std::min(descending[i].first, text_.size()), std::move(removed[i]), std::u32string(text));
  }
  touched(line, std::min(descending.back().first, text_.size()));
}

void EditorDocument::set_text(std::string_view utf8) { set_text(Rope::from_utf8(utf8)); }

void EditorDocument::set_text(Rope text) {
  text_ = std::move(text);
  ++version_;
  first_changed_line_ = 0;
  first_changed_char_ = 0;
  undo_.clear();
  redo_.clear();
  absorbs_typing_ = false;
  // An edit still open is dropped with its changes, which belong to the old text; its later
  // end_edit finds nothing open and returns.
  open_.reset();
  history_revision_ = saturating_increment(history_revision_);
}

void EditorDocument::record_change(std::size_t position, std::u32string removed, std::u32string inserted) {
  TextChange change{std::move(removed), std::move(inserted), position};
  if (open_) {
    open_->changes.push_back(std::move(change));
    return;
  }
  // Taken before the move below empties `change`. Without an open edit the carets are derived: 3
  // characters at 10 replaced by "hello" give 10 before and 15 after.
  const std::size_t after = position + change.inserted.size();
  std::vector<TextChange> changes;
  changes.push_back(std::move(change));
  commit_entry(std::move(changes), {{position, position}}, {{after, after}});
}

void EditorDocument::commit_entry(std::vector<TextChange> changes, SelectionSnapshot before,
                                  SelectionSnapshot after) {
  // A bracket in which nothing changed leaves no undo step and keeps the redo stack.
  if (changes.empty()) return;
  const bool typing = changes.size() == 1 && is_typing_change(changes[0]);
  // Catches single characters that did not come through try_extend_typing, such as one from
  // replace_range or a bracketed edit. The run keeps its first selections_before, so undo returns
  // to where it began.
  if (typing && absorbs_typing_ && typing_continues_at(undo_, changes[0].position)) {
    EditHistoryEntry& e = undo_.back();
    e.changes[0].inserted += changes[0].inserted;
    e.selections_after = std::move(after);
    return;
  }
  EditHistoryEntry e;
  e.changes = std::move(changes);
  e.selections_before = std::move(before);
  e.selections_after = std::move(after);
  e.revision_before = history_revision_;
  e.revision_after = saturating_increment(history_revision_);
  e.typing = typing;
  history_revision_ = e.revision_after;
  undo_.push_back(std::move(e));
  // The redo entries hold positions in a text that this change has replaced.
  redo_.clear();
  absorbs_typing_ = typing;
}

void EditorDocument::begin_edit(SelectionSnapshot before) {
  if (open_) {
    open_->depth = saturating_increment(open_->depth);
    return;
  }
  open_ = OpenEdit{{}, std::move(before), 1};
}

void EditorDocument::end_edit(SelectionSnapshot after) {
  if (!open_) return;
  // Only the outermost end commits, and the `after` of inner levels is ignored: begin, begin, end,
  // end goes through depths 1, 2, 1 and then commits.
  if (open_->depth >= 2) {
    --open_->depth;
    return;
  }
  OpenEdit edit = std::move(*open_);
  open_.reset();
  commit_entry(std::move(edit.changes), std::move(edit.selections_before), std::move(after));
}

// For "cat" replaced by "ox" at 4, undo removes 2 characters there and inserts "cat"; redo removes
// 3 and inserts "ox".
std::size_t EditorDocument::reapply(std::size_t position, std::size_t remove_count, std::u32string_view insert) {
  const std::size_t end = position + remove_count;
  std::optional<std::size_t> line;
  // A span reaching past the end is not removed.
  if (remove_count > 0 && end <= text_.size()) line = text_.remove(position, end);
  // Inserting nothing tells the line of the (clamped) position, which the
  // removal found already.
  if (!insert.empty() || !line) line = text_.insert(position, insert);
  return *line;
}

std::optional<SelectionSnapshot> EditorDocument::undo() {
  if (open_ || undo_.empty()) return std::nullopt;
  EditHistoryEntry e = std::move(undo_.back());
  undo_.pop_back();
  // Backwards, because a change's position counts in the text left by the changes before it.
  for (auto it = e.changes.rbegin(); it != e.changes.rend(); ++it) {
    touched(reapply(it->position, it->inserted.size(), it->removed), it->position);
  }
  // The next typed character starts a new step, even right behind an older typed run.
  absorbs_typing_ = false;
  history_revision_ = e.revision_before;
  SelectionSnapshot restore = e.selections_before;
  redo_.push_back(std::move(e));
  return restore;
}

std::optional<SelectionSnapshot> EditorDocument::redo() {
  if (open_ || redo_.empty()) return std::nullopt;
  EditHistoryEntry e = std::move(redo_.back());
  redo_.pop_back();
  for (const TextChange& c : e.changes) touched(reapply(c.position, c.removed.size(), c.inserted), c.position);
  absorbs_typing_ = false;
  history_revision_ = e.revision_after;
  SelectionSnapshot restore = e.selections_after;
  undo_.push_back(std::move(e));
  return restore;
}

std::size_t EditorDocument::line_col_to_char(std::size_t line, std::size_t column) const {
  return text_.line_col_to_char(line, column);
}

bool is_markdown_language(std::string_view language) { return language == "markdown" || language == "md"; }

std::u32string EditorDocument::line_text(std::size_t line) const {
  if (line >= text_.line_count()) return {};
  const std::size_t start = text_.line_start(line);
  return text_.slice(start, start + text_.line_len(line));
}

std::size_t EditorDocument::leading_whitespace(std::size_t line) const {
  if (line >= text_.line_count()) return 0;
  const std::size_t start = text_.line_start(line);
  const std::size_t len = text_.line_len(line);
  std::size_t n = 0;
  while (n < len) {
    const char32_t c = text_.char_at(start + n);
    // A tab counts as one character, so "\t  x" gives 3; a line of blanks alone gives its full
    // length.
    if (c != U' ' && c != U'\t') break;
    ++n;
  }
  return n;
}

std::size_t EditorDocument::lsp_position_to_char(std::size_t line, std::size_t utf16_column) const {
  if (line >= text_.line_count()) return text_.size();
  // The rope's own index rounds a column inside a pair down; the pair's
  // character counts here, so one unit more finds it.
  const std::size_t start = text_.line_start(line);
  const std::size_t end = start + text_.line_len(line);
  std::size_t at = text_.char_of_utf16_position(line, utf16_column);
  // With a pair at columns 1 and 2 after one plain character, column 2 yields character 1, whose
  // column is 1, so it steps to 2. The test against `end` keeps a column past the line from
  // stepping over its break.
  if (at < end && text_.utf16_column(at) < utf16_column) ++at;
  return std::min(at, end);
}

}  // namespace vessarin::editor
