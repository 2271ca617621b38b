/*
 * Turns git's status into one letter per path and the cached folder listings into the flat list of
 * rows to draw. The walk goes depth first through the expanded folders, looks up each entry's
 * letter by its path and passes the ignored state down to children. The fingerprint boils a set of
 * letters down to one number for comparison.
 */
#include "file_tree/tree_rows.hpp"

#include <algorithm>

#include "util/siphash.hpp"

namespace vessarin::app::file_tree {

// Later passes overwrite earlier ones, so a file staged as 'A' and then modified shows 'M', and a
// conflict wins over everything.
StatusLetters build_status_letters(const git::GitStatusSnapshot& snapshot) {
  StatusLetters letters;
  for (std::string path : snapshot.ignored) {
    while (!path.empty() && path.back() == '/') path.pop_back();
    // An ignored folder given as "build/" is stored as "build", the form in which entries are
    // looked up.
    if (!path.empty()) letters[std::move(path)] = U'I';
  }
  for (const git::GitFileChange& c : snapshot.staged) letters[c.path] = static_cast<unsigned char>(c.index);
  for (const git::GitFileChange& c : snapshot.untracked) letters[c.path] = U'U';
  for (const git::GitFileChange& c : snapshot.unstaged) {
    letters[c.path] = c.working_tree == '?' ? U'U' : static_cast<char32_t>(static_cast<unsigned char>(c.working_tree));
  }
  for (const git::GitFileChange& c : snapshot.conflicted) letters[c.path] = U'!';
  return letters;
}

std::uint64_t status_fingerprint(const StatusLetters& letters) {
  SipHasher13 h;
  h.write_u64_le(letters.size());
  for (const auto& [path, letter] : letters) {
    h.write(path);
    // The byte 0xFF can't occur in UTF-8, so it marks where such a path ends and its letter
    // begins.
    h.write_u8(0xFF);
    for (int shift = 0; shift < 32; shift += 8) h.write_u8(static_cast<std::uint8_t>(letter >> shift));
  }
  return h.finish();
}

// A new item has no path yet, so its parent stands for it. The pointer leads into `row` and lasts
// no longer than it.
const stdfs::path* row_reveal_path(const TreeRow& row) {
  if (const auto* d = std::get_if<DirRow>(&row)) return &d->path;
  if (const auto* f = std::get_if<FileRow>(&row)) return &f->path;
  if (const auto* n = std::get_if<NewItemRow>(&row)) return &n->parent;
  return nullptr;
}

namespace {

// `folder_rel` is the folder's path relative to the root ("" for the root
// itself), so a child's is one join rather than a path comparison.
void flatten_into(DirCache& cache, const FlattenInput& in, const stdfs::path& folder, const std::string& folder_rel,
                  std::size_t depth, bool parent_ignored, std::vector<TreeRow>& out) {
  if (in.creating && in.creating->parent == folder) out.push_back(NewItemRow{folder, depth, in.creating->is_folder});
  const DirListing* found = nullptr;
  // With `missing` set, an uncached folder is not read here but reported, and its stale listing is
  // used if there is one.
  if (in.missing && !cache.contains(folder)) {
    in.missing->push_back(folder);
    const auto stale = in.stale ? in.stale->find(folder) : DirCache::const_iterator{};
    if (!in.stale || stale == in.stale->end()) return;
    found = &stale->second;
  } else {
    found = &list_dir_cached(cache, folder);
  }
  // Still read after the recursion below, which can add folders to the cache, so the listing must
  // survive those insertions.
  const DirListing& listing = *found;
  if (!listing) {
    out.push_back(UnreadableRow{depth});
    return;
  }
  const bool all = in.show_all_dirs && in.show_all_dirs->contains(folder);
  const std::size_t total = listing->size();
  const std::size_t taken = all ? total : std::min(total, kTreeCap);
  const bool no_letters = !in.letters || in.letters->empty();
  for (std::size_t i = 0; i < taken; ++i) {
    const DirEntry& child = (*listing)[i];
    // Shown names on both sides: git's status paths are lossy UTF-8 too.
    std::string rel = folder_rel.empty() ? child.name : folder_rel + "/" + child.name;
    const StatusLetters::const_iterator letter =
        no_letters ? StatusLetters::const_iterator{} : in.letters->find(in.status_prefix + rel);
    const bool has_letter = !no_letters && letter != in.letters->end();
    // Below an ignored folder everything counts as ignored, even an entry with a letter of its
    // own.
    const bool ignored = parent_ignored || no_letters ? parent_ignored : (has_letter && letter->second == U'I');
    if (child.is_dir) {
      const bool open = in.expanded && in.expanded->contains(child.path);
      out.push_back(DirRow{child.name, child.path, depth, ignored, open});
      if (open) flatten_into(cache, in, child.path, rel, depth + 1, ignored, out);
    } else {
      const char32_t shown = ignored ? U'I' : (has_letter ? letter->second : 0);
      out.push_back(FileRow{child.name, child.path, std::move(rel), depth, ignored, shown});
    }
  }
  if (taken < total) out.push_back(ShowMoreRow{folder, total - taken, depth});
}

}  // namespace

std::vector<TreeRow> flatten_tree(DirCache& cache, const FlattenInput& in) {
  std::vector<TreeRow> rows;
  // The root gets no row of its own; its entries start at depth 0.
  flatten_into(cache, in, in.root, {}, 0, false, rows);
  return rows;
}

}  // namespace vessarin::app::file_tree
