// The session lock against real processes: its text table, a live and an
// ended process, and two processes opening the same project.
#include "workspace/session_lock.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "platform/paths.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace vessarin::workspace {
namespace {

using vessarin::testing::read_text;
using vessarin::testing::TempDir;
using vessarin::testing::write_text;

// A child process that lives until we end it.
struct Sleeper {
  pid_t pid = -1;
  Sleeper() {
    pid = ::fork();
    if (pid == 0) {
      ::execlp("sleep", "sleep", "300", static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  void end() {
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  ~Sleeper() { end(); }
};

TEST(SessionLock, TheLockTextNamesAnIdOnlyAsDecimalDigits) {
  struct Row {
    const char* text;
    std::optional<std::uint32_t> id;
  };
  const Row rows[] = {{" 123\n", 123u}, {"+123", 123u},   {"-1", std::nullopt},       {"abc", std::nullopt},
                      {"4294967296", std::nullopt},        {"4294967295", 4294967295u}, {"", std::nullopt},
                      {"+", std::nullopt},                 {"12 3", std::nullopt},      {"\t7\r\n", 7u}};
  for (const Row& row : rows) EXPECT_EQ(parse_lock_pid(row.text), row.id) << '"' << row.text << '"';
}

TEST(SessionLock, ConflictsWithALiveProcessOrItselfButNotAnEndedOne) {
  TempDir dir("session-lock");
  const stdfs::path lock = platform::WorkspacePaths{dir.path()}.session_lock();
  const auto own = static_cast<std::uint32_t>(::getpid());
  Sleeper live;
  Sleeper dead;
  dead.end();
  struct Row {
    std::string text;
    bool conflict;
  };
  const std::vector<Row> rows = {
      {" 123\n", false},  // expected to name no process of this test machine's
      {"+abc", false},
      {"-1", false},
      {"4294967296", false},
      {"4294967295", false},
      {std::to_string(own), true},
      {" " + std::to_string(live.pid) + "\n", true},
      {"+" + std::to_string(live.pid), true},
      {std::to_string(dead.pid), false},
  };
  for (const Row& row : rows) {
    if (row.text == " 123\n" && lock_holder_conflicts(123, own)) continue;  // pid 123 happens to run here
    write_text(lock, row.text);
    const SessionLock taken = SessionLock::take(dir.path());
    EXPECT_EQ(taken.conflict(), row.conflict) << '"' << row.text << '"';
    EXPECT_EQ(read_text(lock), std::to_string(own));
    EXPECT_EQ(taken.owner_pid(), own);
  }
}

TEST(SessionLock, ReleaseDeletesTheFileOnlyWhileItNamesUs) {
  TempDir dir("session-release");
  const stdfs::path lock = platform::WorkspacePaths{dir.path()}.session_lock();
  { const SessionLock taken = SessionLock::take(dir.path() / "fresh"); }
  EXPECT_FALSE(stdfs::exists(platform::WorkspacePaths{dir.path() / "fresh"}.session_lock()));
  {
    SessionLock taken = SessionLock::take(dir.path());
    EXPECT_FALSE(taken.conflict());
    write_text(lock, "999999");  // another instance took over
  }
  EXPECT_EQ(read_text(lock), "999999");
  stdfs::remove(lock);
  {
    SessionLock a = SessionLock::take(dir.path());
    SessionLock b = std::move(a);  // the moved-from lock releases nothing
    a.release();
    EXPECT_TRUE(stdfs::exists(lock));
  }
  EXPECT_FALSE(stdfs::exists(lock));
}

TEST(SessionLock, TwoProcessesOpeningOneProjectSeeEachOther) {
  TempDir dir("session-two");
  int ready[2], done[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(done), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The first instance: opens the project, says so, holds it until told.
    SessionLock mine = SessionLock::take(dir.path());
    char c = mine.conflict() ? 'c' : 'k';
    (void)!::write(ready[1], &c, 1);
    (void)!::read(done[0], &c, 1);
    mine.release();
    ::_exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  EXPECT_EQ(c, 'k');
  {
    // The second instance sees the first one alive, takes the file over, and
    // the first one's release leaves it alone.
    SessionLock second = SessionLock::take(dir.path());
    EXPECT_TRUE(second.conflict());
    (void)!::write(done[1], &c, 1);
    ::waitpid(child, nullptr, 0);
    EXPECT_EQ(read_text(second.path()), std::to_string(::getpid()));
  }
  // Now the first one has ended: a later open sees no conflict.
  write_text(platform::WorkspacePaths{dir.path()}.session_lock(), std::to_string(child));
  EXPECT_FALSE(SessionLock::take(dir.path()).conflict());
  for (int fd : {ready[0], ready[1], done[0], done[1]}) ::close(fd);
}

}  // namespace
}  // namespace vessarin::workspace
