// The file tree as a flat list of rows: the git status letters it is
// decorated with (and their fingerprint, part of the rows' key) and the
// flattening of the cached listings under the expanded folders. No toolkit
// types.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "file_tree/dir_listing.hpp"
#include "git/base/status.hpp"

namespace vessarin::app::file_tree {

// A folder shows at most this many children, and the tree this many rows,
// until the operator asks for the rest.
inline constexpr std::size_t kTreeCap = 500;

// Status letters by path as git names it ('/'-separated, relative to the
// repository's top); ordered by bytes, which the fingerprint needs.
using StatusLetters = std::map<std::string, char32_t>;

// Later kinds replace earlier ones for a path: ignored (I), staged (the index
// letter), untracked (U), work tree (its letter, '?' shown as U), conflicted ('!').
StatusLetters build_status_letters(const git::GitStatusSnapshot& snapshot);

// SipHash-1-3 (zero keys) over the entry count, then per entry the path's
// bytes, 0xFF and the letter as a 32-bit value: the same for the same map
// whatever order the snapshot listed it in.
std::uint64_t status_fingerprint(const StatusLetters& letters);

struct DirRow {
  std::string name;
  stdfs::path path;
  std::size_t depth = 0;
  bool ignored = false;
  bool expanded = false;
  bool operator==(const DirRow&) const = default;
};
struct FileRow {
  std::string name;
  stdfs::path path;
  std::string rel;  // relative to the workspace, '/'-separated, in shown (lossy UTF-8) names
  std::size_t depth = 0;
  bool ignored = false;
  char32_t letter = 0;  // the status letter shown (I when ignored), 0 for none
  bool operator==(const FileRow&) const = default;
};
struct NewItemRow {
  stdfs::path parent;
  std::size_t depth = 0;
  bool is_folder = false;
  bool operator==(const NewItemRow&) const = default;
};
struct UnreadableRow {
  std::size_t depth = 0;
  bool operator==(const UnreadableRow&) const = default;
};
struct ShowMoreRow {
  stdfs::path folder;
  std::size_t hidden = 0;
  std::size_t depth = 0;
  bool operator==(const ShowMoreRow&) const = default;
};
using TreeRow = std::variant<DirRow, FileRow, NewItemRow, UnreadableRow, ShowMoreRow>;

// The path a row stands for when a reveal looks for it: a folder's or a
// file's own, a new item's parent folder; none for the others.
const stdfs::path* row_reveal_path(const TreeRow& row);

struct PendingKind {
  stdfs::path parent;
  bool is_folder = false;
  bool operator==(const PendingKind&) const = default;
};

struct FlattenInput {
  stdfs::path root;
  const StatusLetters* letters = nullptr;
  // What a path relative to the workspace is prefixed with to name it as git
  // does: the workspace's place below the repository's top ("" at the top,
  // "sub/" for a workspace `sub` inside it).
  std::string status_prefix;
  const std::set<stdfs::path>* expanded = nullptr;
  const std::set<stdfs::path>* show_all_dirs = nullptr;
  std::optional<PendingKind> creating;
  // Set while a frame draws: a folder missing from the cache is not read but
  // named here (its listing is read on the pool), its last listing from
  // `stale` standing in meanwhile, or no rows when it has none.
  std::vector<stdfs::path>* missing = nullptr;
  const DirCache* stale = nullptr;
};

// The rows of the tree under `in.root`, reading listings into `cache` as
// folders are first met (or naming them in `in.missing`).
std::vector<TreeRow> flatten_tree(DirCache& cache, const FlattenInput& in);

}  // namespace vessarin::app::file_tree
