// The brain write lock inside one process: the retry schedule, the
// per-thread nesting, one lock per folder however it is spelled, and
// serialisation of threads. Another process holding the lock is covered by
// the integration test.
#include "brain/base/write_lock.hpp"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"
#include "support/wait.hpp"
#include "util/time.hpp"

namespace vessarin::brain {
namespace {

namespace stdfs = std::filesystem;
using namespace std::chrono_literals;

using TempDir = vessarin::testing::TempDir;

// True when a fresh descriptor can take the flock right now (nobody holds it).
bool lock_file_is_free(const stdfs::path& root) {
  // There is no O_CREAT here, so a missing lock file reads as not free instead of being made by
  // the probe. A flock belongs to the open file description, so this new descriptor conflicts with
  // a guard's lock even inside the same process.
  int fd = ::open((root / ".vessarin" / "brain.write.lock").c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  // LOCK_NB makes the probe answer at once instead of waiting for the holder. If it does get the
  // lock, closing the descriptor gives it back, so the probe leaves nothing held.
  bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return free;
}

// Twelve attempts have eleven gaps between them: 2 + 4 + 8 + 16 + 32 = 62, plus six times 64 =
// 384, gives 446 ms. Attempt 12 is the last and has no delay after it, and attempt 0 is outside
// the range, so both give 0.
TEST(RetrySchedule, DelaysDoubleToSixtyFourAndStopAfterTwelveAttempts) {
  const int expected[] = {2, 4, 8, 16, 32, 64, 64, 64, 64, 64, 64};
  int total = 0;
  for (int n = 1; n <= 11; ++n) {
    EXPECT_EQ(retry_delay_ms(n), expected[n - 1]) << n;
    total += retry_delay_ms(n);
  }
  EXPECT_EQ(total, 446);
  EXPECT_EQ(retry_delay_ms(12), 0);
  EXPECT_EQ(retry_delay_ms(0), 0);
}

// The first case carries no errno, so its kind alone must make it transient. The Io cases share
// one kind and differ only by errno, which has to decide between a busy file and a broken disk.
TEST(TransientErrors, Classification) {
  struct Case {
    Error error;
    bool transient;
  };
  const Case cases[] = {
      {Error(ErrorKind::PermissionDenied, "denied"), true},
      {Error(ErrorKind::Io, "access", EACCES), true},
      {Error(ErrorKind::Io, "perm", EPERM), true},
      {Error(ErrorKind::Io, "busy", EBUSY), true},
      {Error(ErrorKind::Io, "locked", EWOULDBLOCK), true},
      {Error(ErrorKind::NotFound, "missing", ENOENT), false},
      {Error(ErrorKind::InvalidData, "bad utf-8"), false},
      {Error(ErrorKind::Io, "disk", EIO), false},
      {Error(ErrorKind::Io, "dir", EISDIR), false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_transient_fs_error(c.error), c.transient) << c.error.message;
}

TEST(BrainWriteLock, CreatesMissingRootAndLockFileThatOutlivesTheGuard) {
  TempDir dir;
  auto root = dir.path() / "a" / "b" / "workspace";
  {
    auto guard = BrainWriteLock::acquire(root);
    ASSERT_TRUE(guard.ok()) << guard.error().message;
    EXPECT_FALSE(guard->nested());
    // canonical fails on a path that does not exist, so this comparison works only after acquire
    // has created the folders.
    EXPECT_EQ(guard->root(), stdfs::canonical(root));
    EXPECT_TRUE(stdfs::is_regular_file(root / ".vessarin" / "brain.write.lock"));
    EXPECT_FALSE(lock_file_is_free(root));
  }
  // The file has to stay after release. If it were deleted, one process could lock the old,
  // unlinked file while another locked a new one under the same name, and both would believe they
  // held the lock.
  EXPECT_TRUE(stdfs::exists(root / ".vessarin" / "brain.write.lock"));
  EXPECT_TRUE(lock_file_is_free(root));
  // And it can be taken again.
  auto again = BrainWriteLock::acquire(root);
  ASSERT_TRUE(again.ok());
  EXPECT_FALSE(again->nested());
}

TEST(BrainWriteLock, NestedOnTheSameThread) {
  TempDir dir;
  auto outer = BrainWriteLock::acquire(dir.path());
  ASSERT_TRUE(outer.ok());
  {
    // A second flock through a new descriptor would conflict with the outer one, so the same
    // thread must be recognised and given a nested guard instead.
    auto inner = BrainWriteLock::acquire(dir.path());
    ASSERT_TRUE(inner.ok());
    EXPECT_TRUE(inner->nested());
  }
  // Releasing the nested guard keeps the lock.
  EXPECT_FALSE(lock_file_is_free(dir.path()));
}

TEST(BrainWriteLock, SpellingsOfOneFolderShareOneLock) {
  TempDir dir;
  auto root = dir.path() / "ws";
  // The sub folder must exist, because the spelling that goes through "sub/.." is resolved on
  // disk.
  stdfs::create_directories(root / "sub");
  stdfs::create_directory_symlink(root, dir.path() / "link");
  auto outer = BrainWriteLock::acquire(root);
  ASSERT_TRUE(outer.ok());
  for (const stdfs::path& spelling :
       {stdfs::path(root.string() + "/"), dir.path() / "link", dir.path() / "link" / "", root / "sub" / "..",
        root / "."}) {
    auto guard = BrainWriteLock::acquire(spelling);
    ASSERT_TRUE(guard.ok()) << spelling;
    EXPECT_TRUE(guard->nested()) << spelling;
    EXPECT_EQ(guard->root(), outer->root()) << spelling;
  }
}

// Nesting is counted per root: a thread that already holds one root still gets a full, not nested,
// guard for another.
TEST(BrainWriteLock, DifferentRootsAreIndependent) {
  TempDir dir;
  auto a = BrainWriteLock::acquire(dir.path() / "a");
  auto b = BrainWriteLock::acquire(dir.path() / "b");
  ASSERT_TRUE(a.ok());
  ASSERT_TRUE(b.ok());
  EXPECT_FALSE(a->nested());
  EXPECT_FALSE(b->nested());
}

TEST(BrainWriteLock, OtherThreadWaitsEvenWhileTheHolderNests) {
  TempDir dir;
  std::atomic<bool> other_has_it{false};
  // Zero means the other thread has not published its id yet. The wait below tests for that first,
  // so it never asks about thread 0.
  std::atomic<pid_t> other_tid{0};
  auto outer = BrainWriteLock::acquire(dir.path());
  ASSERT_TRUE(outer.ok());
  std::thread other([&] {
    other_tid = ::vessarin::testing::this_thread_id();
    // Through a symlink-free but different spelling, for good measure.
    auto g = BrainWriteLock::acquire(dir.path() / ".");
    EXPECT_TRUE(g.ok());
    // The ok() test comes first so that a failed result is not dereferenced.
    EXPECT_FALSE(g.ok() && g->nested());
    other_has_it = true;
  });
  // The other thread is blocked on the lock before the holder nests.
  EXPECT_TRUE(::vessarin::testing::wait_until([&] { return other_tid != 0 && ::vessarin::testing::thread_sleeps(other_tid); }));
  {
    auto inner = BrainWriteLock::acquire(dir.path());
    ASSERT_TRUE(inner.ok());
    EXPECT_TRUE(inner->nested());
  }
  // No event says the inner release left the lock held: a release that let
  // go is given a moment to wake the other thread.
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(other_has_it.load());
  {
    // Moving the guard into a local releases the lock at the closing brace, although outer itself
    // stays in scope. This has to come before the join, since the other thread cannot finish while
    // the lock is held here.
    auto dropped = std::move(*outer);
  }
  other.join();
  EXPECT_TRUE(other_has_it.load());
}

TEST(BrainWriteLock, ThreadsSerialise) {
  TempDir dir;
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  int counter = 0;  // deliberately unsynchronised: the lock must protect it
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 25; ++i) {
        auto g = BrainWriteLock::acquire(dir.path());
        ASSERT_TRUE(g.ok()) << g.error().message;
        // The previous value must be 0 on entry; anything else means two threads are inside at
        // once.
        if (inside.fetch_add(1) != 0) ++overlaps;
        int seen = counter;
        // Yielding between the read and the write widens the window for a lost update, so a lock
        // that fails to exclude is likely to leave counter below 8 * 25 = 200.
        std::this_thread::yield();
        counter = seen + 1;
        // The count drops while g is still held, as g is destroyed at the end of the iteration.
        // Dropping it after the release would let the next holder see a false overlap.
        inside.fetch_sub(1);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_EQ(counter, 200);
}

TEST(BrainWriteLock, MovedGuardKeepsTheLock) {
  TempDir dir;
  auto g = BrainWriteLock::acquire(dir.path());
  ASSERT_TRUE(g.ok());
  // An optional lets the test end the moved guard's life at a chosen point, while the moved-from g
  // stays in scope.
  std::optional<BrainWriteLock> moved;
  moved.emplace(std::move(*g));
  EXPECT_FALSE(lock_file_is_free(dir.path()));
  auto nested = BrainWriteLock::acquire(dir.path());
  ASSERT_TRUE(nested.ok());
  EXPECT_TRUE(nested->nested());
  // The nested guard is still alive here, yet the lock file comes free: the lock goes with the
  // guard that took it, not with the last guard to be destroyed.
  moved.reset();
  EXPECT_TRUE(lock_file_is_free(dir.path()));
}

// The brain folder cannot be made beneath a plain file, and the error has to name the path that
// caused it.
TEST(BrainWriteLock, RootThatIsAFileIsAnError) {
  TempDir dir;
  auto file = dir.path() / "plain";
  std::ofstream(file) << "x";
  auto g = BrainWriteLock::acquire(file);
  ASSERT_FALSE(g.ok());
  EXPECT_NE(g.error().message.find("plain"), std::string::npos);
}

TEST(ReadToStringWithRetry, ReadsValidText) {
  TempDir dir;
  auto file = dir.path() / "memories.json";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before it is read.
  std::ofstream(file) << "{\"a\":\"é\"}";
  ManualClock clock;
  auto r = read_to_string_with_retry(file, clock);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, "{\"a\":\"é\"}");
  // A manual clock still at 0 shows that the first attempt succeeded without any delay.
  EXPECT_EQ(clock.monotonic_ms(), 0);
}

TEST(ReadToStringWithRetry, FinalErrorsFailAtOnce) {
  TempDir dir;
  auto bad = dir.path() / "bad.json";
  // The byte 0xff cannot occur in valid UTF-8, so the file opens and reads but its content is
  // refused. Trying again would not change that.
  std::ofstream(bad) << "ok\xff";
  struct Case {
    stdfs::path path;
    ErrorKind kind;
  };
  for (const Case& c : {Case{dir.path() / "missing.json", ErrorKind::NotFound}, Case{bad, ErrorKind::InvalidData}}) {
    // Each case gets its own clock, so a reading of 0 speaks for that path alone.
    ManualClock clock;
    auto r = read_to_string_with_retry(c.path, clock);
    ASSERT_FALSE(r.ok()) << c.path;
    EXPECT_EQ(r.error().kind, c.kind) << c.path;
    EXPECT_EQ(clock.monotonic_ms(), 0) << "no sleeping for " << c.path;
  }
  ManualClock clock;
  auto folder = read_to_string_with_retry(dir.path(), clock);
  EXPECT_FALSE(folder.ok());
  EXPECT_EQ(clock.monotonic_ms(), 0);
}

}  // namespace
}  // namespace vessarin::brain
