// The workspace's files as the composer offers them for @-mentions: a bounded
// list of relative paths, and the ranking of those paths against what the
// operator typed after the "@".
//
// The list leaves out version-control data, the program's own state, build
// outputs and dependency trees (by name, at any depth, files and folders
// alike), every other dot-name except ".cargo" and ".github", and links of any
// kind. It is taken in a depth-first walk that lists a folder's files by name
// before its subfolders by name, stops at kWorkspaceFileLimit paths, and is
// then sorted by bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vessarin::workspace {

inline constexpr std::size_t kWorkspaceFileLimit = 2500;
// Matches the mention picker keeps.
inline constexpr std::size_t kMentionMatchLimit = 8;

// Whether a file or folder called `name` is left out of the list.
bool skipped_workspace_name(std::string_view name);

// The files under `root`, relative with "/" separators, names made valid
// UTF-8 (invalid sequences replaced), at most kWorkspaceFileLimit, sorted.
// A root that cannot be read, or folders that cannot, contribute nothing.
std::vector<std::string> list_workspace_files(const std::filesystem::path& root);

struct PathMatch {
  std::string path;
  std::int32_t score = 0;
  bool operator==(const PathMatch&) const = default;
};

// The score of `path` against `query` (already lower-cased, "/" separated);
// false when it does not match. Exact 1000, a prefix of the path 800, a
// prefix of the last segment 650, a substring 400, a subsequence 120; an
// empty query matches everything with 1. Longer paths lose up to 120.
bool score_path_match(std::string_view path, std::string_view query, std::int32_t& score);

// Every candidate that matches `query`, in candidate order.
std::vector<PathMatch> score_path_matches(const std::vector<std::string>& candidates, std::string_view query);

// The best `keep` matches: highest score first, equal scores by path bytes.
std::vector<PathMatch> rank_path_matches(const std::vector<std::string>& candidates, std::string_view query,
                                         std::size_t keep = kMentionMatchLimit);

}  // namespace vessarin::workspace
