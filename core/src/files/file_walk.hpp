// The file walker every search tool shares, and the glob translation.
//
// The walk never follows a link (file or folder), prunes the usual
// dependency and build folders before descending, and stops at a cap, so a
// search costs at most the cap's worth of files whatever the tree holds. It
// rides the parallel folder walk (platform/tree_walk.hpp): folders are listed
// on every core while the files come out in the one walk order below.
//
// Globs come from a model, so they compile to an RE2 expression (linear-time
// matching, no backtracking): "?" is one character other than "/", "*" any run
// of them, "**" any run including "/" (a "/" right after it is consumed, so
// "**/x" also matches "x" at the top). Everything else is literal.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "util/regex.hpp"

namespace vessarin::files {

namespace stdfs = std::filesystem;

// Folder names the walker never enters (exact, case-sensitive).
extern const std::vector<std::string_view> kSkippedDirectories;

struct SearchFile {
  std::string rel;   // relative to the walk's base, "/" separators (the full path when not under it)
  stdfs::path path;  // the full path as listed
};

struct WalkResult {
  std::vector<SearchFile> files;
  bool capped = false;
};

// Files under `target` (or `target` itself when it is a regular file), depth
// first, each folder's files in listing order. Unreadable folders are skipped.
WalkResult walk_search_files(const stdfs::path& base, const stdfs::path& target, std::size_t cap);

// The same walk handing each file to `visit` as it is found, in the same
// order, instead of collecting them: its `rel` and its full path. `visit`
// returns false to end the walk. Returns true when the walk stopped at the cap
// (a file beyond the first `cap` exists). `max_workers` caps the folder
// listers (0: one per core).
using SearchFileVisitor = std::function<bool(std::string_view rel, std::string_view path)>;
bool visit_search_files(const stdfs::path& base, const stdfs::path& target, std::size_t cap,
                        const SearchFileVisitor& visit, unsigned max_workers = 0);

// Whether the walk enters a folder of this name.
bool walked_directory(std::string_view name);

// The RE2 expression text for a glob ("^...$"; "^$" for an empty glob).
std::string glob_to_regex_text(std::string_view glob);

// A compiled glob. A glob whose expression does not compile matches only the
// empty text.
class GlobMatcher {
 public:
  explicit GlobMatcher(std::string_view glob);
  bool matches(std::string_view rel) const;

 private:
  std::shared_ptr<const rx::SafeRegex> re_;
};

}  // namespace vessarin::files
