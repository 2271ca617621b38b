/*
 * Turns a folder on disk into the sorted children the tree shows. Reading filters the raw listing
 * and passes it through the sort; the cached lookup goes to the disk only for a folder the map has
 * no entry for, and stores what it got.
 */
#include "file_tree/dir_listing.hpp"

#include <algorithm>
#include <system_error>

#include "util/folder_listing.hpp"
#include "util/text.hpp"
#include "util/text_case.hpp"

namespace vessarin::app::file_tree {

DirListing read_dir_listing(const stdfs::path& folder) {
  fs::FolderListing listed = fs::list_folder(folder);
  // An error that still left some entries gives a partial listing, and an empty folder without an
  // error gives an empty list, not none.
  if (listed.error && listed.entries.empty()) return std::nullopt;
  std::vector<DirEntry> entries;
  entries.reserve(listed.entries.size());
  for (fs::FolderEntry& child : listed.entries) {
    const std::string raw = child.path.filename().string();
    if (raw == ".git" || child.status_error) continue;
    entries.push_back(DirEntry{text::lossy_utf8(raw), std::move(child.path), stdfs::is_directory(child.status)});
  }
  sort_tree_entries(entries);
  return entries;
}

void sort_tree_entries(std::vector<DirEntry>& entries) {
  struct Keyed {
    std::string key;
    DirEntry entry;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(entries.size());
  // Lower-casing once per entry spares it at each comparison. Folder "src" with files "Beta" and
  // "alpha" sorts as src, alpha, Beta.
  for (DirEntry& e : entries) keyed.push_back({text::to_lower_unicode(e.name), std::move(e)});
  std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    if (a.entry.is_dir != b.entry.is_dir) return a.entry.is_dir;
    if (a.key != b.key) return a.key < b.key;
    return a.entry.path.native() < b.entry.path.native();
  });
  entries.clear();
  for (Keyed& k : keyed) entries.push_back(std::move(k.entry));
}

const DirListing& list_dir_cached(DirCache& cache, const stdfs::path& folder) {
  if (auto found = cache.find(folder); found != cache.end()) return found->second;
  return cache[folder] = read_dir_listing(folder);
}

}  // namespace vessarin::app::file_tree
