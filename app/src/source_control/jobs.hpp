// The bodies of the source-control state's own jobs, run on the blocking
// pool with copies of what they need: the status job, the diff job and the
// git watcher job. Each replies on the state's channel, counts the wake
// cause "scm_worker" and asks for a frame.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "git/base/diff.hpp"
#include "source_control/source_control.hpp"

namespace vessarin::source_control {

// "scm_worker" counted, then a frame asked for.
void wake_for_scm(const ui::Context& ctx);

struct StatusJob {
  ChannelPtr<scm::ScmMsg> channel;
  stdfs::path root;
  ui::Context ctx;
  std::shared_ptr<const std::atomic<std::uint64_t>> current_generation;
  std::uint64_t generation = 0;
  std::function<git::GitStatusSnapshot(const stdfs::path&)> read_status;
};

// Reads the status and sends it unless a newer request superseded this one
// meanwhile (then the snapshot is freed here, unsent).
void run_status_job(const StatusJob& job);

struct DiffJob {
  ChannelPtr<scm::ScmMsg> channel;
  git::DiffRequest request;
  ui::Context ctx;
  std::function<scm::DiffReply(const git::DiffRequest&)> load_diff;
};

// One diff: DiffReady with the rows, or DiffFailed with the reason.
void run_diff_job(const DiffJob& job);

struct GitWatcherJob {
  ChannelPtr<scm::ScmMsg> channel;
  stdfs::path root;
  ui::Context ctx;
  std::uint64_t generation = 0;
  std::function<Result<std::unique_ptr<git::DebouncedWatcher>>(const stdfs::path&, git::WatchBatchHandler,
                                                               const git::ExtraWatches&)>
      start_watcher;
};

// One author picture from the avatar service at `base` (the limits of
// avatars::fetch_avatar_bytes), with a client of its own: downloads run side
// by side.
std::optional<std::string> fetch_commit_avatar(std::string_view base, const std::string& email);

// "the system's limit on watched folders (fs.inotify.max_user_watches) is
// reached: {watched} folders are watched, {left} are not"
std::string watch_limit_text(std::size_t watched, std::size_t left);

// Finds the git folders outside the workspace, starts the debounced watcher
// on both (its handler sends FilesChanged for each batch with relevant
// paths, the trace line going to standard error when VESSARIN_IDLE_TRACE is
// present), and sends WatcherReady with the watcher or the reason it failed.
void run_git_watcher_job(const GitWatcherJob& job);

}  // namespace vessarin::source_control
