// Opening a change and showing its diff: the key against the current
// snapshot, the cache first, a diff job otherwise, and the rows installed
// with their change anchors and the first change to scroll to.
#include <algorithm>
#include <system_error>
#include <utility>

#include "source_control/jobs.hpp"
#include "util/fs.hpp"
#include "source_control/source_control.hpp"
#include "ui/visuals.hpp"

namespace vessarin::source_control {

namespace {

// Folds each unbroken run of added and removed rows into one half-open anchor. Rows of context,
// removed, added, context, added give {1, 3} and {4, 5}.
std::vector<ChangeAnchor> change_anchors_of(const std::vector<git::DiffRow>& rows) {
  std::vector<ChangeAnchor> anchors;
  auto changed = [&](std::size_t i) {
    return rows[i].kind == git::DiffRow::Kind::Added || rows[i].kind == git::DiffRow::Kind::Removed;
  };
  for (std::size_t i = 0; i < rows.size();) {
    if (!changed(i)) {
      ++i;
      continue;
    }
    // The inner loop leaves i one past the run, which is both the anchor's end and the place where
    // the outer loop goes on.
    const std::size_t first = i;
    while (i < rows.size() && changed(i)) ++i;
    anchors.push_back(ChangeAnchor{first, i});
  }
  return anchors;
}

}  // namespace

git::DiffKey SourceControl::diff_key_for(std::string_view path, bool staged,
                                         const std::optional<std::string>& compared) const {
  return scm::diff_key_for(status_.get(), root_.value_or(stdfs::path()), path, staged, compared, ctx_.visuals().dark);
}

std::string SourceControl::status_path_of(std::string_view named) const {
  return scm::status_path_for(status_.get(), root_.value_or(stdfs::path()), named);
}

// The workspace's folder below the repository's top, with forward slashes: top /r and workspace
// /r/app give "app". Empty without a status or root, and when the workspace is the top itself or
// lies outside it.
std::string SourceControl::workspace_prefix() const {
  if (!status_ || !root_) return {};
  const stdfs::path top = scm::repository_top(status_.get(), *root_);
  std::optional<stdfs::path> below = fs::path_below(top, *root_);
  if (!below) {
    // git names the top with its links resolved; the workspace may not be.
    std::error_code top_ec;
    std::error_code root_ec;
    // With error codes these calls report a file system failure instead of throwing. If either
    // fails, the answer stays empty.
    const stdfs::path resolved_top = stdfs::weakly_canonical(top, top_ec);
    const stdfs::path resolved_root = stdfs::weakly_canonical(*root_, root_ec);
    if (!top_ec && !root_ec) below = fs::path_below(resolved_top, resolved_root);
  }
  if (!below || below->empty() || *below == ".") return {};
  return below->generic_string();
}

void SourceControl::select_change(std::string path, bool staged) {
  show_review_ = true;
  hide_review_ = false;
  // The path is copied here because the next statement moves it away.
  selected_ = SelectedChange{path, std::nullopt, std::nullopt, staged};
  load_diff(std::move(path), staged, std::nullopt, true);
}

void SourceControl::open_commit_file(std::string path, std::string hash, std::optional<std::string> parent) {
  show_review_ = true;
  hide_review_ = false;
  selected_ = SelectedChange{path, hash, std::move(parent), false};
  load_diff(std::move(path), false, std::move(hash), true);
}

// Sets current_diff_key_ first, so that apply_diff_ready and apply_diff_failed can tell whether a
// result belongs to the view. A cached Ready body or failure text is shown at once; a Pending
// entry only empties the view, as its result is still to come. `force` takes the view back to the
// first change and the capped rows.
void SourceControl::load_diff(std::string path, bool staged, std::optional<std::string> compared, bool force) {
  const git::DiffKey key = diff_key_for(path, staged, compared);
  current_diff_key_ = key;
  if (const scm::DiffPreview* cached = diff_cache_.find(key)) {
    touch_diff_key(key);
    if (force) full_diff_ = false;
    if (const auto* ready = std::get_if<scm::preview::Ready>(cached)) {
      install_diff_rows(ready->body, force);
      diff_message_.reset();
    } else if (const std::string* text = scm::preview_text(*cached)) {
      diff_message_ = *text;
      clear_diff_rows();
    } else {
      clear_diff_rows();
      diff_message_.reset();
    }
    return;
  }
  // The Pending entry goes in before the job is posted, so a second request for the key finds it
  // and posts no other job.
  diff_cache_.insert(key, scm::preview::Pending{});
  remember_diff(key);
  clear_diff_rows();
  diff_message_.reset();
  if (force) full_diff_ = false;
  spawn_diff_worker(key);
}

void SourceControl::clear_selection() {
  selected_.reset();
  clear_diff_rows();
  diff_message_.reset();
  full_diff_ = false;
  current_diff_key_.reset();
  show_review_ = true;
  hide_review_ = false;
}

// A fresh body starts at its first change; otherwise the operator's place is kept and only
// clamped. Index 4 with three anchors left becomes 2.
void SourceControl::install_diff_rows(scm::SharedDiffBody body, bool fresh) {
  let_go(std::exchange(diff_body_, std::move(body)));
  anchors_ = diff_body_ ? change_anchors_of(diff_body_->rows) : std::vector<ChangeAnchor>{};
  if (fresh) {
    current_change_ = 0;
    pending_scroll_.reset();
    if (!anchors_.empty()) {
      const std::size_t first = anchors_.front().first;
      const std::size_t row = first >= 3 ? first - 3 : 0;
      pending_scroll_ = row;
      // Without the full diff, draw_rows would clamp the scroll to the last row of the capped
      // list.
      if (row > kFullDiffRow) full_diff_ = true;
    }
  } else if (!anchors_.empty()) {
    current_change_ = std::min(current_change_, anchors_.size() - 1);
  } else {
    current_change_ = 0;
    pending_scroll_.reset();
  }
}

void SourceControl::clear_diff_rows() {
  let_go(std::move(diff_body_));
  // Leaves the member empty whatever let_go took from it.
  diff_body_.reset();
  anchors_.clear();
  current_change_ = 0;
  pending_scroll_.reset();
}

namespace {
// The row a jump to `first` scrolls to: three rows of context above it.
std::size_t jump_target(std::size_t first) { return first >= 3 ? first - 3 : 0; }
}  // namespace

void SourceControl::next_change() {
  const std::size_t i = current_change_ + 1;
  // Covers both the last change and an empty list, since 0 + 1 is not below a size of 0.
  if (i >= anchors_.size()) return;
  current_change_ = i;
  const std::size_t target = jump_target(anchors_[i].first);
  if (target > kFullDiffRow) full_diff_ = true;
  pending_scroll_ = target;
}

void SourceControl::previous_change() {
  if (current_change_ == 0) return;
  if (anchors_.empty()) {
    pending_scroll_.reset();
    return;
  }
  current_change_ = std::min(anchors_.size() - 1, current_change_ - 1);
  const std::size_t target = jump_target(anchors_[current_change_].first);
  if (target > kFullDiffRow) full_diff_ = true;
  pending_scroll_ = target;
}

void SourceControl::close_diff() {
  selected_.reset();
  clear_diff_rows();
  diff_message_.reset();
  full_diff_ = false;
}

void SourceControl::close_review() {
  close_diff();
  // Without a current key, a diff that arrives later goes into the cache and leaves the view
  // alone.
  current_diff_key_.reset();
  show_review_ = false;
  hide_review_ = true;
}

// Fills the cache without changing the selection or the rows on show. An entry already there,
// pending and failed ones included, is only touched.
void SourceControl::request_preview(const git::DiffKey& key) {
  if (diff_cache_.contains(key)) {
    touch_diff_key(key);
    return;
  }
  diff_cache_.insert(key, scm::preview::Pending{});
  remember_diff(key);
  spawn_diff_worker(key);
}

void SourceControl::touch_diff_key(const git::DiffKey& key) { diff_cache_.touch(key); }

void SourceControl::remember_diff(const git::DiffKey& key) { let_go_all(diff_cache_.remember(key)); }

// Does nothing without a root. The lambda captures the backend itself, not `this`, and without a
// status the request's top is an empty path.
void SourceControl::spawn_diff_worker(const git::DiffKey& key) {
  if (!root_) return;
  ++counters_.diff_jobs;
  // The key's path is relative to the repository's top: git runs there.
  git::DiffRequest request{key, *root_, status_ ? status_->git().top : stdfs::path()};
  DiffJob job{channel_, std::move(request), ctx_,
              [backend = services_.backend](const git::DiffRequest& r) { return backend->load_diff(r); }};
  post_job([job = std::move(job)] { run_diff_job(job); });
}

// Replaces the Pending entry in the cache even when the operator has moved on to another key; the
// view changes only for the current one.
void SourceControl::apply_diff_ready(scm::msg::DiffReady ready) {
  diff_cache_.insert(ready.key, scm::preview::Ready{ready.body});
  remember_diff(ready.key);
  if (current_diff_key_ && *current_diff_key_ == ready.key) {
    // Must come before the install, which may turn the full diff on again to reach a far first
    // change.
    full_diff_ = false;
    install_diff_rows(std::move(ready.body), true);
    diff_message_.reset();
  }
}

void SourceControl::apply_diff_failed(scm::msg::DiffFailed failed) {
  // The error is read here before the branch below moves it into diff_message_.
  diff_cache_.insert(failed.key, scm::classify_diff_failure(failed.error));
  remember_diff(failed.key);
  if (current_diff_key_ && *current_diff_key_ == failed.key) {
    diff_message_ = std::move(failed.error);
    clear_diff_rows();
    full_diff_ = false;
  }
}

}  // namespace vessarin::source_control
