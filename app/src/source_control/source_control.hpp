// The source-control state of the window: everything the source-control
// views know about the open workspace's repository, owned by the App (one per
// window, reset at every workspace open) and touched only on the UI thread.
// Git never runs here: every git operation is a job on the blocking pool that
// replies with one ScmMsg on the state's channel, counts the wake cause
// "scm_worker" and asks for a frame; the logic pass drains the channel once
// per frame (drain(), inside the scope "scm.drain") and each message is
// applied by apply_message. Replies of an old workspace or of a superseded
// request are dropped by the root and the generation they carry.
//
// What this part of the window holds (the maps, core/ and app/ARCHITECTURE.md, point here):
// The status cycle (`invalidate`, `spawn_status_worker`: one status job at a time and at most one more queued, the
// status generation mirrored in a cell the job reads before it sends); the git watcher (`source_control/git_watcher.cpp`:
// a `git::DebouncedWatcher` on the workspace and on its git folders outside it, started on the pool, its batches sent
// as `FilesChanged`); the selected change and its diff (`select_change`, `load_diff`, `clear_selection`, the rows
// with their change anchors, `source_control/diff_selection.cpp`) over the diff cache and `diff_key_for` of the `scm`
// area. The repository jobs (`source_control/repo_jobs.cpp`: stage, unstage, discard, delete untracked, stage all,
// branches, fetch, commit, sync and publish, the remote web address) over the engine's bodies in `scm/repo_ops.hpp`,
// with their flags, the notice and the branch list; undoing a rename (`spawn_paths_job`). The change rows' state
// (`source_control/changes.hpp`: the waiting discard, the sections shown whole, the frame's row counters) and the
// review marks (`source_control/review_marks.hpp`: the file and hunk maps, the open hunk popup); the hand-off to the
// agent and the findings it hands back (`source_control/handoff.hpp`, its agent side `source_control/agent_side.hpp`);
// the leftover campaign worktrees' scan, section and removal (`source_control/worktrees.hpp`); the change-impact
// analysis, its card, window and hand-off (`source_control/change_impact.hpp`). The history, the side
// bar and the diff view (`source_control/diff_view.hpp`, its cards `source_control/review_preview.hpp`) join this
// state with their subsystems.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "git/base/debounced_watch.hpp"
#include "git/base/diff.hpp"
#include "git/base/git_runner.hpp"
#include "intel/change_impact.hpp"
#include "scm/diff_cache.hpp"
#include "scm/drain.hpp"
#include "scm/messages.hpp"
#include "scm/orphan_worktrees.hpp"
#include "scm/status_snapshot.hpp"
#include "scm_handoff/handoff_prompts.hpp"
#include "source_control/review_marks.hpp"
#include "ui/context.hpp"
#include "ui/texture.hpp"
#include "util/channel.hpp"
#include "util/result.hpp"

namespace vessarin::source_control {

namespace stdfs = std::filesystem;

// The leftover campaign worktrees of a workspace, looked for and removed on
// the blocking pool (the jobs hold the store).
class OrphanWorktreeStore {
 public:
  virtual ~OrphanWorktreeStore() = default;
  virtual std::vector<scm::OrphanWorktree> scan(const stdfs::path& root) = 0;
  virtual Status remove(const stdfs::path& root, const scm::OrphanWorktree& orphan) = 0;
};
// scm::scan_orphan_worktrees and scm::remove_orphan_worktree, with real git.
std::shared_ptr<OrphanWorktreeStore> git_orphan_worktrees();

// The reads a backend may lack; one it lacks is never asked for (no commit
// details, initials for every author, no change-impact analysis).
enum class ScmOffer : std::uint8_t { CommitStats, CommitFiles, Avatars, ChangeImpact };

// What the state's jobs take from the window. Tests hand in their own. The
// reads are called on the pool's threads.
class SourceControlBackend {
 public:
  virtual ~SourceControlBackend() = default;
  // Runs a job off the UI thread; also where replaced snapshots, diffs and
  // watchers are freed. Throws when no worker can be had.
  virtual void post(std::function<void()> job) = 0;
  virtual git::GitStatusSnapshot read_status(const stdfs::path& folder) = 0;
  // Reads the commit history for the graph (git::history_job).
  virtual git::HistoryResult read_history(const stdfs::path& folder) = 0;
  virtual scm::DiffReply load_diff(const git::DiffRequest& request) = 0;
  // Starts the debounced watcher of the git watcher job.
  virtual Result<std::unique_ptr<git::DebouncedWatcher>> start_watcher(const stdfs::path& root,
                                                                       git::WatchBatchHandler handler,
                                                                       const git::ExtraWatches& extra) = 0;
  // A commit's line statistics and changed files (git::commit_stats_job,
  // git::commit_files_job), read in the workspace.
  virtual git::CommitStats read_commit_stats(const stdfs::path& folder, const std::string& hash) = 0;
  virtual git::CommitFilesResult read_commit_files(const stdfs::path& folder, const std::string& hash) = 0;
  // One author picture for an e-mail, or nothing (source_control/avatar_fetch).
  virtual std::optional<std::string> fetch_avatar(const std::string& email) = 0;
  // Ranks the uncommitted changes of a workspace by blast radius (the code
  // tools' analysis against HEAD).
  virtual intel::ChangeImpactReport analyze_change_impact(const stdfs::path& root) = 0;
  virtual bool offers(ScmOffer offer) const = 0;
};

struct SourceControlServices {
  // None: no job can start.
  std::shared_ptr<SourceControlBackend> backend;
  // The drain budget's clock and the sync's start instant (empty: the
  // steady clock).
  scm::DrainClock now;
  // Without a store no leftover worktrees are looked for.
  std::shared_ptr<OrphanWorktreeStore> orphan_worktrees;
  // How long one fetch, pull or push may wait on the network.
  std::chrono::milliseconds network_limit = git::kNetworkGitLimit;
};

// The window's reads: the blocking pool, read_git_status, load_file_diff,
// the debounced watcher with its 250 ms debounce and 62.5 ms tick, the
// commit details, the avatar service and the code tools' analysis.
std::shared_ptr<SourceControlBackend> window_source_control_backend();
// The window's backend, git's leftover worktrees and the steady clock.
SourceControlServices window_source_control_services();

// The change whose diff is shown: a status path (git's bytes, relative to
// the repository's top), with the commit compared and its parent for a file
// of a commit.
struct SelectedChange {
  std::string path;
  std::optional<std::string> revision;
  std::optional<std::string> parent;
  bool staged = false;
  bool operator==(const SelectedChange&) const = default;
};

// The four file sections of the changes area (values as the order of
// their lists in the snapshot; drawn conflicted, staged, unstaged, untracked).
enum class ChangeSectionKind : std::uint8_t { Staged = 0, Unstaged = 1, Untracked = 2, Conflicted = 3 };

enum class DiscardKind : std::uint8_t { Restore = 0, DeleteUntracked = 1, UndoRename = 2 };

// A discard-type action waiting for its confirmation: the row's status path
// (git's bytes, what the job takes), its shown form, and for a rename the
// path it came from.
struct PendingDiscard {
  std::string path;
  std::string shown_path;
  std::optional<std::string> orig_path;
  DiscardKind kind = DiscardKind::Restore;
  bool operator==(const PendingDiscard&) const = default;
};

// One maximal run of consecutive Added or Removed rows: [first, end).
struct ChangeAnchor {
  std::size_t first = 0;
  std::size_t end = 0;
  bool operator==(const ChangeAnchor&) const = default;
};

// A commit's statistics: loading until its job answers (and then never
// asked again in this workspace, whatever the answer).
struct CommitStatsEntry {
  bool loading = true;
  git::CommitStats stats;
};

enum class CommitFilesState { Loading, Loaded, Failed };
struct CommitFilesEntry {
  CommitFilesState state = CommitFilesState::Loading;
  std::vector<git::CommitFileChange> files;
  std::string error;  // Failed
};

enum class AvatarState { Requested, Unavailable, Ready };
// An author's picture. Ready holds the decoded picture's texture "commit-avatar"
// (none while the window has no GL context, as in tests).
struct CommitAvatar {
  AvatarState state = AvatarState::Requested;
  int width = 0;
  int height = 0;
  std::optional<ui::Texture> texture;
};

// A picture whose header declares a longer side than this is not decoded.
inline constexpr int kAvatarLongestSide = 1024;
// An avatar answer as the map keeps it: Ready with its size (and, given the
// GL context's textures, the texture "commit-avatar") when the bytes are a
// picture of at most kAvatarLongestSide a side, else Unavailable.
CommitAvatar decode_commit_avatar(std::string_view bytes, ui::GlTextures* textures);

// Author pictures downloaded at once; the rest wait their turn, so a first
// history of many authors does not take the pool that git and tools share.
inline constexpr std::size_t kAvatarJobsAtOnce = 4;

// Diagnostic counters; nothing in the views reads them.
struct ScmCounters {
  std::uint64_t snapshots_applied = 0;
  std::uint64_t requests_folded = 0;  // refresh requests folded into a queued one
  std::uint64_t stale_snapshots = 0;  // Status replies dropped as not current
  std::uint64_t status_jobs = 0;      // status jobs started
  std::uint64_t diff_jobs = 0;        // diff jobs started
  std::uint64_t watcher_reports = 0;  // FilesChanged applied
  std::uint64_t reference_changes = 0;  // FilesChanged applied with references changed
  std::uint64_t history_jobs = 0;       // history loads started
  std::uint64_t avatar_jobs = 0;        // avatar downloads started
};

// Rows below which the first change of a diff is too far for the folded view.
inline constexpr std::size_t kFullDiffRow = 19'999;

class SourceControl {
 public:
  explicit SourceControl(ui::Context ctx, SourceControlServices services = window_source_control_services());
  // Closes the channel; what still waits on it is freed off the UI thread.
  ~SourceControl();
  SourceControl(const SourceControl&) = delete;
  SourceControl& operator=(const SourceControl&) = delete;

  // ---- workspace ----
  // The reset of a workspace open (also when a warm project comes back):
  // status and watcher generations move on (a running job will not send),
  // the diff cache and the current diff key go, the old watcher stops, the
  // git watcher job starts for `root`, then a status refresh. The banners and
  // the selected change are kept (its diff is reloaded with the first
  // snapshot).
  void open_workspace(const stdfs::path& root);
  // Back to no workspace: no root, no watcher, no snapshot, no diff.
  void close_workspace();
  const std::optional<stdfs::path>& root() const { return root_; }

  // ---- status ----
  // Asks for a fresh status: with a status job running, queues one more
  // (however many ask meanwhile); otherwise starts it.
  void invalidate();
  // Starts the status job (nothing without a root).
  void spawn_status_worker();
  // Installs a snapshot: prunes the cached diffs whose key no longer matches
  // and reloads the selected change's diff.
  void apply_status(scm::SharedStatus snapshot);
  const scm::SharedStatus& status() const { return status_; }
  std::uint64_t status_generation() const { return status_generation_; }
  bool status_in_flight() const { return status_in_flight_; }
  // Starts a history load, or when one runs marks one more to follow it.
  void spawn_git_history_worker();
  // None until the first load ends; a failed load leaves an empty history.
  const std::optional<std::vector<git::HistoryRow>>& history() const { return history_; }
  unsigned graph_width() const { return graph_width_; }
  bool history_in_flight() const { return history_in_flight_; }
  bool history_reload_pending() const { return history_reload_pending_; }
  // What another panel's refresh asks for: a status refresh and a history reload.
  void refresh();

  // ---- commit details (history_state.cpp) ----
  // Starts the statistics job of `hash` unless the map has it in any state.
  void request_commit_stats(const std::string& hash);
  // Starts the changed-files job of `hash` unless the map has it.
  void request_commit_files(const std::string& hash);
  // A click on a commit row: collapses the expanded commit, or expands this
  // one and asks for its statistics and files.
  void toggle_commit(const std::string& hash);
  const std::optional<std::string>& expanded_commit() const { return expanded_commit_; }
  const std::map<std::string, CommitStatsEntry, std::less<>>& commit_stats() const { return commit_stats_; }
  const std::map<std::string, CommitFilesEntry, std::less<>>& commit_files() const { return commit_files_; }
  // Author e-mail (as in the commit) to its picture, for the program's life.
  const std::map<std::string, CommitAvatar, std::less<>>& avatars() const { return avatars_; }
  // The setting show_commit_avatars, copied in by the logic pass before the
  // drain; the next history load asks for the pictures it names.
  void set_show_commit_avatars(bool on) { show_commit_avatars_ = on; }
  bool show_commit_avatars() const { return show_commit_avatars_; }
  std::size_t avatar_jobs_running() const { return avatar_jobs_running_; }
  std::size_t avatars_waiting() const { return avatar_queue_.size(); }
  bool status_refresh_pending() const { return status_refresh_pending_; }
  const ScmCounters& counters() const { return counters_; }

  // ---- the channel ----
  // The sending end every job gets a copy of.
  const ChannelPtr<scm::ScmMsg>& channel() const { return channel_; }
  // Applies one message (UI thread).
  void apply_message(scm::ScmMsg message);
  // The per-frame drain within its budget; asks for another frame when the
  // budget, not an empty channel, ended it.
  scm::DrainResult drain(const scm::DrainBudget& budget = {});

  // ---- the git watcher ----
  bool watcher_starting() const { return watcher_starting_; }
  std::uint64_t watcher_generation() const { return watcher_generation_; }
  const git::DebouncedWatcher* watcher() const { return watcher_.get(); }
  // Raised when the watcher reported changes; the logic pass takes it.
  bool take_files_changed();
  bool files_changed() const { return files_changed_; }

  // ---- banners ----
  const std::optional<std::string>& error_banner() const { return error_banner_; }
  // The last sync's result.
  const std::optional<std::string>& notice() const { return notice_; }
  // Both banners gone (what a fetch, a branch switch or create and stage all
  // start with).
  void clear_banners();
  // One banner gone (its "Dismiss").
  void dismiss_error() { error_banner_.reset(); }
  void dismiss_notice() { notice_.reset(); }
  // The clock the sync's start instant was read from.
  std::chrono::steady_clock::time_point now() const {
    return services_.now ? services_.now() : std::chrono::steady_clock::now();
  }

  // ---- repository jobs (repo_jobs.cpp) ----
  // Each starts one job on the pool; without a root nothing happens. Jobs
  // with paths take status paths and run at the snapshot's top; the others
  // run in the workspace.
  void stage_paths(std::vector<std::string> paths);
  void unstage_paths(std::vector<std::string> paths);
  void discard_paths(std::vector<std::string> paths);
  void delete_untracked(std::vector<std::string> paths);
  void stage_all();
  void create_branch(std::string name);
  void switch_branch(std::string name);
  void fetch();
  // Raises branches loading until the list (or an error) arrives.
  void load_branches();
  // Trims the commit message; a blank one (or no root) does nothing.
  void commit();
  // Pull then push (`sync`), or publish a branch without an upstream. Does
  // nothing while a sync runs or without a root.
  void start_sync(bool sync);
  // Started by open_workspace.
  void start_remote_web_url();
  // Undoes a working-tree rename: `paths` is the renamed path, then (when
  // known) the path it came from (scm::undo_rename). Clears both banners.
  void spawn_paths_job(std::vector<std::string> paths);

  // ---- the change rows (changes.cpp draws them) ----
  const std::optional<PendingDiscard>& pending_discard() const { return pending_discard_; }
  // Replaces any waiting discard; its confirmation shows from the next frame.
  void ask_discard(PendingDiscard discard) { pending_discard_ = std::move(discard); }
  void cancel_discard() { pending_discard_.reset(); }
  // Takes the waiting discard away and starts its job (nothing without a
  // root): restore, delete the untracked path, or undo the rename.
  void confirm_discard();
  // The sections the operator asked to see whole; the set only grows.
  bool shown_in_full(ChangeSectionKind kind) const { return (show_in_full_ >> static_cast<unsigned>(kind)) & 1u; }
  void show_in_full(ChangeSectionKind kind) { show_in_full_ |= 1u << static_cast<unsigned>(kind); }
  // This frame's change rows: drawn and left out by the section caps.
  void reset_change_row_counters() { change_rows_drawn_ = change_rows_left_out_ = 0; }
  void count_change_rows(std::size_t drawn, std::size_t left_out) {
    change_rows_drawn_ += drawn;
    change_rows_left_out_ += left_out;
  }
  std::size_t change_rows_drawn() const { return change_rows_drawn_; }
  std::size_t change_rows_left_out() const { return change_rows_left_out_; }

  // ---- review marks (review_marks.hpp) ----
  ReviewMarks& file_marks() { return file_marks_; }
  const ReviewMarks& file_marks() const { return file_marks_; }
  ReviewMarks& hunk_marks() { return hunk_marks_; }
  const ReviewMarks& hunk_marks() const { return hunk_marks_; }
  // The one open hunk popup's key.
  std::optional<std::string>& open_hunk_popup() { return open_hunk_popup_; }

  std::string& commit_message() { return commit_message_; }
  const std::string& commit_message() const { return commit_message_; }
  bool committing() const { return committing_; }
  bool syncing() const { return syncing_; }
  bool publishing() const { return publishing_; }
  std::uint8_t sync_phase() const { return sync_phase_; }
  const std::optional<std::chrono::steady_clock::time_point>& sync_started_at() const { return sync_started_at_; }
  std::uint32_t sync_ahead() const { return sync_ahead_; }
  std::uint32_t sync_behind() const { return sync_behind_; }
  const std::optional<std::string>& sync_upstream_label() const { return sync_upstream_label_; }
  bool branches_loading() const { return branches_loading_; }
  const std::vector<std::string>& branches() const { return branches_; }
  const std::optional<std::string>& remote_web_url() const { return remote_web_url_; }

  // ---- the selected change and its diff ----
  // Opens a working-tree or index change.
  void select_change(std::string path, bool staged);
  // Makes the diff of that change current, from the cache or by a new job.
  void load_diff(std::string path, bool staged, std::optional<std::string> compared, bool force);
  // Opens a file of a commit: its diff against `parent` (none for a root
  // commit), shown in the Change Review.
  void open_commit_file(std::string path, std::string hash, std::optional<std::string> parent);
  // Drops the selection and its diff and asks for the Change Review.
  void clear_selection();
  void install_diff_rows(scm::SharedDiffBody body, bool fresh);
  void clear_diff_rows();
  // The status path of a file another view names (relative to the workspace
  // or absolute), which select_change takes.
  std::string status_path_of(std::string_view named) const;
  // The key of a diff against the current snapshot and look.
  git::DiffKey diff_key_for(std::string_view path, bool staged, const std::optional<std::string>& compared) const;
  void touch_diff_key(const git::DiffKey& key);
  // After an entry was stored for `key`: touches it and evicts down to the
  // cache's limit.
  void remember_diff(const git::DiffKey& key);
  // Starts the diff job of `key` (nothing without a root: the entry stays
  // Pending).
  void spawn_diff_worker(const git::DiffKey& key);

  const std::optional<SelectedChange>& selected_change() const { return selected_; }
  const std::optional<git::DiffKey>& current_diff_key() const { return current_diff_key_; }
  // The rows shown (none while there are none) and their spans.
  const scm::SharedDiffBody& diff_body() const { return diff_body_; }
  const std::vector<ChangeAnchor>& change_anchors() const { return anchors_; }
  std::size_t current_change() const { return current_change_; }
  // The diff view's navigation: an index into the anchors (kept inside them).
  void set_current_change(std::size_t index) {
    current_change_ = anchors_.empty() ? 0 : std::min(index, anchors_.size() - 1);
  }
  const std::optional<std::size_t>& pending_scroll() const { return pending_scroll_; }
  bool full_diff() const { return full_diff_; }
  void set_full_diff(bool on) { full_diff_ = on; }
  const std::optional<std::string>& diff_message() const { return diff_message_; }
  const scm::DiffCache& diff_cache() const { return diff_cache_; }
  // Requests to show or hide the Change Review; the window shell takes them.
  bool show_review_requested() const { return show_review_; }
  bool hide_review_requested() const { return hide_review_; }
  // Both requests, lowered as they are taken (once a frame).
  struct ReviewRequests {
    bool show = false;
    bool hide = false;
  };
  ReviewRequests take_review_requests() {
    return ReviewRequests{std::exchange(show_review_, false), std::exchange(hide_review_, false)};
  }

  // ---- the diff view's navigation (diff_selection.cpp) ----
  // To the next or the previous change anchor: its first row less 3 (not
  // below 0) becomes the pending scroll, past row 19,999 with the full diff.
  void next_change();
  void previous_change();
  // The operator's own scrolling won: the view is no longer pinned.
  void drop_pending_scroll() { pending_scroll_.reset(); }
  // "Close diff": the selection, its rows, the error and the full diff go;
  // the current key stays and the centre is not asked to change.
  void close_diff();
  // Closes the Change Review: close_diff, the current key too, and the
  // centre asked to hide the diff view.
  void close_review();
  // A preview card's diff: touched when cached, else Pending and its job.
  void request_preview(const git::DiffKey& key);
  // The ids linked to the agent panel's live runs, set before the views draw.
  void set_linked_mission_ids(std::vector<std::string> ids) { linked_mission_ids_ = std::move(ids); }
  const std::vector<std::string>& linked_mission_ids() const { return linked_mission_ids_; }

  // ---- leftover campaign worktrees (worktrees.cpp) ----
  // Starts the scan job, or while one runs asks for one more after it (any
  // number of asks fold into that one). Nothing without a root or a scan.
  void spawn_orphan_worktree_scan();
  const std::vector<scm::OrphanWorktree>& orphan_worktrees() const { return orphan_worktrees_; }
  bool orphan_scan_running() const { return orphan_scan_running_; }
  bool orphan_rescan_pending() const { return orphan_rescan_pending_; }
  std::uint64_t orphan_scan_generation() const { return orphan_scan_generation_; }
  // Starts the forced removal of the listed leftover at `index` on the pool;
  // one at a time. Success rescans and refreshes the status; failure sets
  // the error banner.
  void remove_orphan_worktree(std::size_t index);
  bool orphan_removal_running() const { return orphan_removal_running_; }

  // ---- change impact (change_impact.cpp) ----
  // Starts the analysis of the uncommitted changes on the pool (nothing
  // without a root): the old report goes and the window closes; the answer
  // opens it. A job that cannot start leaves nothing pending.
  void start_change_impact_job();
  // The last report that arrived while it was awaited; a new snapshot or
  // invalidate() drops it.
  const std::shared_ptr<const intel::ChangeImpactReport>& change_impact() const { return change_impact_; }
  bool impact_pending() const { return impact_pending_; }
  bool impact_modal_open() const { return impact_modal_open_; }
  void set_impact_modal_open(bool open) { impact_modal_open_ = open && change_impact_ != nullptr; }
  bool impact_show_noise() const { return impact_show_noise_; }
  void toggle_impact_show_noise() { impact_show_noise_ = !impact_show_noise_; }
  std::uint64_t impact_generation() const { return impact_generation_; }

  // ---- the hand-off to the agent (handoff.cpp draws its row) ----
  // At most one waits; a new one replaces one not yet taken, none empties it.
  void set_agent_handoff(std::optional<scm_handoff::AgentHandoff> handoff) {
    pending_agent_handoff_ = std::move(handoff);
  }
  const std::optional<scm_handoff::AgentHandoff>& pending_agent_handoff() const { return pending_agent_handoff_; }
  std::optional<scm_handoff::AgentHandoff> take_agent_handoff() { return std::exchange(pending_agent_handoff_, {}); }
  // The AI review's findings the agent handed back last, in their order; not saved.
  const std::vector<scm_handoff::Finding>& review_findings() const { return review_findings_; }
  void set_review_findings(std::vector<scm_handoff::Finding> findings) { review_findings_ = std::move(findings); }
  void clear_review_findings() { review_findings_.clear(); }
  // The workspace's place under the snapshot's top ('/'-separated; empty at
  // the top, without a snapshot or a root).
  std::string workspace_prefix() const;

 private:
  void apply_watcher_ready(scm::msg::WatcherReady ready);
  void apply_files_changed(const scm::msg::FilesChanged& changed);
  void apply_status_message(scm::msg::Status status);
  void apply_diff_ready(scm::msg::DiffReady ready);
  void apply_diff_failed(scm::msg::DiffFailed failed);
  void start_git_watcher();
  void apply_repo_message(scm::ScmMsg& message);
  void apply_sync_finished(const scm::msg::SyncFinished& finished);
  void apply_history(scm::msg::History& loaded);
  void apply_commit_stats(scm::msg::CommitStats& counted);
  void apply_commit_files(scm::msg::CommitFiles& listed);
  void apply_avatar(scm::msg::Avatar& answer);
  void apply_orphan_worktrees(scm::msg::OrphanWorktrees& scanned);
  void apply_orphan_removed(const scm::msg::OrphanRemoved& removed);
  void apply_change_impact(scm::msg::ChangeImpact& ranked);
  // The report and the window go; an analysis still running finds its answer dropped.
  void drop_change_impact();
  void request_avatars(const std::vector<git::LogCommit>& commits);
  void request_avatar(const std::string& email);
  void start_avatar_jobs();
  void forget_history();
  // The folder the status paths are relative to.
  stdfs::path status_top() const;
  bool root_matches(const stdfs::path& root) const;
  // Frees `value` on the pool: the last reference to a snapshot of 100,000
  // entries, a 20,000-row diff or a watcher (whose thread is joined) costs a
  // frame on the UI thread.
  template <typename T>
  void let_go(T value);
  // Posts through the backend; throws as a closed pool does when there is none.
  void post_job(std::function<void()> job);
  bool offers(ScmOffer offer) const { return services_.backend && services_.backend->offers(offer); }
  void let_go_all(std::vector<scm::DiffPreview> previews);

  ui::Context ctx_;
  SourceControlServices services_;
  ChannelPtr<scm::ScmMsg> channel_ = make_channel<scm::ScmMsg>();

  std::optional<stdfs::path> root_;

  scm::SharedStatus status_;
  std::uint64_t status_generation_ = 0;
  std::shared_ptr<std::atomic<std::uint64_t>> status_generation_cell_ = std::make_shared<std::atomic<std::uint64_t>>(0);
  bool status_in_flight_ = false;
  bool status_refresh_pending_ = false;
  ScmCounters counters_;

  std::unique_ptr<git::DebouncedWatcher> watcher_;
  std::uint64_t watcher_generation_ = 0;
  bool watcher_starting_ = false;
  bool files_changed_ = false;

  std::optional<std::string> error_banner_;
  std::optional<std::string> notice_;

  std::string commit_message_;
  bool committing_ = false;
  bool syncing_ = false;
  bool publishing_ = false;
  std::uint8_t sync_phase_ = 0;
  std::optional<std::chrono::steady_clock::time_point> sync_started_at_;
  std::uint32_t sync_ahead_ = 0;
  std::uint32_t sync_behind_ = 0;
  std::optional<std::string> sync_upstream_label_;
  bool branches_loading_ = false;
  std::vector<std::string> branches_;
  std::optional<std::string> remote_web_url_;

  std::optional<std::vector<git::HistoryRow>> history_;
  unsigned graph_width_ = 1;
  bool history_in_flight_ = false;
  bool history_reload_pending_ = false;
  std::uint64_t history_generation_ = 0;
  std::optional<std::string> expanded_commit_;
  std::map<std::string, CommitStatsEntry, std::less<>> commit_stats_;
  std::map<std::string, CommitFilesEntry, std::less<>> commit_files_;
  std::map<std::string, CommitAvatar, std::less<>> avatars_;
  std::deque<std::string> avatar_queue_;
  std::size_t avatar_jobs_running_ = 0;
  bool show_commit_avatars_ = false;

  std::optional<SelectedChange> selected_;
  std::optional<git::DiffKey> current_diff_key_;
  scm::SharedDiffBody diff_body_;
  std::vector<ChangeAnchor> anchors_;
  std::size_t current_change_ = 0;
  std::optional<std::size_t> pending_scroll_;
  bool full_diff_ = false;
  std::optional<std::string> diff_message_;
  scm::DiffCache diff_cache_;
  bool show_review_ = false;
  bool hide_review_ = false;
  std::vector<std::string> linked_mission_ids_;
  std::optional<scm_handoff::AgentHandoff> pending_agent_handoff_;
  std::vector<scm::OrphanWorktree> orphan_worktrees_;
  bool orphan_scan_running_ = false;
  bool orphan_rescan_pending_ = false;
  std::uint64_t orphan_scan_generation_ = 0;
  std::shared_ptr<std::atomic<std::uint64_t>> orphan_scan_cell_ = std::make_shared<std::atomic<std::uint64_t>>(0);
  bool orphan_removal_running_ = false;
  std::vector<scm_handoff::Finding> review_findings_;
  std::shared_ptr<const intel::ChangeImpactReport> change_impact_;
  bool impact_pending_ = false;
  bool impact_modal_open_ = false;
  bool impact_show_noise_ = false;
  std::uint64_t impact_generation_ = 0;

  std::optional<PendingDiscard> pending_discard_;
  unsigned show_in_full_ = 0;
  std::size_t change_rows_drawn_ = 0;
  std::size_t change_rows_left_out_ = 0;
  ReviewMarks file_marks_;
  ReviewMarks hunk_marks_;
  std::optional<std::string> open_hunk_popup_;
};

template <typename T>
void SourceControl::let_go(T value) {
  if (!services_.backend) return;
  // Shared, so however the executor passes the job on nothing is copied, and
  // the only owner left is the job's.
  auto holder = std::make_shared<T>(std::move(value));
  services_.backend->post([holder = std::move(holder)] {});
}

}  // namespace vessarin::source_control
