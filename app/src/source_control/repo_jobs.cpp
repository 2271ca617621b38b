// The repository jobs of the source-control state: each starter copies what
// its job needs (the channel, the folder, the arguments, the reload-history
// flag of its OpFinished) and posts the job on the blocking pool; the job
// runs the engine's body (scm/repo_ops.hpp), replies, counts the wake cause
// "scm_worker" and asks for a frame. The flags a starter raises are lowered
// only by the matching completion message, which every job sends whatever
// happened, so no failure leaves a control disabled.
#include <exception>
#include <utility>

#include "git/base/commands.hpp"
#include "git/worktree/git_helpers.hpp"
#include "scm/repo_ops.hpp"
#include "source_control/jobs.hpp"
#include "source_control/source_control.hpp"
#include "util/text.hpp"

namespace vessarin::source_control {

namespace {

// What every repository job gets: where to reply and where git runs.
struct RepoJobBase {
  ChannelPtr<scm::ScmMsg> channel;
  stdfs::path root;    // the workspace, carried back in OpFinished
  // Differs from root for commands that take status paths, which run at the repository's top; a
  // workspace opened in a subfolder of the repository is such a case.
  stdfs::path folder;  // where git runs
  ui::Context ctx;
};

void repo_job_reply_error(const RepoJobBase& job, const Status& status) {
  // Success sends nothing here. A failure is sent ahead of OpFinished, so the banner is set before
  // the refresh starts.
  if (!status.ok()) job.channel->send(scm::msg::Error{status.error().message});
}

void repo_job_finish(const RepoJobBase& job, bool reload_history) {
  // Sent after failures too, so the status is read again whatever the command managed to change.
  job.channel->send(scm::msg::OpFinished{job.root, reload_history});
  wake_for_scm(job.ctx);
}

}  // namespace

void SourceControl::clear_banners() {
  error_banner_.reset();
  notice_.reset();
}

// Dereferences root_, so callers must have checked it first. The status may still be missing, in
// which case a null snapshot is passed on.
stdfs::path SourceControl::status_top() const { return scm::repository_top(status_.get(), *root_); }

namespace {

// One of git's path commands over status paths, at the snapshot's top.
using PathCommand = Status (*)(const stdfs::path&, const std::vector<std::string>&, const Clock&);

// Shared by staging, unstaging and restoring, which differ only in the command pointer. The
// caller's post callback captures the state but is used only during this call; the posted job owns
// copies and never reaches back into the state.
void repo_job_paths(RepoJobBase job, std::vector<std::string> paths, PathCommand command,
                    const std::function<void(std::function<void()>)>& post) {
  post([job = std::move(job), paths = std::move(paths), command] {
    repo_job_reply_error(job, command(job.folder, paths, system_clock()));
    repo_job_finish(job, false);
  });
}

}  // namespace

void SourceControl::stage_paths(std::vector<std::string> paths) {
  // An empty list stops here, so the git command is never run without paths. The root check must
  // also precede status_top().
  if (!root_ || paths.empty()) return;
  repo_job_paths({channel_, *root_, status_top(), ctx_}, std::move(paths), &git::git_stage_paths,
                 [this](std::function<void()> j) { post_job(std::move(j)); });
}

void SourceControl::unstage_paths(std::vector<std::string> paths) {
  if (!root_ || paths.empty()) return;
  repo_job_paths({channel_, *root_, status_top(), ctx_}, std::move(paths), &git::worktree::git_unstage_paths,
                 [this](std::function<void()> j) { post_job(std::move(j)); });
}

void SourceControl::discard_paths(std::vector<std::string> paths) {
  if (!root_ || paths.empty()) return;
  repo_job_paths({channel_, *root_, status_top(), ctx_}, std::move(paths), &git::worktree::git_restore_paths,
                 [this](std::function<void()> j) { post_job(std::move(j)); });
}

void SourceControl::delete_untracked(std::vector<std::string> paths) {
  if (!root_ || paths.empty()) return;
  RepoJobBase job{channel_, *root_, status_top(), ctx_};
  post_job([job = std::move(job), paths = std::move(paths)] {
    // Each result is dropped, so a path that cannot be deleted neither stops the ones after it nor
    // sets the banner. The refresh that follows shows what is left.
    for (const std::string& path : paths) (void)scm::delete_untracked_path(job.folder, path);
    repo_job_finish(job, false);
  });
}

void SourceControl::spawn_paths_job(std::vector<std::string> paths) {
  if (!root_ || paths.empty()) return;
  clear_banners();
  RepoJobBase job{channel_, *root_, status_top(), ctx_};
  std::optional<std::string> orig;
  // The list is positional: the first entry is the present path and the second, if there is one,
  // the path before the rename. A list of one leaves orig empty.
  if (paths.size() > 1) orig = paths[1];
  try {
    post_job([job = std::move(job), path = std::move(paths.front()), orig = std::move(orig)] {
      repo_job_reply_error(job, scm::undo_rename(job.folder, path, orig));
      repo_job_finish(job, false);
    });
  } catch (const std::exception&) {
    // No thread for the job: nothing changed, nothing waits for it.
  }
}

void SourceControl::confirm_discard() {
  if (!pending_discard_) return;
  // Taken out and cleared before anything else, so one confirmation acts at most once, and one
  // given with no workspace open is forgotten rather than kept for the next.
  PendingDiscard discard = std::move(*pending_discard_);
  pending_discard_.reset();
  if (!root_) return;
  switch (discard.kind) {
    case DiscardKind::Restore:
      // Cleared here because discard_paths and delete_untracked leave the banners alone;
      // spawn_paths_job, used for renames, clears them itself.
      clear_banners();
      discard_paths({std::move(discard.path)});
      return;
    case DiscardKind::DeleteUntracked:
      clear_banners();
      delete_untracked({std::move(discard.path)});
      return;
    case DiscardKind::UndoRename: {
      std::vector<std::string> paths{std::move(discard.path)};
      // Must come second, the place where spawn_paths_job looks for the original path.
      if (discard.orig_path) paths.push_back(std::move(*discard.orig_path));
      spawn_paths_job(std::move(paths));
      return;
    }
  }
}

void SourceControl::stage_all() {
  if (!root_) return;
  clear_banners();
  RepoJobBase job{channel_, *root_, *root_, ctx_};
  post_job([job = std::move(job)] {
    repo_job_reply_error(job, scm::stage_all(job.folder));
    repo_job_finish(job, false);
  });
}

void SourceControl::create_branch(std::string name) {
  if (!root_) return;
  clear_banners();
  RepoJobBase job{channel_, *root_, *root_, ctx_};
  post_job([job = std::move(job), name = std::move(name)] {
    repo_job_reply_error(job, scm::create_branch(job.folder, name));
    // True because a new branch can alter what the history shows; staging passes false and has
    // only the status refreshed.
    repo_job_finish(job, true);
  });
}

void SourceControl::switch_branch(std::string name) {
  if (!root_) return;
  clear_banners();
  RepoJobBase job{channel_, *root_, *root_, ctx_};
  post_job([job = std::move(job), name = std::move(name)] {
    repo_job_reply_error(job, scm::switch_branch(job.folder, name));
    repo_job_finish(job, true);
  });
}

void SourceControl::fetch() {
  if (!root_) return;
  clear_banners();
  RepoJobBase job{channel_, *root_, *root_, ctx_};
  post_job([job = std::move(job), limit = services_.network_limit] {
    repo_job_reply_error(job, scm::fetch_prune(job.folder, limit));
    repo_job_finish(job, true);
  });
}

void SourceControl::load_branches() {
  if (!root_) return;
  // Lowered by the Branches reply or by an Error. Listing changes nothing in the repository, so
  // this job sends no OpFinished and causes no refresh.
  branches_loading_ = true;
  RepoJobBase job{channel_, *root_, *root_, ctx_};
  try {
    post_job([job = std::move(job)] {
      Result<std::vector<std::string>> names = scm::list_branches(job.folder);
      if (names.ok()) {
        job.channel->send(scm::msg::Branches{std::move(*names)});
      } else {
        job.channel->send(scm::msg::Error{names.error().message});
      }
      wake_for_scm(job.ctx);
    });
  } catch (const std::exception&) {
    branches_loading_ = false;  // no thread for the listing: the picker shows the last list
  }
}

void SourceControl::commit() {
  // A trimmed copy is committed while the typed text stays in its field until CommitFinished
  // reports success, so a failed commit loses nothing. White space alone starts no job.
  const std::string message(text::trim(commit_message_));
  if (message.empty() || !root_) return;
  committing_ = true;
  error_banner_.reset();
  RepoJobBase job{channel_, *root_, *root_, ctx_};
  try {
    post_job([job = std::move(job), message] {
      const Status committed = git::worktree::git_commit_with_message(job.folder, message);
      repo_job_reply_error(job, committed);
      job.channel->send(scm::msg::CommitFinished{committed.ok()});
      // False although a commit adds to the history: a successful CommitFinished already starts
      // that reload.
      repo_job_finish(job, false);
    });
  } catch (const std::exception&) {
    committing_ = false;  // no thread for the job: the button comes back
  }
}

void SourceControl::start_sync(bool sync) {
  // One sync at a time. The fields set below describe the running sync and are read again when it
  // finishes, so a second start must not overwrite them.
  if (syncing_ || !root_) return;
  syncing_ = true;
  sync_started_at_ = services_.now ? services_.now() : std::chrono::steady_clock::now();
  clear_banners();
  publishing_ = !sync;
  const git::GitStatusSnapshot* snapshot = status_ ? &status_->git() : nullptr;
  // Copied now because status refreshes during the sync may replace the snapshot, while the
  // closing notice speaks of the counts as they stood at the start.
  sync_ahead_ = snapshot ? snapshot->ahead : 0;
  sync_behind_ = snapshot ? snapshot->behind : 0;
  sync_upstream_label_ = snapshot ? snapshot->upstream : std::nullopt;
  sync_phase_ = publishing_ ? scm::kSyncPublishing : scm::kSyncPulling;
  RepoJobBase job{channel_, *root_, *root_, ctx_};
  try {
    post_job([job = std::move(job), sync, limit = services_.network_limit] {
      // The callback borrows the job by reference, so it may only be called while run_sync is
      // running. Each phase asks for a frame of its own to keep the button's text current.
      const std::optional<std::string> error = scm::run_sync(job.folder, sync, limit, [&](std::uint8_t phase) {
        job.channel->send(scm::msg::SyncPhase{phase});
        job.ctx.request_repaint("scm sync phase");
      });
      // The order matters to the receiver: the error fills the banner, OpFinished refreshes the
      // status, and SyncFinished last ends the busy state and writes the notice. OpFinished
      // carries false because SyncFinished reloads the history itself.
      if (error) job.channel->send(scm::msg::Error{*error});
      job.channel->send(scm::msg::OpFinished{job.root, false});
      job.channel->send(scm::msg::SyncFinished{!error});
      wake_for_scm(job.ctx);
    });
  } catch (const std::exception&) {
    // No thread for the job: nothing will finish it, so the button comes back.
    syncing_ = false;
    sync_started_at_.reset();
  }
}

void SourceControl::start_remote_web_url() {
  if (!root_) return;
  RepoJobBase job{channel_, *root_, *root_, ctx_};
  post_job([job = std::move(job)] {
    job.channel->send(scm::msg::RemoteWebUrl{scm::remote_web_url(job.folder)});
    wake_for_scm(job.ctx);
  });
}

// Handles one message from the channel, moving the contents out of it, so the caller must not use
// them afterwards. A kind with no branch here passes through without effect.
void SourceControl::apply_repo_message(scm::ScmMsg& message) {
  namespace msg = scm::msg;
  if (auto* error = std::get_if<msg::Error>(&message)) {
    error_banner_ = std::move(error->text);
    notice_.reset();
    // An Error does not name its job, so any of them ends the branch loading; a failed listing
    // sends nothing else that would.
    branches_loading_ = false;
  } else if (auto* finished = std::get_if<msg::OpFinished>(&message)) {
    // A job that outlived a change of workspace must not refresh the new one.
    if (!root_matches(finished->root)) return;
    invalidate();
    // If a history load is already running, this is folded into one more load after it.
    if (finished->reload_history) spawn_git_history_worker();
  } else if (auto* branches = std::get_if<msg::Branches>(&message)) {
    branches_loading_ = false;
    branches_ = std::move(branches->names);
  } else if (auto* committed = std::get_if<msg::CommitFinished>(&message)) {
    committing_ = false;
    if (committed->ok) {
      commit_message_.clear();
      spawn_git_history_worker();
    }
  } else if (auto* phase = std::get_if<msg::SyncPhase>(&message)) {
    sync_phase_ = phase->phase;
  } else if (auto* synced = std::get_if<msg::SyncFinished>(&message)) {
    apply_sync_finished(*synced);
  } else if (auto* url = std::get_if<msg::RemoteWebUrl>(&message)) {
    remote_web_url_ = std::move(url->url);
  } else if (auto* loaded = std::get_if<msg::History>(&message)) {
    apply_history(*loaded);
  } else if (auto* counted = std::get_if<msg::CommitStats>(&message)) {
    apply_commit_stats(*counted);
  } else if (auto* listed = std::get_if<msg::CommitFiles>(&message)) {
    apply_commit_files(*listed);
  } else if (auto* scanned = std::get_if<msg::OrphanWorktrees>(&message)) {
    apply_orphan_worktrees(*scanned);
  } else if (auto* removed = std::get_if<msg::OrphanRemoved>(&message)) {
    apply_orphan_removed(*removed);
  } else if (auto* answer = std::get_if<msg::Avatar>(&message)) {
    apply_avatar(*answer);
  } else if (auto* ranked = std::get_if<msg::ChangeImpact>(&message)) {
    apply_change_impact(*ranked);
  }
}

void SourceControl::apply_sync_finished(const scm::msg::SyncFinished& finished) {
  syncing_ = false;
  sync_started_at_.reset();
  // Placed before the check of ok, so the history is reloaded after a failed sync as well.
  spawn_git_history_worker();
  if (!finished.ok) return;
  if (publishing_) {
    notice_ = sync_upstream_label_ ? "Published this branch to " + *sync_upstream_label_ + "."
                                   : std::string("Published this branch to origin.");
    return;
  }
  const std::string label = sync_upstream_label_.value_or("origin");
  const std::uint32_t ahead = sync_ahead_;
  const std::uint32_t behind = sync_behind_;
  // With behind 2 and ahead 1 both counts are named; with behind 2 and ahead 0 only the pull is,
  // and with both zero the notice says the branch is already in sync. The label is the upstream
  // noted at the start, or "origin" when there was none.
  if (behind > 0 && ahead > 0) {
    notice_ = "Pulled " + scm::commit_count_phrase(behind) + " and pushed " + scm::commit_count_phrase(ahead) +
              " to " + label + ".";
  } else if (behind > 0) {
    notice_ = "Pulled " + scm::commit_count_phrase(behind) + " from " + label + ".";
  } else if (ahead > 0) {
    notice_ = "Pushed " + scm::commit_count_phrase(ahead) + " to " + label + ".";
  } else {
    notice_ = "Already in sync with " + label + ".";
  }
}

}  // namespace vessarin::source_control
