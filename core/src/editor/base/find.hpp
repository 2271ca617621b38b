// Find and replace over a document: the match list a find bar shows, kept in
// step with the text, the two replace operations, and the moves between
// matches.
//
// The list is rebuilt only when the document's version, the query or an
// option changed, so asking for it every frame costs a comparison. A
// case-sensitive literal query is a plain byte search; everything else goes
// through PCRE2 with Unicode support and its match and depth limits, so a
// pathological pattern ends the search with an error instead of holding
// the UI thread. Positions are character indices (Unicode scalar values).
// Everything here runs on the UI thread; readers hold the list by reference
// count, and a list that is replaced stays valid for them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "editor/base/document.hpp"
#include "editor/base/selections.hpp"

namespace vessarin::editor {

// One match: [start, end) in characters, start < end.
struct FindMatch {
  std::size_t start = 0;
  std::size_t end = 0;
  bool operator==(const FindMatch&) const = default;
};

using FindMatchList = std::shared_ptr<const std::vector<FindMatch>>;

// A list stops growing here; readers see no sign that it was cut.
inline constexpr std::size_t kMaxFindMatches = 50'000;

struct FindOptions {
  bool match_case = true;
  bool whole_word = false;
  bool regex = false;
  bool operator==(const FindOptions&) const = default;
};

// What the engine last searched for and what it found.
struct FindState {
  std::string query;
  // "Invalid regex: {}" when the pattern did not compile or reached a limit.
  std::optional<std::string> error;
  FindMatchList matches = std::make_shared<const std::vector<FindMatch>>();
  std::uint64_t revision = 0;
  FindOptions options;
};

// The matches of `query` over `text` (the whole document) at `revision`: the
// stored list, the same object, while revision, query and options are those
// it was computed for; otherwise a new list replaces it.
FindMatchList find_matches(FindState& state, std::string_view text, std::uint64_t revision, std::string_view query,
                           const FindOptions& options);
// The same over a document: its text is taken as one string only when the
// list has to be rebuilt.
FindMatchList find_matches(FindState& state, const EditorDocument& doc, std::string_view query,
                           const FindOptions& options);

// The find bar of one document: what the operator typed and toggled, the
// current match, the replacement, and the go-to-line bar beside it.
struct FindBar {
  bool open = false;
  bool focus_request = false;  // one-shot: the find field takes focus when next drawn
  std::string query;
  FindOptions options;
  std::size_t current = 0;  // index into the match list
  std::string replacement;
  bool go_to_line_open = false;
  bool go_to_line_focus = false;
  std::string go_to_line_input;
  FindState engine;

  FindMatchList refresh(const EditorDocument& doc) { return find_matches(engine, doc, query, options); }
};

// The selection becomes [start, end), revealed (both ways when `both`).
void select_range(ViewSelections& sel, std::size_t start, std::size_t end, bool both);
// A caret at the start of the 1-based `line` (0 counts as 1, past the end is
// the last line), revealed.
void go_to_line(ViewSelections& sel, const EditorDocument& doc, std::size_t line);

// Replaces the current match by `replacement` exactly as typed (no group
// references expand) in one undo step, and selects the inserted text. The
// list is left as it is: the next refresh rebuilds it.
void replace_current_match(EditorDocument& doc, ViewSelections& sel, const std::vector<FindMatch>& matches,
                           std::size_t current, std::string_view replacement);

// Replaces every match (clamped to the text, overlaps dropped) from the
// document's end towards its start in one undo step; the selections follow
// the edits. Nothing happens for an empty query.
void replace_all_matches(EditorDocument& doc, ViewSelections& sel, const std::vector<FindMatch>& matches,
                         std::string_view query, std::string_view replacement);

// The selections' end points taken through the edits of a replace-all.
SelectionSnapshot map_selections_through(SelectionSnapshot selections, const std::vector<FindMatch>& matches,
                                         std::size_t replacement_chars);

// The next (or previous) match, wrapping, selected and revealed; nothing
// without matches.
void find_step(FindBar& bar, const EditorDocument& doc, ViewSelections& sel, bool backwards);

// Opens a file at a place: without a line nothing happens; with a needle
// that is not blank after trimming the find bar searches for it (all
// options off) and its first case-insensitive occurrence on the line is
// selected; otherwise (or when the line does not hold it) the caret goes to
// the line's start.
void reveal_line(FindBar& bar, const EditorDocument& doc, ViewSelections& sel, std::optional<std::size_t> line,
                 std::optional<std::string_view> needle);

}  // namespace vessarin::editor
