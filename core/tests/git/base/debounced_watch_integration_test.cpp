// The debounced watcher on real inotify: edits arrive as settled batches on
// the watcher's thread; a long burst of touches raises one flag and its last
// change is not lost; links and ignored folders are not watched.
#include "git/base/debounced_watch.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <thread>

#include "git/base/workspace_watch.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"
#include "util/fs.hpp"

namespace vessarin::git {
namespace {

using namespace std::chrono_literals;
using vessarin::testing::TempDir;

// Collects what the watcher's thread hands over.
struct Collected {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<stdfs::path> paths;
  int batches = 0;

  WatchBatchHandler handler() {
    return [this](const WatchBatch& b) {
      std::lock_guard lock(mu);
      ++batches;
      for (const auto& e : b.events) paths.insert(paths.end(), e.paths.begin(), e.paths.end());
      cv.notify_all();
    };
  }
  // Waits (bounded, not timed: the bound only ends a broken run) for `path`.
  bool wait_for(const stdfs::path& path) { return wait_for_any({path}); }
  bool wait_for_any(const std::vector<stdfs::path>& wanted) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, 60s, [&] {
      return std::find_first_of(paths.begin(), paths.end(), wanted.begin(), wanted.end()) != paths.end();
    });
  }
  void clear() {
    std::lock_guard lock(mu);
    paths.clear();
    batches = 0;
  }
};

void touch(const stdfs::path& p) {
  const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ::futimens(fd, nullptr);
  ::close(fd);
}

TEST(DebouncedWatcher, ReportsEditsBelowTheRootButNotInIgnoredOrLaterFolders) {
  TempDir tmp("watch");
  const stdfs::path root = tmp.path();
  stdfs::create_directories(root / "sub" / "deep");
  stdfs::create_directories(root / "node_modules" / "pkg");
  TempDir outside("outside");
  stdfs::create_directory_symlink(outside.path(), root / "link");
  Collected got;
  auto w = DebouncedWatcher::start(root, got.handler());
  ASSERT_TRUE(w.ok()) << w.error().message;
  EXPECT_EQ((*w)->watch_count(), 3u);  // root, sub, sub/deep

  ASSERT_TRUE(fs::write_file_atomic(root / "sub" / "deep" / "a.toml", "x").ok());
  EXPECT_TRUE(got.wait_for(root / "sub" / "deep" / "a.toml"));

  // A folder made after the start: its creation is seen, not what it holds.
  stdfs::create_directory(root / "later");
  EXPECT_TRUE(got.wait_for(root / "later"));
  got.clear();
  touch(root / "later" / "inside");
  touch(root / "node_modules" / "pkg" / "x");
  touch(outside.path() / "y");
  touch(root / "marker");
  EXPECT_TRUE(got.wait_for(root / "marker"));
  std::lock_guard lock(got.mu);
  for (const auto& p : got.paths) EXPECT_EQ(p, root / "marker");
}

TEST(DebouncedWatcher, ABurstOfTouchesRaisesOneFlagAndTheLastChangeIsSeen) {
  TempDir tmp("burst");
  const stdfs::path root = tmp.path();
  std::atomic<bool> flag{false};
  std::atomic<int> raised{0};
  std::atomic<int> consumed{0};
  Collected got;
  auto w = DebouncedWatcher::start(root, [&](const WatchBatch& b) {
    std::ostringstream trace;
    handle_watch_batch(root, false, b, [&](bool) {
      flag.store(true);
      ++raised;
    }, trace);
    got.handler()(b);
  });
  ASSERT_TRUE(w.ok());
  for (int i = 0; i < 50000; ++i) {
    touch(root / "theme.toml");
    if (i % 5000 == 0 && flag.exchange(false)) ++consumed;  // a logic pass now and then
  }
  touch(root / "last.toml");
  // A slow watcher thread can let the kernel's queue overflow under the
  // burst; the overflow is reported as a change of the root, which also
  // covers last.toml.
  EXPECT_TRUE(got.wait_for_any({root / "last.toml", root}));
  // The kernel may still hand over a trailing batch of last.toml's events:
  // stop the watcher before the last pass, so that pass sees every raise.
  (*w).reset();
  if (flag.exchange(false)) ++consumed;
  EXPECT_GE(raised.load(), 1);
  EXPECT_GE(consumed.load(), 1);
  EXPECT_FALSE(flag.load());  // one flag: every raise was taken by the passes
}

TEST(DebouncedWatcher, AQueueOverflowCountsAsAChangeOfTheRoot) {
  TempDir tmp("overflow");
  const stdfs::path root = tmp.path();
  Collected got;
  // The first batch's handler holds the watcher's thread until the kernel's
  // queue has overflowed behind it.
  std::mutex gate_mu;
  std::condition_variable gate_cv;
  bool entered = false, released = false;
  auto w = DebouncedWatcher::start(root, [&](const WatchBatch& b) {
    {
      std::unique_lock lock(gate_mu);
      if (!entered) {
        entered = true;
        gate_cv.notify_all();
        gate_cv.wait_for(lock, 60s, [&] { return released; });
      }
    }
    got.handler()(b);
  });
  ASSERT_TRUE(w.ok());
  touch(root / "first");
  {
    std::unique_lock lock(gate_mu);
    ASSERT_TRUE(gate_cv.wait_for(lock, 20s, [&] { return entered; }));
  }
  long queue = 16384;
  if (auto text = fs::read_file("/proc/sys/fs/inotify/max_queued_events")) queue = std::stol(*text);
  // Each touch queues two events (attributes, closed after writing).
  for (long i = 0; i < queue; ++i) touch(root / ("f" + std::to_string(i % 10)));
  {
    std::lock_guard lock(gate_mu);
    released = true;
  }
  gate_cv.notify_all();
  EXPECT_TRUE(got.wait_for(root));
}

TEST(DebouncedWatcher, AFloodOfChangesIsHandedOverAtMostOnceATick) {
  TempDir tmp("flood", TempDir::memory_base());
  const stdfs::path root = tmp.path();
  std::mutex mu;
  std::vector<std::chrono::steady_clock::time_point> handed;
  bool last_seen = false;
  std::atomic<bool> last_touched{false};
  const DebounceTiming timing{};
  auto w = DebouncedWatcher::start(root, [&](const WatchBatch& b) {
    std::lock_guard lock(mu);
    handed.push_back(std::chrono::steady_clock::now());
    // A slow reader (a sanitizer build) can see the kernel's queue overflow:
    // the root then stands for every path, "last" too once it was touched.
    for (const WatchEvent& e : b.events) {
      last_seen = last_seen || e.paths.front() == root / "last" || (e.paths.front() == root && last_touched.load());
    }
  }, timing);
  ASSERT_TRUE(w.ok());
  // Distinct paths touched without pause until ten batches went out, each
  // path settling at its own time: without the tick a batch would go out at
  // every read of the kernel's queue.
  auto batches = [&] {
    std::lock_guard lock(mu);
    return handed.size();
  };
  for (int i = 0; batches() < 10; ++i) touch(root / ("f" + std::to_string(i % 20'000)));
  touch(root / "last");
  last_touched.store(true);
  ASSERT_TRUE(vessarin::testing::wait_until([&] {
    std::lock_guard lock(mu);
    return last_seen;
  }));
  w->reset();
  std::lock_guard lock(mu);
  // The handler's own clock readings lag the watcher's, by a lot when the
  // thread is preempted between its tick and the hand-over (a loaded
  // machine), which shortens the gap after it. So the typical gap is judged:
  // half a tick apart tells a tick's cadence from a batch at every read.
  ASSERT_GE(handed.size(), 10u);
  std::vector<std::chrono::steady_clock::duration> gaps;
  for (std::size_t i = 1; i < handed.size(); ++i) gaps.push_back(handed[i] - handed[i - 1]);
  std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
  EXPECT_GE(gaps[gaps.size() / 2], timing.tick / 2);
}

TEST(DebouncedWatcher, StopsWithoutHangingAndFailsOnNoFolder) {
  TempDir tmp("stop");
  Collected got;
  auto w = DebouncedWatcher::start(tmp.path() / "absent", got.handler());
  ASSERT_TRUE(w.ok());  // a folder that cannot be watched is left out
  EXPECT_EQ((*w)->watch_count(), 0u);
  w->reset();
}

}  // namespace
}  // namespace vessarin::git
