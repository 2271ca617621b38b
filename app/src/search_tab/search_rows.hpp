// What the search tab shows, without drawing: the result rows grouped by
// file, a hit's snippet with its highlighted ranges, the status line's texts
// and the empty state that stands in for the list.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "search/workspace_search.hpp"

namespace vessarin::app::search_tab {

using search::SearchHit;

// A file's hits share a header; more than this many go into "{} more".
inline constexpr std::size_t kHitsPerFile = 12;
// Rows shown before "Show {} more".
inline constexpr std::size_t kRowCap = 500;
inline constexpr float kRowHeight = 22;

// The hits of one file, in result order (indices into the results).
struct FileGroup {
  std::string rel;
  std::vector<std::size_t> hits;
};

namespace row {
struct FileHeader {
  std::size_t group = 0;
  bool operator==(const FileHeader&) const = default;
};
struct Hit {
  std::size_t hit = 0;  // index into the results
  bool operator==(const Hit&) const = default;
};
struct MoreInFile {
  std::size_t count = 0;
  bool operator==(const MoreInFile&) const = default;
};
}  // namespace row
using SearchRow = std::variant<row::FileHeader, row::Hit, row::MoreInFile>;

// The hits grouped by `rel` in order of first appearance.
std::vector<FileGroup> group_hits(const std::vector<SearchHit>& hits);
// Per group: its header, its first 12 hits, then the rest as one row.
std::vector<SearchRow> build_search_rows(const std::vector<FileGroup>& groups);
// "{} more matches in this file".
std::string more_in_file_label(std::size_t count);

// A line hit's shown text and the character ranges [from, to) of it drawn
// in the highlight colours.
struct Snippet {
  std::string text;
  std::vector<std::pair<std::size_t, std::size_t>> highlights;
};
// Up to 40 characters before the first match, the match and 100 after it
// ("..." where cut), or the first 180 characters without a match; every
// non-overlapping match of the shown text highlighted, by characters.
Snippet make_snippet(std::string_view text, std::string_view query);

// The status line's parts: its main text and the two marks after it.
struct StatusLine {
  std::string text;
  bool live = false;    // "- live results"
  bool capped = false;  // "- capped at 400"
};
StatusLine search_status_line(bool searching, std::string_view last_query, std::size_t hits, std::size_t files,
                              bool capped);

// The block shown in place of the list, or none when the list shows.
struct EmptyState {
  char32_t glyph = 0;
  std::string title;
  std::string body;
  bool operator==(const EmptyState&) const = default;
};
std::optional<EmptyState> search_empty_state(bool workspace_open, bool searching, std::string_view last_query,
                                             bool no_hits);

}  // namespace vessarin::app::search_tab
