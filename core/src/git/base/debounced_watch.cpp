/*
 * Collects file changes on a watcher thread and passes them on in batches, then reduces each batch
 * to one call that says whether git metadata moved. start() registers the watches and launches
 * run(), which reads kernel events into a WatchDebouncer local to that thread and calls the
 * handler with what take_due() releases. handle_watch_batch() is the filter such a handler can
 * apply: it drops ignored paths, traces the rest and calls the consumer at most once per batch.
 * The handler runs on the watcher's thread, so no events are read until it returns.
 */
#include "git/base/debounced_watch.hpp"

#include <algorithm>
#include <cerrno>
#include <ostream>

#include "git/base/git_folders.hpp"
#include "git/base/workspace_watch.hpp"
#include "util/fs.hpp"

namespace vessarin::git {

void WatchDebouncer::add(const stdfs::path& path, TimePoint now) {
  // A path already pending keeps its order and first time; only its last time moves. Once taken,
  // its next change makes a new entry with a new order.
  auto [it, inserted] = pending_.try_emplace(path, Pending{next_order_, now, now});
  if (inserted) {
    ++next_order_;
  } else {
    it->second.last = now;
  }
}

std::vector<stdfs::path> WatchDebouncer::take_due(TimePoint now) {
  std::vector<std::pair<std::uint64_t, stdfs::path>> due;
  for (auto it = pending_.begin(); it != pending_.end();) {
    const Pending& p = it->second;
    // The wait since the first change bounds the delay: with 250 ms, a path seen at 0 and again at
    // 200 is due at 250, not at 450.
    if (now - p.last >= debounce_ || now - p.first >= debounce_) {
      due.emplace_back(p.order, it->first);
      it = pending_.erase(it);
    } else {
      ++it;
    }
  }
  // The map iterates in path order, so the order number taken at insertion restores the order of
  // first sight.
  std::sort(due.begin(), due.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<stdfs::path> out;
  out.reserve(due.size());
  for (auto& [order, path] : due) out.push_back(std::move(path));
  return out;
}

Result<std::unique_ptr<DebouncedWatcher>> DebouncedWatcher::start(const stdfs::path& root, WatchBatchHandler handler,
                                                                  DebounceTiming timing, const ExtraWatches& extra) {
  auto inotify = InotifyWatcher::create();
  if (!inotify) return std::move(inotify).error();
  std::unique_ptr<DebouncedWatcher> w(new DebouncedWatcher());
  w->root_ = root;
  w->handler_ = std::move(handler);
  w->timing_ = timing;
  w->inotify_ = std::move(*inotify);
  // Every watch is registered before the thread reads: the kernel watcher's
  // folder table is then only touched by that thread.
  WatchTreeReport report = watch_directory_tree(*w->inotify_, root, root);
  for (const stdfs::path& folder : extra.folders) {
    // ENOSPC is how inotify reports that the watch limit is reached. Other failures leave the
    // folder unwatched and uncounted.
    if (const Status watched = w->inotify_->watch_folder(folder); !watched && watched.error().os_code == ENOSPC) {
      ++report.over_limit;
    }
  }
  for (const stdfs::path& tree : extra.trees) report += watch_directory_tree(*w->inotify_, tree, tree);
  w->watch_count_ = w->inotify_->watch_count();
  w->over_limit_ = report.over_limit;
  // The thread starts last, after the counts are stored, so watch_count() and over_limit() need no
  // lock. It holds a raw pointer, which stays valid when the unique_ptr is moved because the
  // object itself does not move.
  w->thread_ = std::jthread([raw = w.get()](std::stop_token stop) { raw->run(std::move(stop)); });
  return w;
}

// Joining here keeps handler_ and inotify_ alive until run() has left them. The handler must not
// destroy its own watcher: the thread would then join itself.
DebouncedWatcher::~DebouncedWatcher() {
  if (thread_.joinable()) {
    thread_.request_stop();
    thread_.join();
  }
}

void DebouncedWatcher::run(std::stop_token stop) {
  WatchDebouncer debouncer(timing_.debounce);
  // At least 1 ms: a zero tick would make every wait zero and turn the loop into a busy spin.
  const auto tick = std::max<std::chrono::steady_clock::duration>(timing_.tick, std::chrono::milliseconds(1));
  // Pending paths are looked at once a tick, however fast events come: a
  // flood of changes is read as it arrives (so the kernel's queue keeps
  // room) but handed over at most once a tick.
  auto next_look = std::chrono::steady_clock::now() + tick;
  while (!stop.stop_requested()) {
    const auto before = std::chrono::steady_clock::now();
    // Rounded up, since a remainder under 1 ms cut to zero would spin until the look is due; the
    // default 62.5 ms tick waits 63 ms.
    const auto wait = next_look > before ? std::chrono::ceil<std::chrono::milliseconds>(next_look - before)
                                         : std::chrono::milliseconds(0);
    std::vector<stdfs::path> changes = inotify_->read_changes(wait);
    const auto now = std::chrono::steady_clock::now();
    for (const stdfs::path& p : changes) debouncer.add(p, now);
    if (inotify_->take_overflow()) debouncer.add(root_, now);
    if (now < next_look) continue;
    next_look = now + tick;
    if (debouncer.empty()) continue;
    std::vector<stdfs::path> due = debouncer.take_due(now);
    if (due.empty()) continue;
    WatchBatch batch;
    batch.events.reserve(due.size());
    for (stdfs::path& p : due) batch.events.push_back(WatchEvent{{std::move(p)}});
    // Paths still pending when the stop is seen are dropped with the debouncer.
    handler_(batch);
  }
}

std::string watch_trace_line(const stdfs::path& root, const std::vector<stdfs::path>& relevant) {
  std::string line = "[idle-trace] git watcher relevant events=" + std::to_string(relevant.size()) + " paths=[";
  constexpr std::size_t kShown = 8;
  for (std::size_t i = 0; i < relevant.size() && i < kShown; ++i) {
    if (i > 0) line += ", ";
    const std::optional<stdfs::path> below = fs::path_below(root, relevant[i]);
    line += below && !below->empty() ? below->string() : relevant[i].string();
  }
  if (relevant.size() > kShown) line += ", ...";
  line += "]";
  return line;
}

void handle_watch_batch(const stdfs::path& root, bool trace, const WatchBatch& batch,
                        const std::function<void(bool git_meta)>& consumer, std::ostream& trace_out) {
  handle_watch_batch(root, OutsideGitFolders{}, trace, batch, consumer, trace_out);
}

void handle_watch_batch(const stdfs::path& root, const OutsideGitFolders& outside, bool trace, const WatchBatch& batch,
                        const std::function<void(bool git_meta)>& consumer, std::ostream& trace_out) {
  // One error discards the whole batch, events included.
  if (!batch.errors.empty()) return;
  std::vector<stdfs::path> relevant;
  bool git_meta = false;
  for (const WatchEvent& event : batch.events) {
    for (const stdfs::path& p : event.paths) {
      const OutsideGitChange change = outside.empty() ? OutsideGitChange::NotOutside : outside.classify(p);
      if (change == OutsideGitChange::NotOutside) {
        // The root itself stands for everything after the kernel's queue
        // overflowed: references may have moved too.
        if (p == root) git_meta = true;
        if (is_watch_ignored_path(root, p)) continue;
        git_meta = git_meta || is_git_metadata_change(root, p);
      } else if (change == OutsideGitChange::Ignored) {
        continue;
      } else {
        // These paths skip is_watch_ignored_path, which judges a path against the root's tree.
        git_meta = git_meta || change == OutsideGitChange::Metadata;
      }
      relevant.push_back(p);
    }
  }
  if (relevant.empty()) return;
  if (trace) trace_out << watch_trace_line(root, relevant) << std::endl;
  if (consumer) consumer(git_meta);
}

}  // namespace vessarin::git
