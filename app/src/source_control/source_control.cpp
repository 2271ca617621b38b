/*
 * Keeps one workspace's git status, diff cache and file watcher current by posting jobs to a
 * backend and applying the replies that come back over a channel. drain() hands queued messages to
 * apply_message(), which routes them by type. Status and watcher replies carry the root and
 * generation they were started with, and a mismatch with the current values discards them. Watcher
 * reports lead to invalidate(), which starts a status read or folds the request into the one
 * running; the new snapshot then drops outdated diffs. Opening a workspace must set the root
 * before it starts jobs.
 */
#include "source_control/source_control.hpp"

#include <stdexcept>
#include <utility>

#include "git/base/status.hpp"
#include "perf/perf_recorder.hpp"
#include "scm/diff_worker.hpp"
#include "source_control/jobs.hpp"
#include "util/blocking_pool.hpp"
#include "workspace/local_state.hpp"

namespace vessarin::source_control {

namespace {

// Holds no state of its own, so the jobs that keep a shared pointer to it can call it without
// sharing data through it.
class WindowSourceControlBackend final : public SourceControlBackend {
 public:
  void post(std::function<void()> job) override { BlockingPool::global().post(std::move(job)); }
  git::GitStatusSnapshot read_status(const stdfs::path& folder) override { return git::read_git_status(folder); }
  git::HistoryResult read_history(const stdfs::path& folder) override { return git::history_job(folder); }
  scm::DiffReply load_diff(const git::DiffRequest& request) override { return scm::load_file_diff(request); }
  Result<std::unique_ptr<git::DebouncedWatcher>> start_watcher(const stdfs::path& root, git::WatchBatchHandler handler,
                                                               const git::ExtraWatches& extra) override {
    return git::DebouncedWatcher::start(root, std::move(handler), git::DebounceTiming{}, extra);
  }
  git::CommitStats read_commit_stats(const stdfs::path& folder, const std::string& hash) override {
    return git::commit_stats_job(folder, hash);
  }
  git::CommitFilesResult read_commit_files(const stdfs::path& folder, const std::string& hash) override {
    return git::commit_files_job(folder, hash);
  }
  std::optional<std::string> fetch_avatar(const std::string& email) override {
    return fetch_commit_avatar(git::kAvatarServiceBase, email);
  }
  intel::ChangeImpactReport analyze_change_impact(const stdfs::path& root) override {
    return intel::build_change_impact_report(intel::analyze_change_impact(root, std::nullopt), std::nullopt);
  }
  bool offers(ScmOffer) const override { return true; }
};

}  // namespace

std::shared_ptr<SourceControlBackend> window_source_control_backend() {
  return std::make_shared<WindowSourceControlBackend>();
}

SourceControlServices window_source_control_services() {
  SourceControlServices s;
  s.backend = window_source_control_backend();
  s.orphan_worktrees = git_orphan_worktrees();
  return s;
}

namespace {

class GitOrphanWorktrees final : public OrphanWorktreeStore {
 public:
  std::vector<scm::OrphanWorktree> scan(const stdfs::path& root) override { return scm::scan_orphan_worktrees(root); }
  Status remove(const stdfs::path& root, const scm::OrphanWorktree& orphan) override {
    return scm::remove_orphan_worktree(root, orphan);
  }
};

}  // namespace

std::shared_ptr<OrphanWorktreeStore> git_orphan_worktrees() { return std::make_shared<GitOrphanWorktrees>(); }

SourceControl::SourceControl(ui::Context ctx, SourceControlServices services)
    : ctx_(std::move(ctx)), services_(std::move(services)) {}

// Closing comes before emptying: in the other order a job could queue a reply after the last
// try_recv() and leave it behind.
SourceControl::~SourceControl() {
  // Jobs still running find the channel closed and drop their replies there.
  channel_->mark_closed();
  while (std::optional<scm::ScmMsg> waiting = channel_->try_recv()) let_go(std::move(*waiting));
  let_go(std::move(watcher_));
  let_go(std::move(status_));
  let_go_all(diff_cache_.clear());
  let_go(std::move(diff_body_));
}

// An empty list is skipped, so let_go() is called only when there are previews to release, and
// then once for the whole list.
void SourceControl::let_go_all(std::vector<scm::DiffPreview> previews) {
  if (!previews.empty()) let_go(std::move(previews));
}

// False while no workspace is open, which is how replies that arrive after close_workspace() get
// turned away.
bool SourceControl::root_matches(const stdfs::path& root) const {
  return root_ && workspace::paths_equal(*root_, root);
}

void SourceControl::open_workspace(const stdfs::path& root) {
  // A status job still running for the workspace left will not send.
  ++status_generation_;
  status_generation_cell_->store(status_generation_);
  // Must be cleared before invalidate() below. Otherwise the request would be folded into the old
  // job, whose reply is discarded as stale without starting the follow-up read.
  status_in_flight_ = false;
  status_refresh_pending_ = false;
  // The leftover worktree scan's generation and list join here with that
  // scan, the change sections with theirs; the history, the commit maps and
  // the expanded commit go with the history.
  forget_history();
  // Set before the watcher and status jobs start: start_git_watcher() dereferences it unchecked,
  // and spawn_status_worker() returns without a read when it is empty.
  root_ = root;
  let_go_all(diff_cache_.clear());
  current_diff_key_.reset();
  remote_web_url_.reset();
  start_remote_web_url();
  let_go(std::move(watcher_));
  watcher_.reset();
  watcher_starting_ = true;
  // Reopening the same folder passes the root check, so the number is what tells a watcher of the
  // earlier opening from the one started next.
  ++watcher_generation_;
  start_git_watcher();
  invalidate();
  // The leftovers of the workspace left are not this one's; its scan starts
  // beside the first status read.
  orphan_worktrees_.clear();
  orphan_scan_running_ = false;
  orphan_rescan_pending_ = false;
  orphan_removal_running_ = false;
  spawn_orphan_worktree_scan();
}

void SourceControl::close_workspace() {
  // Raised although no new job starts, so a reply from before the close stays outdated even if the
  // same folder is opened again.
  ++status_generation_;
  status_generation_cell_->store(status_generation_);
  status_in_flight_ = false;
  status_refresh_pending_ = false;
  ++watcher_generation_;
  watcher_starting_ = false;
  let_go(std::move(watcher_));
  watcher_.reset();
  root_.reset();
  forget_history();
  let_go(std::move(status_));
  status_.reset();
  let_go_all(diff_cache_.clear());
  current_diff_key_.reset();
  selected_.reset();
  remote_web_url_.reset();
  orphan_worktrees_.clear();
  orphan_scan_running_ = false;
  orphan_rescan_pending_ = false;
  orphan_removal_running_ = false;
  orphan_scan_cell_->store(++orphan_scan_generation_);
  drop_change_impact();
  clear_diff_rows();
  diff_message_.reset();
  full_diff_ = false;
}

// Limits status reads to one current job. Three calls while a job runs count three folded requests
// but set one flag, so a single further read follows once that job's reply is applied.
void SourceControl::invalidate() {
  if (status_in_flight_) {
    status_refresh_pending_ = true;
    ++counters_.requests_folded;
  } else {
    spawn_status_worker();
  }
  // The report described the tree as it was.
  drop_change_impact();
}

void SourceControl::spawn_status_worker() {
  if (!root_) return;
  status_in_flight_ = true;
  ++status_generation_;
  status_generation_cell_->store(status_generation_);
  ++counters_.status_jobs;
  // The lambda captures the backend's shared pointer instead of this, so the backend stays alive
  // for the job and the read does not reach into this object from a worker.
  StatusJob job{channel_, *root_, ctx_, status_generation_cell_, status_generation_,
                [backend = services_.backend](const stdfs::path& folder) { return backend->read_status(folder); }};
  post_job([job = std::move(job)] { run_status_job(job); });
}

void SourceControl::apply_status(scm::SharedStatus snapshot) {
  ++counters_.snapshots_applied;
  drop_change_impact();
  let_go(std::exchange(status_, std::move(snapshot)));
  // Recomputes the key of each cached diff and drops the entry if any compared field differs. Path
  // and staged side are inputs to the new key, so they need no comparison.
  let_go_all(diff_cache_.remove_if([&](const git::DiffKey& cached) {
    const git::DiffKey now = diff_key_for(cached.path, cached.staged, cached.revision);
    return now.fingerprint != cached.fingerprint || now.untracked != cached.untracked || now.dark != cached.dark ||
           now.revision != cached.revision;
  }));
  // Comes after the purge, so an outdated preview of the selected file has already left the cache
  // when it is asked for again.
  if (selected_) load_diff(selected_->path, selected_->staged, selected_->revision, false);
}

// Reading clears the flag: two reports between calls give one true, then false until the next
// report.
bool SourceControl::take_files_changed() { return std::exchange(files_changed_, false); }

void SourceControl::apply_message(scm::ScmMsg message) {
  namespace msg = scm::msg;
  if (auto* ready = std::get_if<msg::DiffReady>(&message)) {
    apply_diff_ready(std::move(*ready));
  } else if (auto* failed = std::get_if<msg::DiffFailed>(&message)) {
    apply_diff_failed(std::move(*failed));
  } else if (auto* watcher = std::get_if<msg::WatcherReady>(&message)) {
    apply_watcher_ready(std::move(*watcher));
  } else if (auto* changed = std::get_if<msg::FilesChanged>(&message)) {
    apply_files_changed(*changed);
  } else if (auto* status = std::get_if<msg::Status>(&message)) {
    apply_status_message(std::move(*status));
  } else {
    apply_repo_message(message);
  }
}

void SourceControl::apply_status_message(scm::msg::Status status) {
  // A stale reply leaves status_in_flight_ alone, since a newer job may be running. With
  // generation 8 current, a reply numbered 6 is counted and released, and the flag still stands
  // for job 8.
  if (!root_matches(status.root) || status.generation != status_generation_) {
    ++counters_.stale_snapshots;
    let_go(std::move(status.snapshot));
    return;
  }
  status_in_flight_ = false;
  apply_status(std::move(status.snapshot));
  // The finished snapshot is applied even when a newer read is wanted, so constant file changes
  // cannot keep the view from updating. The flag is cleared first so that requests during the next
  // read can set it again.
  if (status_refresh_pending_) {
    status_refresh_pending_ = false;
    spawn_status_worker();
  }
}

void SourceControl::apply_watcher_ready(scm::msg::WatcherReady ready) {
  if (!root_matches(ready.root) || ready.generation != watcher_generation_) {
    // Dropping it stops that watcher.
    let_go(std::move(ready.watcher));
    return;
  }
  // Cleared for a failed start as well as a successful one, since either ends the wait.
  watcher_starting_ = false;
  if (ready.error) error_banner_ = "Could not watch workspace files: " + *ready.error;
  if (ready.watcher) {
    let_go(std::exchange(watcher_, std::move(ready.watcher)));
    // What changed while the watcher was starting reached no one (a first
    // commit made right after the open, say): the status is read once more
    // now that every later change is reported.
    invalidate();
  }
}

void SourceControl::apply_files_changed(const scm::msg::FilesChanged& changed) {
  if (!root_matches(changed.root) || changed.generation != watcher_generation_) return;
  ++counters_.watcher_reports;
  files_changed_ = true;
  invalidate();
  if (changed.references_changed) {
    // The leftover worktree scan starts here with that subsystem.
    ++counters_.reference_changes;
    spawn_git_history_worker();
  }
}

scm::DrainResult SourceControl::drain(const scm::DrainBudget& budget) {
  scm::DrainResult result;
  {
    perf::PerfScope scope("scm.drain");
    const scm::DrainTarget target{[this](scm::ScmMsg m) { apply_message(std::move(m)); },
                                  [this](scm::ScmMsg m) { let_go(std::move(m)); }};
    result = scm::drain_scm_messages(*channel_, target, budget, services_.now);
  }
  // The budget ran out with messages possibly still queued; the repaint brings another frame to
  // continue without waiting for input.
  if (result.cut_short) ctx_.request_repaint("scm drain");
  return result;
}

void SourceControl::start_git_watcher() {
  GitWatcherJob job{channel_, *root_, ctx_, watcher_generation_,
                    [backend = services_.backend](const stdfs::path& root, git::WatchBatchHandler handler,
                                                  const git::ExtraWatches& extra) {
                      return backend->start_watcher(root, std::move(handler), extra);
                    }};
  post_job([job = std::move(job)] { run_git_watcher_job(job); });
}

// Throws before posting when there is no backend; the exception passes through
// spawn_status_worker() and start_git_watcher() to their callers.
void SourceControl::post_job(std::function<void()> job) {
  if (!services_.backend) throw std::runtime_error("no worker is available");
  services_.backend->post(std::move(job));
}

}  // namespace vessarin::source_control
