// One folder's children as the file tree shows them, read once and kept in
// the tree's listing cache, so that flattening the tree every change costs
// map lookups rather than disk reads. No toolkit types: tested on real
// temporary folders without a window.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vessarin::app::file_tree {

namespace stdfs = std::filesystem;

struct DirEntry {
  std::string name;  // the file name, invalid UTF-8 replaced by U+FFFD
  stdfs::path path;  // the folder joined with the raw name
  // A real folder only: a symbolic link counts as a file even when it points
  // at a folder, so the tree never descends through links (no loops).
  bool is_dir = false;
  bool operator==(const DirEntry&) const = default;
};

// None: the folder could not be read.
using DirListing = std::optional<std::vector<DirEntry>>;
// Paths compare component by component; the iteration order is the order in
// which surplus listings are evicted.
using DirCache = std::map<stdfs::path, DirListing>;

// The listing of `folder` as the tree shows it: its readable children other
// than ".git", sorted; none when the folder cannot be opened. A failure
// part-way keeps the children read before it; children whose metadata
// cannot be read are skipped. Blocking: on the pool while a frame draws.
DirListing read_dir_listing(const stdfs::path& folder);

// Folders first, then by the Unicode lower-cased name byte by byte (a
// prefix first), the raw name breaking ties so the order is the same on
// every read.
void sort_tree_entries(std::vector<DirEntry>& entries);

// The cached listing of `folder`, reading and storing it (a failure stored
// as none, so an unreadable folder is tried once) when absent. The reference
// stays valid until the entry is removed from the cache.
const DirListing& list_dir_cached(DirCache& cache, const stdfs::path& folder);

}  // namespace vessarin::app::file_tree
