// The brain write lock against another process holding the lock file: the
// retry schedule runs out with the time-out text, a short hold is waited
// for, and a failed acquisition leaves nothing held.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "brain/base/write_lock.hpp"
#include "platform/process.hpp"
#include "support/foreign_lock.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"
#include "util/time.hpp"

namespace vessarin::brain {
namespace {

namespace stdfs = std::filesystem;
using namespace std::chrono_literals;

using TempDir = vessarin::testing::TempDir;

using testing::LockHolder;
stdfs::path lock_file(const stdfs::path& root) { return testing::brain_lock_file(root); }

TEST(BrainWriteLockAcrossProcesses, TimesOutAfterTheScheduleWithTheExactText) {
  TempDir dir;
  LockHolder holder(dir.path());
  ASSERT_TRUE(holder.ready());
  ManualClock clock;
  auto g = BrainWriteLock::acquire(dir.path(), clock);
  ASSERT_FALSE(g.ok());
  EXPECT_EQ(g.error().kind, ErrorKind::WouldBlock);
  EXPECT_EQ(g.error().message, "brain write lock timed out; retry mutation");
  EXPECT_EQ(clock.monotonic_ms(), 446);

  // Nothing was left held: once the other process lets go, this thread takes
  // the lock in held (not nested) form, and the lock file is still there.
  holder.release();
  auto again = BrainWriteLock::acquire(dir.path(), clock);
  ASSERT_TRUE(again.ok()) << again.error().message;
  EXPECT_FALSE(again->nested());
  EXPECT_TRUE(stdfs::exists(lock_file(dir.path())));
}

TEST(BrainWriteLockAcrossProcesses, RealClockSleepsThroughTheWholeSchedule) {
  TempDir dir;
  LockHolder holder(dir.path());
  ASSERT_TRUE(holder.ready());
  auto start = std::chrono::steady_clock::now();
  auto g = BrainWriteLock::acquire(dir.path());
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(g.ok());
  EXPECT_EQ(g.error().message, kWriteLockTimeout);
  EXPECT_GE(took, 446ms);
}

TEST(BrainWriteLockAcrossProcesses, FailedAcquisitionDoesNotBlockOtherThreads) {
  TempDir dir;
  {
    LockHolder holder(dir.path());
    ASSERT_TRUE(holder.ready());
    ManualClock clock;
    ASSERT_FALSE(BrainWriteLock::acquire(dir.path(), clock).ok());
  }
  // The root's in-process mutex was released on the failure path.
  bool ok = false;
  std::thread other([&] { ok = BrainWriteLock::acquire(dir.path()).ok(); });
  other.join();
  EXPECT_TRUE(ok);
}

TEST(BrainWriteLockAcrossProcesses, ShortHoldIsWaitedFor) {
  TempDir dir;
  LockHolder holder(dir.path(), 120ms);
  ASSERT_TRUE(holder.ready());
  auto g = BrainWriteLock::acquire(dir.path());
  ASSERT_TRUE(g.ok()) << g.error().message;
  EXPECT_FALSE(g->nested());
}

TEST(BrainWriteLockAcrossProcesses, FlockCommandHoldingTheFileBlocksUs) {
  TempDir dir;
  stdfs::create_directories(dir.path() / ".vessarin");
  platform::ChildProcess::Options options;
  options.argv = {"flock", "--exclusive", lock_file(dir.path()).string(), "-c", "echo locked; exec sleep 300"};
  options.pipe_stdin = false;
  auto holder = platform::ChildProcess::spawn(options);
  ASSERT_TRUE(holder.ok()) << holder.error().message;
  std::string out;
  ASSERT_TRUE(::vessarin::testing::wait_until([&] {
    out += (*holder)->read_stdout();
    return out.find("locked") != std::string::npos;
  })) << out;
  ManualClock clock;
  auto g = BrainWriteLock::acquire(dir.path(), clock);
  ASSERT_FALSE(g.ok());
  EXPECT_EQ(g.error().message, kWriteLockTimeout);

  (*holder)->kill_tree();
  ASSERT_TRUE((*holder)->wait(::vessarin::testing::kWaitLimit));
  auto after = BrainWriteLock::acquire(dir.path(), clock);
  EXPECT_TRUE(after.ok());
}

TEST(ReadToStringWithRetry, RidesOverAnAtomicReplaceByAnotherProcess) {
  TempDir dir;
  auto file = dir.path() / "quests.json";
  {
    std::ofstream out(file);
    out << "[0]";
  }
  // Another process replaces the file by rename as fast as it can.
  platform::ChildProcess::Options options;
  options.argv = platform::shell_argv(
      "i=0; while :; do i=$((i+1)); printf '[%s]' $i > \"$1.tmp\"; mv -f \"$1.tmp\" \"$1\"; done");
  options.argv.push_back("writer");
  options.argv.push_back(file.string());
  options.pipe_stdin = false;
  auto writer = platform::ChildProcess::spawn(options);
  ASSERT_TRUE(writer.ok());
  for (int i = 0; i < 200; ++i) {
    auto r = read_to_string_with_retry(file);
    ASSERT_TRUE(r.ok()) << r.error().message;
    ASSERT_GE(r->size(), 3u);
    EXPECT_EQ(r->front(), '[');
    EXPECT_EQ(r->back(), ']');
  }
}

}  // namespace
}  // namespace vessarin::brain
