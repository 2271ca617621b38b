// A folder watcher whose events arrive settled: changes are collected on the
// watcher's own thread and handed over in batches once a path has been quiet
// for the debounce time (a path that keeps changing is handed over once per
// debounce time, so a long burst is still seen while it lasts and its last
// change is never lost). Each folder of the tree is watched on its own (see
// watch_directory_tree); folders created later are not watched, though their
// creation is reported. A queue overflow of the kernel counts as a change of
// the root.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "util/result.hpp"

namespace vessarin::git {

namespace stdfs = std::filesystem;

// One change and the paths it concerns.
struct WatchEvent {
  std::vector<stdfs::path> paths;
};

// A settled batch: events, or (when the watcher failed) errors only.
struct WatchBatch {
  std::vector<WatchEvent> events;
  std::vector<std::string> errors;
};

struct DebounceTiming {
  std::chrono::milliseconds debounce{250};
  // How often the thread looks for settled paths: a quarter of the debounce.
  std::chrono::microseconds tick{62500};
};

// The debouncing itself, on a time axis the caller gives (tests step it).
class WatchDebouncer {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  explicit WatchDebouncer(std::chrono::milliseconds debounce) : debounce_(debounce) {}

  void add(const stdfs::path& path, TimePoint now);
  // The paths that settled (quiet for the debounce time) or that have been
  // pending for the debounce time, in the order first seen; they leave the
  // pending set.
  std::vector<stdfs::path> take_due(TimePoint now);
  bool empty() const { return pending_.empty(); }

 private:
  struct Pending {
    std::uint64_t order;
    TimePoint first;
    TimePoint last;
  };
  std::chrono::milliseconds debounce_;
  std::map<stdfs::path, Pending> pending_;
  std::uint64_t next_order_ = 0;
};

using WatchBatchHandler = std::function<void(const WatchBatch&)>;

// Folders watched besides the root's tree (git folders that lie outside it).
struct ExtraWatches {
  std::vector<stdfs::path> folders;  // each without its sub-folders
  std::vector<stdfs::path> trees;    // each with its sub-folders, as the root's
};

class InotifyWatcher;

class DebouncedWatcher {
 public:
  // Watches the tree of `root` (and `extra`) and starts the watcher's
  // thread, which calls `handler` with each settled batch. Fails when the
  // kernel watcher cannot be created; folders that cannot be watched are left
  // out (those refused for the kernel's limit are counted in over_limit()).
  static Result<std::unique_ptr<DebouncedWatcher>> start(const stdfs::path& root, WatchBatchHandler handler,
                                                         DebounceTiming timing = {}, const ExtraWatches& extra = {});
  // Stops the thread (waits at most one tick).
  ~DebouncedWatcher();
  DebouncedWatcher(const DebouncedWatcher&) = delete;
  DebouncedWatcher& operator=(const DebouncedWatcher&) = delete;

  const stdfs::path& root() const { return root_; }
  std::size_t watch_count() const { return watch_count_; }
  // Folders left unwatched because the kernel's limit on watches was reached.
  std::size_t over_limit() const { return over_limit_; }

 private:
  DebouncedWatcher() = default;
  void run(std::stop_token stop);

  stdfs::path root_;
  WatchBatchHandler handler_;
  DebounceTiming timing_;
  std::unique_ptr<InotifyWatcher> inotify_;
  std::size_t watch_count_ = 0;
  std::size_t over_limit_ = 0;
  std::jthread thread_;
};

// The shared handler of the folder watchers: drops error batches and the
// paths is_watch_ignored_path rejects; with relevant paths left, writes the
// trace line to `trace_out` when `trace` is on and calls `consumer` once with
// whether any of them is git metadata (is_git_metadata_change).
void handle_watch_batch(const stdfs::path& root, bool trace, const WatchBatch& batch,
                        const std::function<void(bool git_meta)>& consumer, std::ostream& trace_out);

// "[idle-trace] git watcher relevant events=N paths=[a, b, ...]": the first
// eight paths, relative to `root` when below it, ", ..." when more remain.
std::string watch_trace_line(const stdfs::path& root, const std::vector<stdfs::path>& relevant);

}  // namespace vessarin::git
