/*
 * Checks sole ownership of a file descriptor, then the ways to take a file lock: wait without
 * limit, try once, or wait up to a time or a cancel. The contention cases set a second attempt
 * against a held lock, first inside this process and at the end between a parent and a forked
 * child. The kind of error tells a busy lock from a failed opening or a cancelled wait.
 */
#include "util/file_lock.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "support/temp_dir.hpp"
#include "support/wait.hpp"
#include "util/cancel.hpp"

namespace vessarin {
namespace {

using namespace std::chrono_literals;

TEST(UniqueFdTest, OwnsClosesAndHandsOver) {
  int raw = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(raw, 0);
  {
    UniqueFd a(raw);
    UniqueFd b(std::move(a));
    EXPECT_FALSE(a.valid());
    EXPECT_EQ(b.get(), raw);
    UniqueFd c;
    c = std::move(b);
    EXPECT_EQ(c.get(), raw);
    EXPECT_EQ(::fcntl(raw, F_GETFD), FD_CLOEXEC);
  }
  // fcntl answers -1 for a closed number. The check must follow the block directly: the kernel
  // hands out the lowest free number, so a descriptor opened in between could take this one.
  EXPECT_EQ(::fcntl(raw, F_GETFD), -1) << "the descriptor outlived its owner";

  int kept = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  UniqueFd d(kept);
  EXPECT_EQ(d.release(), kept);
  EXPECT_FALSE(d.valid());
  EXPECT_EQ(::fcntl(kept, F_GETFD), FD_CLOEXEC) << "release must not close";
  UniqueFd e(kept);
  EXPECT_EQ(e.close_checked(), 0);
  EXPECT_EQ(e.close_checked(), 0) << "closing an empty owner is a no-op";
}

// Which attempts succeed while a first holder keeps its lock.
TEST(FileLockTest, ContentionTable) {
  testing::TempDir dir;
  const auto file = dir / "state.lock";
  struct Case {
    const char* name;
    bool first_shared;
    bool second_shared;
    bool second_gets_it;
  };
  const Case cases[] = {
      {"exclusive blocks exclusive", false, false, false},
      {"exclusive blocks shared", false, true, false},
      {"shared blocks exclusive", true, false, false},
      {"shared admits shared", true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both locks are asked for by one process, so the table holds only for locks that belong to
    // each opening of the file, as flock's do. POSIX record locks belong to the process and would
    // let the second in.
    auto first = FileLock::acquire(file, {.shared = c.first_shared});
    ASSERT_TRUE(first.ok()) << first.error().message;
    auto second = FileLock::try_acquire(file, {.shared = c.second_shared});
    EXPECT_EQ(second.ok(), c.second_gets_it);
    if (!second.ok()) {
      EXPECT_EQ(second.error().kind, ErrorKind::WouldBlock);
      auto timed = FileLock::acquire_within(file, 30ms, {.shared = c.second_shared});
      ASSERT_FALSE(timed.ok());
      EXPECT_EQ(timed.error().kind, ErrorKind::WouldBlock);
    }
    first.value().release();
    auto after = FileLock::try_acquire(file, {.shared = c.second_shared});
    EXPECT_TRUE(after.ok()) << "a released lock is free again";
  }
}

TEST(FileLockTest, OpeningFailuresAndOptions) {
  testing::TempDir dir;
  auto missing = FileLock::acquire(dir / "no" / "such" / "x.lock");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind, ErrorKind::NotFound);
  EXPECT_NE(missing.error().message.find("x.lock"), std::string::npos);

  auto made = FileLock::acquire(dir / "made" / "x.lock", {.mode = 0640, .create_folder = true});
  ASSERT_TRUE(made.ok()) << made.error().message;
  struct stat st {};
  ASSERT_EQ(::stat((dir / "made" / "x.lock").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  std::filesystem::create_symlink(dir / "made" / "x.lock", dir / "planted.lock");
  // made still holds the target, and this call has no time limit. The link must therefore be
  // refused before the lock is waited for, or the test would hang.
  auto planted = FileLock::acquire(dir / "planted.lock", {.refuse_link = true});
  ASSERT_FALSE(planted.ok());
  EXPECT_EQ(planted.error().kind, ErrorKind::PermissionDenied);
}

TEST(FileLockTest, CancelEndsTheWait) {
  testing::TempDir dir;
  auto held = FileLock::acquire(dir / "x.lock");
  ASSERT_TRUE(held.ok());
  CancelFlag flag;
  flag.cancel();
  auto waited = FileLock::acquire_within(dir / "x.lock", 10s, {}, &flag);
  ASSERT_FALSE(waited.ok());
  EXPECT_EQ(waited.error().kind, ErrorKind::Cancelled);
}

// Another process holds the lock; this one waits for it, and gets it the
// moment the holder exits (the kernel drops the lock with the descriptor).
TEST(FileLockTest, ContendedByTwoProcesses) {
  testing::TempDir dir;
  const auto file = dir / "shared.lock";
  const auto marker = dir / "child-holds";
  // The child waits on this pipe. It closes its own copy of the writing end first, since a read
  // reports the end only when the last copy is closed.
  int go[2];
  ASSERT_EQ(::pipe2(go, O_CLOEXEC), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(go[1]);
    auto lock = FileLock::acquire(file);
    // _exit runs no destructors: the child must not remove the temporary folder that the parent
    // still uses. Status 2 reaches the parent's check of the exit code.
    if (!lock.ok()) ::_exit(2);
    int fd = ::open(marker.c_str(), O_CREAT | O_WRONLY, 0600);
    ::close(fd);
    char byte;
    // Holds until the parent says so, then exits without releasing.
    while (::read(go[0], &byte, 1) < 0) {
    }
    ::_exit(0);
  }
  ::close(go[0]);
  ASSERT_TRUE(testing::wait_for_file(marker));

  auto busy = FileLock::try_acquire(file);
  ASSERT_FALSE(busy.ok());
  EXPECT_EQ(busy.error().kind, ErrorKind::WouldBlock);

  // Closing from a second thread lets the parent already be waiting in acquire when the child
  // goes. If the child exits first, acquire finds the lock free and the test passes too.
  std::thread release([&] { ::close(go[1]); });
  auto got = FileLock::acquire(file);
  release.join();
  EXPECT_TRUE(got.ok()) << got.error().message;
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace vessarin
