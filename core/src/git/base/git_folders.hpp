// Where a workspace's git folders lie when they are not its own `.git`: a
// workspace that is a folder inside its repository, or a linked worktree
// (whose `.git` is a file naming a folder in the main repository). A commit
// or checkout made elsewhere changes HEAD, the index and the references
// there, so the workspace watcher watches those few entries too.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>

#include "git/base/debounced_watch.hpp"
#include "util/time.hpp"

namespace vessarin::git {

namespace stdfs = std::filesystem;

// What a changed path is to the watcher of a workspace whose git folders lie
// outside it.
enum class OutsideGitChange : std::uint8_t {
  NotOutside,  // below none of the outside folders: the workspace's own rules decide
  Ignored,     // an entry of an outside folder that tells nothing (objects, logs, locks)
  Relevant,    // the index: the status may have changed
  Metadata,    // HEAD, packed-refs or a reference: HEAD or a branch moved
};

struct OutsideGitFolders {
  // The repository's (or the linked worktree's) own git folder: its HEAD and
  // index. Absent when it lies in the workspace, where the tree walk covers it.
  std::optional<stdfs::path> git_dir;
  // The folder that holds refs and packed-refs (the main repository's for a
  // linked worktree; the git folder itself otherwise). Absent when it lies in
  // the workspace.
  std::optional<stdfs::path> common_dir;

  bool empty() const { return !git_dir && !common_dir; }
  // The folders to watch alone (the two folders) and as trees (refs).
  ExtraWatches watches() const;
  // Below git_dir: HEAD is metadata and index relevant; below common_dir:
  // HEAD, packed-refs and anything under refs are metadata; every other entry
  // of those folders is ignored.
  OutsideGitChange classify(const stdfs::path& path) const;
};

// Asks git (`rev-parse --absolute-git-dir --git-common-dir` in `workspace`)
// and keeps the folders that do not lie in the workspace (links resolved).
// Empty for a folder that is no repository or when git cannot run.
OutsideGitFolders outside_git_folders(const stdfs::path& workspace, const Clock& clock = system_clock());

// handle_watch_batch for a workspace whose git folders lie outside it: a
// path below them counts as `classify` says (ignored entries are dropped,
// metadata raises `git_meta`); every other path by the workspace's rules.
void handle_watch_batch(const stdfs::path& root, const OutsideGitFolders& outside, bool trace, const WatchBatch& batch,
                        const std::function<void(bool git_meta)>& consumer, std::ostream& trace_out);

}  // namespace vessarin::git
