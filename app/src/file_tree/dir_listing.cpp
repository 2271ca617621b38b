#include "file_tree/dir_listing.hpp"

#include <algorithm>
#include <system_error>

#include "util/text.hpp"
#include "util/text_case.hpp"

namespace vessarin::app::file_tree {

std::optional<DirEntry> next_tree_entry(stdfs::directory_iterator& it) {
  std::error_code ec;
  for (; it != stdfs::directory_iterator(); it.increment(ec)) {
    if (ec) return std::nullopt;
    const stdfs::directory_entry& child = *it;
    const std::string raw = child.path().filename().string();
    if (raw == ".git") continue;
    std::error_code status_ec;
    const stdfs::file_status status = child.symlink_status(status_ec);
    if (status_ec) continue;
    DirEntry entry{text::lossy_utf8(raw), child.path(), stdfs::is_directory(status)};
    it.increment(ec);
    if (ec) it = stdfs::directory_iterator();
    return entry;
  }
  return std::nullopt;
}

void sort_tree_entries(std::vector<DirEntry>& entries) {
  struct Keyed {
    std::string key;
    DirEntry entry;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(entries.size());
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
  std::error_code ec;
  stdfs::directory_iterator it(folder, ec);
  if (ec) return cache[folder] = std::nullopt;
  std::vector<DirEntry> entries;
  while (std::optional<DirEntry> entry = next_tree_entry(it)) entries.push_back(std::move(*entry));
  sort_tree_entries(entries);
  return cache[folder] = std::move(entries);
}

}  // namespace vessarin::app::file_tree
