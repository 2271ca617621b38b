// The ranking of the command palette's file search over the file index: the
// fuzzy score of one tracked path against what the operator typed, the walk
// over the index that yields the matches, and the ranked list (recently
// opened files first, then the best of the rest, at most kFileRankRows in
// all). Everything here is pure: the caller takes the index and the recent
// files as a snapshot and keeps the result as long as its inputs hold.
//
// Scores count bytes of UTF-8 text, so a query of any script (or of invalid
// bytes) ranks without decoding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "git/base/file_index.hpp"

namespace vessarin::git {

// The most rows the file search shows, recent files included.
inline constexpr std::size_t kFileRankRows = 240;

// The query as it is searched: every white-space character removed and the
// ASCII letters lower-cased ("My File" is searched as "myfile").
std::string file_query_text(std::string_view raw);

// The score of `candidate` (a `rel` path, "/" separators) against `query`
// (already file_query_text), or none when it does not match. The first rule
// that applies: the query as a substring (10000 less its byte position, 1000
// more when it starts in the file name); as a substring of the path without
// blanks, "-", "." and "_" (9500 less that text's length and the position);
// as a subsequence (100 a character, 135 when it follows the previous one
// directly, 20 more at a word start, 80 more when the last one lies in the
// file name, less the path's length). Long paths can score below zero, so
// the score is signed.
std::optional<std::int32_t> score_file_match(std::string_view candidate, std::string_view query);

// One ranked file: its score, its index entry, and whether it came from the
// recently opened list.
struct FileCandidate {
  std::int32_t score = 0;
  std::size_t entry = 0;  // index into the entries ranked
  bool recent = false;
  bool operator==(const FileCandidate&) const = default;
};

// Whether two paths name the same file (the workspace's rule).
using PathsEqual = std::function<bool(const stdfs::path&, const stdfs::path&)>;

// The recently opened files found in the index: for each recent path in
// order, the entry with an equal `abs` (each entry once), and a flag per
// entry for the entries any recent path names. Taken once per snapshot.
struct RecentEntries {
  std::vector<std::size_t> in_order;
  std::vector<bool> is_recent;
};
RecentEntries find_recent_entries(std::span<const FileIndexEntry> entries, std::span<const stdfs::path> recents,
                                  const PathsEqual& equal);

// The walk over the index entries that are not recent files, in index order,
// yielding each one that matches `query` (file_query_text) with its score;
// with an empty query every entry matches with score 0.
struct FileResultWalk {
  std::span<const FileIndexEntry> entries;
  const std::vector<bool>* is_recent = nullptr;
  std::string query;
  std::size_t next = 0;
};
std::optional<FileCandidate> next_file_result(FileResultWalk& walk);

// Score descending, then the `rel` length ascending, then its bytes; stable.
// Small lists (up to 20) are sorted by insertion, larger ones by merging.
void sort_file_candidates(std::vector<FileCandidate>& candidates, std::span<const FileIndexEntry> entries);

// The file search's result for `raw_query`: the recent files (in the list's
// order with an empty query, matched and sorted otherwise), then the other
// matches sorted, at most kFileRankRows in all.
std::vector<FileCandidate> rank_files(std::span<const FileIndexEntry> entries, const RecentEntries& recents,
                                      std::string_view raw_query);

}  // namespace vessarin::git
