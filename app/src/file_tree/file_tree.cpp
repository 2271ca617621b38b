#include "file_tree/file_tree.hpp"

#include <algorithm>
#include <limits>
#include <system_error>

#include "perf/perf_recorder.hpp"

namespace vessarin::app::file_tree {

namespace {

void tree_saturating_add(std::uint64_t& counter) {
  if (counter != std::numeric_limits<std::uint64_t>::max()) ++counter;
}

}  // namespace

void FileTree::open_workspace(const stdfs::path& folder) {
  root_ = folder;
  selected_.reset();
  reveal_.reset();
  creating_.reset();
  menu_target_.reset();
  dir_cache_.clear();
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
  dir_cache_.clear();
  changed();
}

std::optional<std::string> FileTree::begin_create(const stdfs::path& folder, bool is_folder) {
  std::error_code ec;
  if (!stdfs::is_directory(folder, ec)) return "Cannot create here: " + folder.string();
  expanded_.insert(folder);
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
  RowsKey key{root_, status_fingerprint(letters), revision_, std::nullopt};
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
    rows_ = std::make_shared<const std::vector<TreeRow>>(
        root_ ? flatten_tree(dir_cache_, in) : std::vector<TreeRow>{});
    rows_key_ = std::move(key);
    tree_saturating_add(counts_.rebuilt_count);
  }
  const std::size_t n = rows_->size();
  counts_.row_count = n;
  counts_.visible_row_count = n >= kTreeCap && !show_all_rows_ ? kTreeCap : n;
  return rows_;
}

void FileTree::trim_cache() {
  if (dir_cache_.size() <= kMaxCachedListings) return;
  std::size_t surplus = dir_cache_.size() - kMaxCachedListings;
  for (auto it = dir_cache_.begin(); it != dir_cache_.end() && surplus > 0;) {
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
  if (expanded_.contains(*selected_) || stdfs::is_directory(*selected_, ec)) return selected_;
  const stdfs::path parent = selected_->parent_path();
  if (parent.empty()) return root_;
  return parent;
}

void FileTree::toggle(const stdfs::path& folder) {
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
  const stdfs::path parent = creating_->parent;
  const bool folder = creating_->is_folder;
  creating_.reset();
  selected_ = *made.made;
  if (folder) expanded_.insert(*made.made);
  reread(parent);
  if (folder) return std::nullopt;
  return made.made;
}

void FileTree::reread(const stdfs::path& folder) {
  if (selected_) reveal_ = selected_;
  dir_cache_.erase(folder);
  changed();
}

std::optional<std::size_t> FileTree::take_reveal_index() {
  if (!reveal_ || !rows_) return std::nullopt;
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
