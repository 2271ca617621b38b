// ScmMsg: the one message type of the source-control channel. Every job of
// the source-control state replies with these; the window drains them once
// per frame (drain.hpp) and applies them on the UI thread. A message that
// names a workspace root (and a generation) is applied only while that root
// (and generation) is still the current one; diff replies carry the key they
// were computed for.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "git/base/debounced_watch.hpp"
#include "git/base/diff.hpp"
#include "git/base/history.hpp"
#include "git/worktree/worktree.hpp"
#include "scm/diff_cache.hpp"
#include "scm/diff_worker.hpp"
#include "scm/status_snapshot.hpp"

// The change-impact report of the code tools: the channel only carries it
// from the job to the state, so its contents stay theirs.
namespace vessarin::intel {
struct ChangeImpactReport;
}  // namespace vessarin::intel

namespace vessarin::scm {

namespace stdfs = std::filesystem;

namespace msg {

// A diff job's rows for the key it was started with.
struct DiffReady {
  git::DiffKey key;
  SharedDiffBody body;
};

// A diff job's failure for its key.
using DiffFailed = scm::DiffFailed;

// The git watcher job: its running watcher, or why it could not start. With
// a watcher, `error` says why it does not cover every folder.
struct WatcherReady {
  stdfs::path root;
  std::uint64_t generation = 0;
  std::unique_ptr<git::DebouncedWatcher> watcher;
  std::optional<std::string> error;
};

// The git watcher saw relevant changes; `references_changed` when HEAD or a
// reference moved.
struct FilesChanged {
  stdfs::path root;
  std::uint64_t generation = 0;
  bool references_changed = false;
};

// A status job's snapshot.
struct Status {
  stdfs::path root;
  SharedStatus snapshot;
  std::uint64_t generation = 0;
};

// A repository job failed: the text for the error banner.
struct Error {
  std::string text;
};

// A job that changes the repository ended (also after a failure): the
// status is refreshed, and with `reload_history` the history too.
struct OpFinished {
  stdfs::path root;
  bool reload_history = false;
};

// The branch list job's local branch names, in git's order.
struct Branches {
  std::vector<std::string> names;
};

// The commit job ended.
struct CommitFinished {
  bool ok = false;
};

// The sync job entered a phase (repo_ops.hpp: pulling, pushing, publishing).
struct SyncPhase {
  std::uint8_t phase = 0;
};

// The sync or publish job ended; a failure's text came first as Error.
struct SyncFinished {
  bool ok = false;
};

// The remote address job: the repository's web address, when origin has one.
struct RemoteWebUrl {
  std::optional<std::string> url;
};

// The history job's commits of the workspace `root`, load `generation`;
// a failed git log carries its text in `error`.
struct History {
  stdfs::path root;
  std::uint64_t generation = 0;
  bool ok = false;
  std::string error;
  std::vector<git::LogCommit> commits;
};

// A statistics job's counts of `hash` (found false when git could not read
// them), for the workspace `root` and details `generation`.
struct CommitStats {
  stdfs::path root;
  std::uint64_t generation = 0;
  std::string hash;
  git::CommitStats stats;
};

// A commit files job's changed files of `hash`, or why they could not be listed.
struct CommitFiles {
  stdfs::path root;
  std::uint64_t generation = 0;
  std::string hash;
  bool ok = false;
  std::string error;
  std::vector<git::CommitFileChange> files;
};

// An avatar job's answer for `email` (exactly as requested): the image bytes,
// or nothing when there is no picture to be had.
struct Avatar {
  std::string email;
  std::optional<std::string> bytes;
};

// The leftover worktree scan's list for the workspace `root`, scan `generation`.
struct OrphanWorktrees {
  stdfs::path root;
  std::uint64_t generation = 0;
  std::vector<git::worktree::OrphanCampaignWorktree> worktrees;
};

// A leftover worktree's removal ended: the error's text when git refused.
struct OrphanRemoved {
  stdfs::path root;
  stdfs::path path;
  std::optional<std::string> error;
};

// The change-impact job's ranked report for the workspace `root`, analysis
// `generation` (applied only while that analysis is awaited).
struct ChangeImpact {
  stdfs::path root;
  std::uint64_t generation = 0;
  std::shared_ptr<const intel::ChangeImpactReport> report;
};

}  // namespace msg

using ScmMsg = std::variant<msg::DiffReady, msg::DiffFailed, msg::WatcherReady, msg::FilesChanged, msg::Status,
                            msg::Error, msg::OpFinished, msg::Branches, msg::CommitFinished, msg::SyncPhase,
                            msg::SyncFinished, msg::RemoteWebUrl, msg::History, msg::CommitStats,
                            msg::CommitFiles, msg::Avatar, msg::OrphanWorktrees, msg::OrphanRemoved,
                            msg::ChangeImpact>;

}  // namespace vessarin::scm
