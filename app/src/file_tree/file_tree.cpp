/*
 * Keeps the tree's state and flattens it into rows on demand. A change to what the rows show bumps
 * the revision, which is part of the key the rows were built under, so the next build flattens
 * again. On a frame, folders without a cached listing are asked of the blocking pool under a
 * ticket, and their answers come back through a channel into the cache, which bumps the revision
 * again. Until then the stale listing stands in.
 */
#include "file_tree/file_tree.hpp"

#include <algorithm>
#include <utility>
#include <limits>
#include <system_error>

#include "perf/perf_recorder.hpp"
#include "ui/context.hpp"
#include "util/blocking_pool.hpp"

namespace vessarin::app::file_tree {

namespace {

// Stays at the maximum instead of wrapping to 0.
void tree_saturating_add(std::uint64_t& counter) {
  if (counter != std::numeric_limits<std::uint64_t>::max()) ++counter;
}

}  // namespace

// `last_ticket_` and `revision_` are not reset: they keep counting, so an answer still under way
// for the former workspace cannot match a new ask for the same folder.
void FileTree::open_workspace(const stdfs::path& folder) {
  root_ = folder;
  selected_.reset();
  reveal_.reset();
  creating_.reset();
  menu_target_.reset();
  dir_cache_.clear();
  stale_.clear();
  outdate_listings();
  expanded_.clear();
  show_all_dirs_.clear();
  show_all_rows_ = false;
  rows_key_.reset();
  rows_.reset();
  counts_.row_count = 0;
  counts_.visible_row_count = 0;
  prefix_for_.reset();
  changed();
}

void FileTree::refresh() {
  while (!dir_cache_.empty()) keep_stale(dir_cache_.begin()->first);
  outdate_listings();
  changed();
}

void FileTree::keep_stale(const stdfs::path& folder) {
  auto node = dir_cache_.extract(folder);
  if (!node) return;
  stale_.insert_or_assign(folder, std::move(node.mapped()));
}

void FileTree::outdate_listings() {
  // The folders still asked are asked again when next drawn; the answers
  // under way match no ask and are dropped.
  asked_.clear();
}

void FileTree::take_listing(ListingAnswer answer) {
  const auto asked = asked_.find(answer.folder);
  // If a folder was asked under ticket 7, outdated, then asked again under 8, answer 7 is dropped
  // here and the ask stays open for answer 8.
  if (asked == asked_.end() || asked->second != answer.ticket) return;
  asked_.erase(asked);
  stale_.erase(answer.folder);
  dir_cache_.insert_or_assign(std::move(answer.folder), std::move(answer.listing));
  changed();
}

void FileTree::take_listings() {
  while (std::optional<ListingAnswer> answer = answers_->try_recv()) take_listing(std::move(*answer));
}

void FileTree::await_listing() {
  // With nothing asked, no answer need ever come and `recv` could block for good.
  if (asked_.empty()) return;
  if (std::optional<ListingAnswer> answer = answers_->recv()) take_listing(std::move(*answer));
  take_listings();
}

std::optional<std::string> FileTree::begin_create(const stdfs::path& folder, bool is_folder) {
  std::error_code ec;
  if (!stdfs::is_directory(folder, ec)) return "Cannot create here: " + folder.string();
  expanded_.insert(folder);
  // Both caps are lifted so that the name field's row cannot be cut off in a long folder.
  show_all_dirs_.insert(folder);
  show_all_rows_ = true;
  reveal_ = folder;
  creating_ = PendingCreate{folder, {}, is_folder, true};
  changed();
  return std::nullopt;
}

void FileTree::reveal_path(const stdfs::path& path) {
  selected_ = path;
  reveal_ = path;
  if (root_) {
    // For root /w and path /w/a/b.txt this opens /w/a (relative "a") and /w (relative "."), then
    // stops at the root. For a path outside, the relative path starts with "..", nothing is
    // opened, and the walk ends at the top, which is its own parent.
    for (stdfs::path up = path.parent_path(); !up.empty(); up = up.parent_path()) {
      const stdfs::path rel = up.lexically_relative(*root_);
      const bool inside = !rel.empty() && *rel.begin() != "..";
      if (inside) {
        expanded_.insert(up);
        show_all_dirs_.insert(up);
        show_all_rows_ = true;
      }
      if (up == *root_ || up == up.parent_path()) break;
    }
  }
  changed();
}

const SharedRows& FileTree::rows_for(const StatusLetters& letters, const std::string& status_prefix) {
  return build_rows(letters, status_prefix, nullptr);
}

const SharedRows& FileTree::rows_for_frame(const StatusLetters& letters, const std::string& status_prefix,
                                           const ui::Context& ctx) {
  take_listings();
  std::vector<stdfs::path> missing;
  const std::vector<TreeRow>* before = rows_.get();
  const SharedRows& rows = build_rows(letters, status_prefix, &missing);
  // The same pointer means the rows were reused and `missing` was never filled; going on would
  // wipe `stale_`. A rebuild cannot land on the old address, as the old rows are still held while
  // the new ones are allocated.
  if (rows.get() == before) return rows;
  // A stale listing no longer met waits for nothing.
  std::erase_if(stale_, [&](const auto& entry) {
    return std::find(missing.begin(), missing.end(), entry.first) == missing.end();
  });
  for (stdfs::path& folder : missing) {
    // A rebuild for another reason, such as a toggle, must not ask twice for a listing already
    // under way.
    if (asked_.contains(folder)) continue;
    const std::uint64_t ticket = ++last_ticket_;
    asked_.emplace(folder, ticket);
    BlockingPool::global().post([answers = answers_, wake = ctx, folder = std::move(folder), ticket]() mutable {
      DirListing listing = read_dir_listing(folder);
      answers->send(ListingAnswer{std::move(folder), ticket, std::move(listing)});
      wake.request_repaint("file tree listing");
    });
  }
  return rows;
}

const SharedRows& FileTree::build_rows(const StatusLetters& letters, const std::string& status_prefix,
                                       std::vector<stdfs::path>* missing) {
  RowsKey key{root_, status_fingerprint(letters), revision_, std::nullopt};
  // Only the parent and the kind go into the key, not the typed name, so typing does not rebuild
  // the rows.
  if (creating_) key.creating = PendingKind{creating_->parent, creating_->is_folder};
  if (rows_ && rows_key_ == key) {
    tree_saturating_add(counts_.reused_count);
  } else {
    perf::PerfScope scope("file_tree.flatten");
    FlattenInput in;
    if (root_) in.root = *root_;
    in.letters = &letters;
    in.status_prefix = status_prefix;
    in.expanded = &expanded_;
    in.show_all_dirs = &show_all_dirs_;
    in.creating = key.creating;
    in.missing = missing;
    // Without `missing` the listings are read on the spot, so no stale one has to stand in.
    in.stale = missing ? &stale_ : nullptr;
    rows_ = std::make_shared<const std::vector<TreeRow>>(
        root_ ? flatten_tree(dir_cache_, in) : std::vector<TreeRow>{});
    rows_key_ = std::move(key);
    tree_saturating_add(counts_.rebuilt_count);
  }
  const std::size_t n = rows_->size();
  counts_.row_count = n;
  // With a cap of 500, 620 rows count as 500 visible until `show_all_rows_` is set, then as 620.
  counts_.visible_row_count = n >= kTreeCap && !show_all_rows_ ? kTreeCap : n;
  return rows_;
}

void FileTree::trim_cache() {
  if (dir_cache_.size() <= kMaxCachedListings) return;
  std::size_t surplus = dir_cache_.size() - kMaxCachedListings;
  for (auto it = dir_cache_.begin(); it != dir_cache_.end() && surplus > 0;) {
    // The root and open folders are passed over without lowering the surplus, so the cache can
    // stay above the limit when too few others are left to drop.
    const bool keep = (root_ && it->first == *root_) || expanded_.contains(it->first);
    if (keep) {
      ++it;
    } else {
      it = dir_cache_.erase(it);
      --surplus;
    }
  }
}

std::optional<stdfs::path> FileTree::target_folder() const {
  if (!selected_) return root_;
  std::error_code ec;
  // An expanded folder is accepted without asking the disk.
  if (expanded_.contains(*selected_) || stdfs::is_directory(*selected_, ec)) return selected_;
  const stdfs::path parent = selected_->parent_path();
  if (parent.empty()) return root_;
  return parent;
}

void FileTree::toggle(const stdfs::path& folder) {
  // `erase` returns 0 when the folder was not open, and only then is it inserted.
  if (!expanded_.erase(folder)) expanded_.insert(folder);
  changed();
}

void FileTree::show_all_in(const stdfs::path& folder) {
  show_all_dirs_.insert(folder);
  changed();
}

void FileTree::show_all() {
  show_all_rows_ = true;
  changed();
}

void FileTree::cancel_create() {
  if (!creating_) return;
  creating_.reset();
  changed();
}

std::optional<stdfs::path> FileTree::commit_create(std::optional<std::string>& notice) {
  if (!creating_) return std::nullopt;
  NewItemResult made = make_new_item(creating_->parent, creating_->name, creating_->is_folder);
  if (!made.made) {
    notice = std::move(made.notice);
    return std::nullopt;
  }
  // Copied first, since resetting `creating_` destroys the original.
  const stdfs::path parent = creating_->parent;
  const bool folder = creating_->is_folder;
  creating_.reset();
  selected_ = *made.made;
  if (folder) expanded_.insert(*made.made);
  // Must follow the new selection, because `reread` takes the reveal from `selected_`.
  reread(parent);
  if (folder) return std::nullopt;
  return made.made;
}

void FileTree::reread(const stdfs::path& folder) {
  if (selected_) reveal_ = selected_;
  keep_stale(folder);
  // Forgetting the ask makes the next rebuild ask again; an answer read before the change would
  // lack the new item.
  asked_.erase(folder);
  changed();
}

std::optional<std::size_t> FileTree::take_reveal_index() {
  if (!reveal_ || !rows_) return std::nullopt;
  // Uses the rows and the visible count of the last build, so the rows must be built first for a
  // reveal to be found.
  const std::size_t visible = std::min<std::size_t>(rows_->size(), counts_.visible_row_count);
  for (std::size_t i = 0; i < visible; ++i) {
    const stdfs::path* p = row_reveal_path((*rows_)[i]);
    if (p && *p == *reveal_) {
      reveal_.reset();
      return i;
    }
  }
  return std::nullopt;
}

std::string status_prefix_of(const stdfs::path& workspace, const stdfs::path& top) {
  if (top.empty()) return {};
  std::error_code ec;
  const stdfs::path w = stdfs::weakly_canonical(workspace, ec);
  const stdfs::path t = stdfs::weakly_canonical(top, ec);
  const stdfs::path rel = (ec ? workspace : w).lexically_relative(ec ? top : t);
  if (rel.empty() || rel == "." || *rel.begin() == "..") return {};
  // Workspace /r/app/src under top /r gives "app/src/"; the closing slash keeps the prefix from
  // matching a sibling such as "app/src2".
  return rel.generic_string() + "/";
}

std::string file_tree_retained_text(const FileTree& tree) {
  const FileTreeStats s = tree.stats();
  return "tree cache/open " + std::to_string(tree.dir_cache().size()) + "/" + std::to_string(tree.expanded().size()) +
         " rows " + std::to_string(s.row_count) + "/" + std::to_string(s.visible_row_count) +
         " all=" + (s.show_all_rows ? "yes" : "no") + " selected " + (tree.selected() ? "yes" : "no") +
         " flatten hit/rebuild " + std::to_string(s.reused_count) + "/" + std::to_string(s.rebuilt_count);
}

}  // namespace vessarin::app::file_tree
