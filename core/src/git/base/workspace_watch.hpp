// Watching a workspace's folder tree for changes. Each folder gets a watch of
// its own (inotify watches are not recursive), and folders that must never be
// watched (the product's own folder, dependency and build output folders,
// git's object store) are skipped together with everything below them.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "util/result.hpp"
#include "util/unique_fd.hpp"

namespace vessarin::git {

namespace stdfs = std::filesystem;

// The folder names that are never watched, wherever they appear.
inline constexpr const char* kIgnoredWatchNames[] = {
    "node_modules", "Library", "Temp", "Logs", "obj", "bin", ".gradle", ".next",
    "dist", "out", "dist-app", "builder", ".cache", ".vitepress", "target",
};

// Something that can watch one folder (without its sub-folders).
class DirectoryWatcher {
 public:
  virtual ~DirectoryWatcher() = default;
  virtual Status watch_folder(const stdfs::path& folder) = 0;
};

// A DirectoryWatcher on Linux inotify. Reports created, deleted, written,
// moved and attribute-changed entries of every watched folder.
class InotifyWatcher final : public DirectoryWatcher {
 public:
  static Result<std::unique_ptr<InotifyWatcher>> create();
  ~InotifyWatcher() override = default;
  InotifyWatcher(const InotifyWatcher&) = delete;
  InotifyWatcher& operator=(const InotifyWatcher&) = delete;

  Status watch_folder(const stdfs::path& folder) override;
  std::size_t watch_count() const { return folders_.size(); }
  std::vector<stdfs::path> watched_folders() const;

  // Waits up to `timeout` for the first event, then collects every event
  // already queued. Gives the changed paths (watched folder / entry name).
  std::vector<stdfs::path> read_changes(std::chrono::milliseconds timeout);
  // True once after the kernel's event queue overflowed (changes were lost).
  bool take_overflow() { return std::exchange(overflowed_, false); }

 private:
  explicit InotifyWatcher(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
  std::unordered_map<int, stdfs::path> folders_;  // watch descriptor -> folder
  bool overflowed_ = false;
};

// True when a change at `path` must be ignored: below `root`, the first
// component is ".vessarin" or ".halvicor", any component is one of the
// ignored names, or the path lies in ".git/lfs" or ".git/objects". False for
// paths outside the root and for the root itself.
bool is_watch_ignored_path(const stdfs::path& root, const stdfs::path& path);

// What a walk registered: the folders watched, and those refused because the
// kernel's limit on watches (fs.inotify.max_user_watches) was reached, which
// the caller tells the operator about rather than leaving part of the tree
// silently unwatched.
struct WatchTreeReport {
  std::size_t watched = 0;
  std::size_t over_limit = 0;
  WatchTreeReport& operator+=(const WatchTreeReport& other) {
    watched += other.watched;
    over_limit += other.over_limit;
    return *this;
  }
};

// Registers a watch on `folder` and, recursively, on each sub-folder that is
// not ignored. Symbolic links are not followed; folders that cannot be
// watched or listed are skipped (silently, except that a refusal for the
// kernel's limit is counted).
WatchTreeReport watch_directory_tree(DirectoryWatcher& watcher, const stdfs::path& root, const stdfs::path& folder);

// True when `path` is git metadata that moves HEAD or a reference:
// ".git/HEAD", ".git/packed-refs" or anything under ".git/refs" below `root`.
bool is_git_metadata_change(const stdfs::path& root, const stdfs::path& path);

}  // namespace vessarin::git
