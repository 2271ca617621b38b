// The editor's files against other processes: an editor killed with unsaved
// text, a writer killed in the middle of its writes, and an editor that runs
// as an ordinary user (this suite runs as root, for whom no permission bit
// refuses anything, so those cases run in a child that gives root up).
//
// The children are this program run again with one child test selected and
// its task in the environment; run the ordinary way, the child tests return
// at once.
#include <gtest/gtest.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "editor/base/disk_step.hpp"
#include "editor/base/recovery.hpp"
#include "platform/process.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"
#include "util/blocking_pool.hpp"
#include "util/time.hpp"

namespace vessarin::editor {
namespace editor_processes_test {

namespace stdfs = std::filesystem;
using namespace std::chrono_literals;
using vessarin::testing::read_text;
using vessarin::testing::TempDir;
using vessarin::testing::wait_until;
using vessarin::testing::write_text;

constexpr const char* kTaskEnv = "VESSARIN_EDITOR_CHILD_TASK";
constexpr const char* kDirEnv = "VESSARIN_EDITOR_CHILD_DIR";
constexpr uid_t kNobody = 65534;
constexpr std::size_t kLoopBytes = 1 << 20;

std::string child_env(const char* name) {
  const char* v = std::getenv(name);
  return v == nullptr ? std::string() : std::string(v);
}

void say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

// A child of this program running one task, with its output read as it comes.
class Child {
 public:
  Child(const std::string& test, const std::string& task, const stdfs::path& dir) {
    platform::ChildProcess::Options options;
    options.argv = {stdfs::read_symlink("/proc/self/exe").string(), "--gtest_filter=EditorChild." + test};
    options.env.set[kTaskEnv] = task;
    options.env.set[kDirEnv] = dir.string();
    options.kill_grace = 0ms;
    auto spawned = platform::ChildProcess::spawn(std::move(options));
    if (spawned) process_ = std::move(*spawned);
    error_ = spawned ? "" : spawned.error().message;
  }
  bool started() const { return process_ != nullptr; }
  const std::string& error() const { return error_; }
  // Everything it printed so far.
  const std::string& out() {
    if (process_) out_ += process_->read_stdout();
    return out_;
  }
  std::size_t lines() {
    const std::string& text = out();
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  }
  bool wait_for(const std::string& text) {
    return wait_until([&] { return out().find(text) != std::string::npos || !process_->running(); }) &&
           out().find(text) != std::string::npos;
  }
  void kill_hard() {
    ::kill(process_->pid(), SIGKILL);
    process_->wait();
  }
  bool finish() { return process_->wait(60s) && process_->exit_code() == 0; }

 private:
  std::unique_ptr<platform::ChildProcess> process_;
  std::string error_;
  std::string out_;
};

// ---- the children ----

// Opens the file, types, lets the periodic step store the copy, says so and
// waits to be killed.
TEST(EditorChild, EditsAndWaits) {
  if (child_env(kTaskEnv) != "edit") return;
  const stdfs::path dir = child_env(kDirEnv);
  BlockingPool pool(2);
  std::atomic<int> wakes{0};
  PeriodicDiskStep step(system_clock(), pool, [&] { wakes.fetch_add(1); });
  EditorTab tab = load_tab(dir / "notes.md");
  tab.document.insert(tab.document.size(), std::string_view("typed, never saved\n"));
  std::vector<EditorTab*> tabs{&tab};
  while (tab.recovery_version != tab.document.version()) {
    const int before = wakes.load();
    if (step.frame(tabs, dir).started) wait_until([&] { return wakes.load() > before; });
  }
  say("stored");
  for (;;) ::pause();
}

// Saves a linked dotfile again and again, alternating two whole contents,
// saying after each save how many it made.
TEST(EditorChild, SavesInALoop) {
  if (child_env(kTaskEnv) != "save-loop") return;
  const stdfs::path dir = child_env(kDirEnv);
  EditorTab tab = load_tab(dir / ".config");
  for (std::uint64_t i = 1;; ++i) {
    tab.document.set_text(std::string(kLoopBytes, i % 2 == 0 ? 'a' : 'b'));
    if (!save_tab(tab, true, dir)) {
      say("failed " + tab.notice.value_or(""));
      return;
    }
    say("saved " + std::to_string(i));
  }
}

// Gives root up, then reports what the editor makes of files it may not
// read or folders it may not write.
TEST(EditorChild, RunsAsAnOrdinaryUser) {
  if (child_env(kTaskEnv) != "ordinary-user") return;
  const stdfs::path dir = child_env(kDirEnv);
  if (::geteuid() == 0) {
    ASSERT_EQ(::setgroups(0, nullptr), 0);
    ASSERT_EQ(::setgid(kNobody), 0);
    ASSERT_EQ(::setuid(kNobody), 0);
  }
  ASSERT_NE(::geteuid(), 0u);

  const EditorTab unreadable = load_tab(dir / "secret.txt");
  say("load-link=" + std::to_string(static_cast<int>(unreadable.disk_link)));
  say("load-notice=" + unreadable.notice.value_or(""));

  EditorTab watched = load_tab(dir / "mine.txt");
  ASSERT_EQ(::chmod((dir / "mine.txt").c_str(), 0), 0);
  check_disk(watched);
  say("check-notice=" + watched.notice.value_or(""));
  say("check-conflict=" + std::string(watched.conflict ? "yes" : "no"));

  EditorTab locked = load_tab(dir / "locked" / "a.txt");
  locked.document.insert(0, std::string_view("edit "));
  say("save=" + std::string(save_tab(locked, false, std::nullopt) ? "yes" : "no"));
  say("save-notice=" + locked.notice.value_or(""));

  ManualClock clock;
  AtomicWriteOptions paced;
  paced.clock = &clock;
  const std::int64_t before = clock.monotonic_ms();
  const Status write = write_file_atomic(dir / "locked" / "a.txt", "x", paced);
  say("write=" + (write ? std::string("ok") : io_error_brief(write.error())));
  say("paused-ms=" + std::to_string(clock.monotonic_ms() - before));

  write_recovery_files(locked, dir / "locked", clock);
  say("recovery-stored=" + std::string(locked.recovery_version ? "yes" : "no"));
}

// ---- the tests ----

TEST(EditorProcesses, UnsavedTextOutlivesAKilledEditor) {
  TempDir dir("editor-crash");
  stdfs::create_directories(dir / ".git");
  write_text(dir / "notes.md", "on disk\n");
  Child editor("EditsAndWaits", "edit", dir.path());
  ASSERT_TRUE(editor.started()) << editor.error();
  ASSERT_TRUE(editor.wait_for("stored\n")) << editor.out();
  editor.kill_hard();

  const stdfs::path copy = recovery_file_path(dir.path(), dir / "notes.md");
  struct stat st;
  ASSERT_EQ(::stat(copy.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // This process is the editor started again (no workspace: the .git folder
  // is the root, as it was for the killed one).
  EditorTab reopened = load_tab(dir / "notes.md");
  ASSERT_EQ(restore_recovery(reopened, std::nullopt, system_clock()).outcome, RestoreOutcome::Restored);
  EXPECT_EQ(reopened.document.to_utf8(), "on disk\ntyped, never saved\n");
  EXPECT_TRUE(reopened.dirty());
  EXPECT_TRUE(reopened.document.undo_stack().empty());
  EXPECT_TRUE(reopened.document.redo_stack().empty());

  // Saved from elsewhere meanwhile: the copy equals the disk and goes on open.
  write_text(dir / "notes.md", "on disk\ntyped, never saved\n");
  EditorTab again = load_tab(dir / "notes.md");
  EXPECT_EQ(restore_recovery(again, std::nullopt, system_clock()).outcome, RestoreOutcome::RemovedEqual);
  EXPECT_FALSE(again.dirty());
  EXPECT_FALSE(stdfs::exists(copy));
}

TEST(EditorProcesses, AWriterKilledMidWriteLeavesTheWholeOldOrNewFile) {
  TempDir dir("editor-kill");
  write_text(dir / "dotfiles" / "config", std::string(kLoopBytes, 'a'));
  stdfs::create_symlink("dotfiles/config", dir / ".config");
  const stdfs::path target = dir / "dotfiles" / "config";
  const auto temporaries = [&] {
    std::size_t n = 0;
    std::error_code ec;
    for (stdfs::directory_iterator it(target.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
      if (it->path().filename().string().ends_with(".vessarin-tmp")) ++n;
    }
    return n;
  };
  std::size_t killed_with_a_temporary = 0;
  for (std::size_t round = 0; round < 12; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Child writer("SavesInALoop", "save-loop", dir.path());
    ASSERT_TRUE(writer.started()) << writer.error();
    ASSERT_TRUE(wait_until([&] { return writer.lines() >= 1 + round % 3; })) << writer.out();
    // Every other round the kill lands while a write's temporary exists;
    // the others wherever the next save happens to stand.
    if (round % 2 == 1) {
      ASSERT_TRUE(wait_until([&] { return temporaries() > 0; }));
    }
    writer.kill_hard();
    EXPECT_EQ(writer.out().find("failed"), std::string::npos) << writer.out();

    const std::string bytes = read_text(target);
    ASSERT_EQ(bytes.size(), kLoopBytes);
    EXPECT_TRUE(bytes == std::string(bytes.size(), 'a') || bytes == std::string(bytes.size(), 'b'));
    EXPECT_TRUE(stdfs::is_symlink(dir / ".config"));
    const std::size_t left = temporaries();
    EXPECT_LE(left, 1u) << "at most the killed write's own: the next writer removes it";
    killed_with_a_temporary += left;
  }
  // The kills that waited for a temporary leave one in all but a rare race
  // with the rename, so the next writer's clean-up is exercised.
  EXPECT_GT(killed_with_a_temporary, 0u);
  EditorTab tab = load_tab(dir / ".config");
  tab.document.insert(0, std::string_view("z"));
  ASSERT_TRUE(save_tab(tab, false, dir.path()));
  EXPECT_EQ(temporaries(), 0u);
  EXPECT_TRUE(stdfs::is_symlink(dir / ".config"));
  EXPECT_EQ(read_text(target).front(), 'z');
}

TEST(EditorProcesses, FilesAndFoldersThatRefuseAnOrdinaryUser) {
  TempDir dir("editor-perms");
  const bool root = ::geteuid() == 0;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  write_text(dir / "secret.txt", "not for you");
  ASSERT_EQ(::chmod((dir / "secret.txt").c_str(), 0), 0);
  write_text(dir / "mine.txt", "readable at first");
  write_text(dir / "locked" / "a.txt", "old");
  ASSERT_EQ(::chmod((dir / "locked" / "a.txt").c_str(), 0666), 0);
  ASSERT_EQ(::chmod((dir / "locked").c_str(), 0555), 0);
  if (root) {
    ASSERT_EQ(::chown((dir / "mine.txt").c_str(), kNobody, kNobody), 0);
  }

  Child user("RunsAsAnOrdinaryUser", "ordinary-user", dir.path());
  ASSERT_TRUE(user.started()) << user.error();
  ASSERT_TRUE(user.finish()) << user.out();
  const std::string out = user.out();
  for (const char* line : {
           "load-link=2\n",  // NotText: never overwritten
           "load-notice=permission denied (os 13)\n",
           "check-notice=permission denied (os 13)\n",
           "check-conflict=no\n",
           "save=no\n",
           "save-notice=permission denied (os 13)\n",
           "write=permission denied (os 13)\n",
           "paused-ms=190\n",  // 2 + 4 + 8 + 16 + 32 + 64 + 64 between eight attempts
           "recovery-stored=no\n",
       }) {
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
  }
  ASSERT_EQ(::chmod((dir / "locked").c_str(), 0755), 0);
  EXPECT_EQ(read_text(dir / "locked" / "a.txt"), "old");
  std::size_t left = 0;
  for (const auto& e : stdfs::directory_iterator(dir / "locked")) left += e.path().filename() != "a.txt";
  EXPECT_EQ(left, 0u) << "no temporary is left behind";
}

}  // namespace editor_processes_test
}  // namespace vessarin::editor
