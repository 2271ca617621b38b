/*
 * Runs the relaunch code against real files, git and processes. The handoff tests write the
 * restart note into a temporary workspace and read it back, with a fake board and a fixed clock
 * supplying the rest. The restarter tests start a shell as the old process and a script as the new
 * program, then watch for the marker file the script leaves. Because spawn_restarter starts the
 * running program, this test binary also has to serve as the restarter, which it settles during
 * static initialization, before main.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <thread>

#include "brain/base/write_lock.hpp"
#include "fake_board.hpp"
#include "platform/process.hpp"
#include "platform/restarter.hpp"
#include "relaunch/relaunch.hpp"
#include "support/files.hpp"
#include "support/peers.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"
#include "util/text.hpp"

namespace vessarin::relaunch {
namespace {

namespace stdfs = std::filesystem;
using testing::FakeBoard;
using testing::quest;

// When a test starts this binary as the restarter (spawn_restarter starts the
// running program), it acts as one and exits before any test runs.
const bool kRanAsRestarter = [] {
  // A static initializer isn't handed argc and argv, so the arguments are read from the kernel's
  // copy.
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::size_t start = 0;
  for (std::size_t i = 0; i < all.size(); ++i) {
    // In that copy each argument ends with a NUL, the last one included, so nothing is left over
    // after the loop. An empty argument still gives an entry.
    if (all[i] == '\0') {
      args.push_back(all.substr(start, i - start));
      start = i + 1;
    }
  }
  // The first entry is the program's own path; the checks below want the arguments alone.
  if (!args.empty()) args.erase(args.begin());
  if (!platform::is_relaunch(args)) return false;
  const int code = platform::run_restarter(platform::parse_relaunch_args(args));
  // std::_Exit runs no destructors and flushes no streams, so error output is pushed out by hand
  // first. Leaving this way also keeps main, and with it the tests, from running in the restarter.
  std::cerr.flush();
  std::_Exit(code);
}();

using TempDir = vessarin::testing::TempDir;

using vessarin::testing::read_text;

// The identity and the signing switch are given on each command line, so commits work on a machine
// where git isn't set up. The function returns void because ASSERT_TRUE needs that.
void git(const stdfs::path& dir, std::vector<std::string> args) {
  std::vector<std::string> argv = {"git", "-c", "user.name=Test", "-c", "user.email=test@example.invalid",
                                   "-c", "commit.gpgsign=false"};
  argv.insert(argv.end(), args.begin(), args.end());
  platform::ProcessSpec spec;
  spec.argv = argv;
  spec.cwd = dir;
  auto run = platform::run_process(spec);
  ASSERT_TRUE(run.ok() && run->success()) << (run.ok() ? run->stderr_text : run.error().message);
}

// The two variables keep the user's and the system's git settings out of the tests. They are set
// in this process, so that the git commands started from it inherit them. GoogleTest builds a new
// fixture for each test, which gives each its own workspace and board.
class Handoff : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("GIT_CONFIG_GLOBAL", "/dev/null", 1);
    ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
  }
  TempDir ws;
  FakeBoard board;
  ManualClock clock{1'767'268'800'000};  // 2026-01-01T12:00:00Z
};

TEST_F(Handoff, HoldsTheRecentCommitsOfTheWorkspace) {
  REQUIRE_PEER("git");
  git(ws.path(), {"init", "-q"});
  // Six commits are made and the handoff is expected to hold the last five, so change 1 must be
  // missing.
  for (int i = 1; i <= 6; ++i) {
    // The temporary stream closes at the end of the statement, so the new content is on disk
    // before git adds it.
    std::ofstream(ws.path() / "f.txt") << i;
    git(ws.path(), {"add", "--", "f.txt"});
    git(ws.path(), {"commit", "-q", "-m", "change " + std::to_string(i)});
  }
  ASSERT_TRUE(write_restart_handoff(board, ws.path(), "s1", {"next prompt"}, clock).ok());
  const stdfs::path path = ws.path() / ".vessarin" / "brain" / "restart-handoff.md";
  EXPECT_EQ(restart_handoff_path(ws.path()), path);
  const std::string text = read_text(path);
  EXPECT_TRUE(text.starts_with("When: 2026-01-01T12:00:00.000Z\n")) << text;
  EXPECT_NE(text.find("\nQueued prompts (must still be in this chat after relaunch):\n- next prompt\n"), std::string::npos);
  const std::size_t at = text.find("\nRecent commits:\n");
  ASSERT_NE(at, std::string::npos) << text;
  // The search is limited to the text from the heading on, so a match elsewhere in the handoff
  // can't count as a commit.
  const std::string commits = text.substr(at);
  for (int i = 2; i <= 6; ++i) EXPECT_NE(commits.find(" change " + std::to_string(i)), std::string::npos) << commits;
  EXPECT_EQ(commits.find(" change 1"), std::string::npos);
}

// The workspace is a bare folder with no repository in it. A log that can't be read leaves a
// remark in the handoff and doesn't fail the write.
TEST_F(Handoff, WithoutGitTheCommitsAreUnavailable) {
  ASSERT_TRUE(write_restart_handoff(board, ws.path(), "s1", {}, clock).ok());
  const std::string text = read_text(restart_handoff_path(ws.path()));
  EXPECT_NE(text.find("\nRecent commits: (git log unavailable)"), std::string::npos) << text;
  EXPECT_NE(text.find("\nNo claimed mission. Check the board before starting a new one.\n"), std::string::npos);
}

TEST_F(Handoff, CarriesTheClaimedMissionAndTheAgentNotes) {
  Quest q = quest("m1", QuestStatus::Active);
  q.todos = {{"step", TodoStatus::InProgress}};
  q.column = BoardColumn::Review;
  board.quests = {quest("m0", QuestStatus::Active), q};
  board.claimed = "m1";
  // An ofstream doesn't create folders, so the brain folder has to exist before the notes are
  // written.
  stdfs::create_directories(ws.path() / ".vessarin" / "brain");
  std::ofstream(agent_notes_path(ws.path())) << "Connect: the picker\nto the store\n";
  ASSERT_TRUE(write_restart_handoff(board, ws.path(), "s1", {}, clock).ok());
  const std::string text = read_text(restart_handoff_path(ws.path()));
  EXPECT_NE(text.find("\nMission: m1 \u2014 Mission m1\nColumn: review\nChecklist:\n- [~] step\n"), std::string::npos) << text;
  // The notes close the handoff. Their last line break is trimmed, and lines after the first are
  // indented by two spaces, which keeps them apart from the handoff's own headings.
  EXPECT_TRUE(text.ends_with("\nWorking notes at restart:\nConnect: the picker\n  to the store")) << text;
}

TEST_F(Handoff, AnOversizedHandoffIsWrittenCutAtACharacterBoundary) {
  Quest q = quest("m1", QuestStatus::Active);
  std::string text;
  // Each round adds five bytes, 15,000 in all, well over the limit. Mixing two widths means a cut
  // at a plain byte count could split a character.
  for (int i = 0; i < 3000; ++i) text += "\u00e9\u4e2d";  // two and three bytes
  q.todos = {{text, TodoStatus::Pending}};
  board.quests = {q};
  board.claimed = "m1";
  ASSERT_TRUE(write_restart_handoff(board, ws.path(), "s1", {}, clock).ok());
  const std::string written = read_text(restart_handoff_path(ws.path()));
  ASSERT_TRUE(written.ends_with(kHandoffTruncatedMarker));
  // The marker is added after the cut, so the file may be longer than the limit by the marker's
  // length.
  EXPECT_LE(written.size(), kHandoffMaxBytes + kHandoffTruncatedMarker.size());
  EXPECT_TRUE(text::is_valid_utf8(written));
}

TEST_F(Handoff, EachRelaunchReplacesTheEarlierHandoff) {
  ASSERT_TRUE(write_restart_handoff(board, ws.path(), "s1", {"first"}, clock).ok());
  ASSERT_TRUE(write_restart_handoff(board, ws.path(), "s1", {"second"}, clock).ok());
  const std::string text = read_text(restart_handoff_path(ws.path()));
  EXPECT_EQ(text.find("first"), std::string::npos);
  EXPECT_NE(text.find("- second"), std::string::npos);
}

TEST_F(Handoff, ReportsABrainFolderThatCannotBeMade) {
  // A regular file with the folder's name stops the folder from being created. The failure has to
  // come back as a result, not as an exception.
  std::ofstream(ws.path() / ".vessarin") << "a file in the way";
  EXPECT_FALSE(write_restart_handoff(board, ws.path(), "s1", {}, clock).ok());
}

// Each call states the whole set of campaigns to resume: those listed are armed and the others
// disarmed. An empty list therefore clears the flag everywhere, as the last step shows.
TEST_F(Handoff, ArmingBAfterALeavesOnlyBArmed) {
  board.campaigns = {{.id = "c-a", .status = CampaignState::Running, .auto_run = true},
                     {.id = "c-b", .status = CampaignState::Running, .auto_run = true}};
  ASSERT_TRUE(arm_campaign_restart_resume(board, ws.path(), {"c-a"}).ok());
  EXPECT_TRUE(board.campaigns[0].restart_resume_pending);
  ASSERT_TRUE(arm_campaign_restart_resume(board, ws.path(), {"c-b"}).ok());
  EXPECT_FALSE(board.campaigns[0].restart_resume_pending);
  EXPECT_TRUE(board.campaigns[1].restart_resume_pending);
  ASSERT_TRUE(arm_campaign_restart_resume(board, ws.path(), {}).ok());
  EXPECT_FALSE(board.campaigns[1].restart_resume_pending);
}

// The "old process" a restarter waits for: it lives until `release` exists.
Result<std::unique_ptr<platform::ChildProcess>> spawn_until_released(const stdfs::path& release) {
  platform::ChildProcess::Options old;
  // The shell looks for the file every 10 ms. The path is in single quotes so that spaces in it
  // don't split it.
  old.argv = {"/bin/sh", "-c", "until [ -e '" + release.string() + "' ]; do sleep 0.01; done"};
  old.pipe_stdin = false;
  return platform::ChildProcess::spawn(std::move(old));
}

// The order of events is the point here: the restarter must be seen waiting while the old process
// lives, and the program may start only after that process ends.
TEST(SpawnRestarter, StartsTheNewProgramOnTheWorkspaceOnceTheOldProcessHasEnded) {
  TempDir tmp;
  // This name and the workspace's both contain a space, so a command line joined and split again
  // on the way would break the test.
  const stdfs::path program = tmp.path() / "new program.sh";
  const stdfs::path marker = tmp.path() / "started.txt";
  {
    // The inner block closes the script before it is started. Linux refuses to execute a file that
    // is still open for writing.
    std::ofstream script(program);
    // The script writes its arguments, one to a line, under a temporary name and then renames the
    // file. The marker thus appears complete, and the test can't read it half written.
    script << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" << marker.string() << ".tmp\"\nmv \"" << marker.string()
           << ".tmp\" \"" << marker.string() << "\"\n";
  }
  ::chmod(program.c_str(), 0755);
  const stdfs::path workspace = tmp.path() / "my workspace";
  stdfs::create_directories(workspace);

  // The "old process" the restarter waits for: it lives until the test lets
  // it end.
  const stdfs::path release = tmp.path() / "release";
  auto child = spawn_until_released(release);
  ASSERT_TRUE(child.ok()) << child.error().message;

  const int old_pid = (*child)->pid();
  ASSERT_TRUE(spawn_restarter(static_cast<std::uint32_t>(old_pid), program, workspace).ok());
  // The restarter sleeps between its looks at the old process; one that did
  // not wait would have started the program instead.
  std::optional<pid_t> restarter;
  // The second condition ends the wait at once if the program started too early, so the check
  // below reports that instead of a timeout.
  ASSERT_TRUE(::vessarin::testing::wait_until([&] {
    if (!restarter) {
      // The space at the end of the pattern closes the process id, so 123 doesn't match a command
      // line with 1234.
      restarter =
          ::vessarin::testing::process_with_command_line("--relaunch --wait-pid " + std::to_string(old_pid) + " ");
    }
    return (restarter && ::vessarin::testing::process_sleeps(*restarter)) || stdfs::exists(marker);
  }));
  EXPECT_FALSE(stdfs::exists(marker)) << "started before the old process ended";

  std::ofstream(release).put('\n');
  ASSERT_TRUE(::vessarin::testing::wait_for_file(marker));
  EXPECT_FALSE((*child)->running());
  // A single line shows that the program received the workspace as its one argument, with the
  // space intact.
  EXPECT_EQ(read_text(marker), workspace.string() + "\n");
}

TEST(SpawnRestarter, CommandLineStartsWithTheRunningProgram) {
  auto exe = current_exe();
  ASSERT_TRUE(exe.ok());
  // The two paths are compared as files, because /proc/self/exe is a link and its text needn't
  // equal the path returned.
  EXPECT_TRUE(stdfs::equivalent(*exe, "/proc/self/exe"));
  // In a restarter the initializer exits the process, so a test that gets this far must see false.
  EXPECT_FALSE(kRanAsRestarter);
}

TEST(SpawnRestarter, ACalledOffRestartEndsItsRestarterButNeverAnotherProgram) {
  TempDir tmp;
  const stdfs::path program = tmp.path() / "new program.sh";
  const stdfs::path marker = tmp.path() / "started.txt";
  {
    std::ofstream script(program);
    script << "#!/bin/sh\ntouch \"" << marker.string() << "\"\n";
  }
  ::chmod(program.c_str(), 0755);
  const stdfs::path release = tmp.path() / "release";
  auto child = spawn_until_released(release);
  ASSERT_TRUE(child.ok()) << child.error().message;
  const int old_pid = (*child)->pid();

  // A process id that now names some other program is left alone.
  EXPECT_FALSE(platform::end_restarter(static_cast<std::uint32_t>(old_pid)));
  EXPECT_TRUE((*child)->running());
  // In POSIX kill, process id 0 stands for the caller's whole process group, so it must be refused
  // as a restarter's id.
  EXPECT_FALSE(platform::end_restarter(0));

  auto restarter = spawn_restarter(static_cast<std::uint32_t>(old_pid), program, tmp.path());
  ASSERT_TRUE(restarter.ok()) << restarter.error().message;
  ASSERT_GT(*restarter, 0u);
  EXPECT_TRUE(platform::end_restarter(*restarter));
  // A process doesn't vanish the moment it is told to end, so the test waits for it. Only then is
  // the old process released; a restarter still alive at that point could start the program.
  ASSERT_TRUE(::vessarin::testing::wait_until([&] { return !platform::process_alive(static_cast<int>(*restarter)); }));

  // The old process ends; nothing is started in its place.
  std::ofstream(release).put('\n');
  ASSERT_TRUE(::vessarin::testing::wait_until([&] { return !(*child)->running(); }));
  EXPECT_FALSE(stdfs::exists(marker));
}

// Called off the moment its spawn returns, each restarter ends: none lives on
// to start the program once the old process has gone. (The kernel shows a new
// program's command line only a moment after its exec began.)
TEST(SpawnRestarter, EveryRestarterCanBeCalledOffAsSoonAsItsSpawnReturns) {
  TempDir tmp;
  const stdfs::path program = tmp.path() / "new program.sh";
  const stdfs::path marker = tmp.path() / "started.txt";
  {
    std::ofstream script(program);
    script << "#!/bin/sh\ntouch \"" << marker.string() << "\"\n";
  }
  ::chmod(program.c_str(), 0755);
  const stdfs::path release = tmp.path() / "release";
  auto child = spawn_until_released(release);
  ASSERT_TRUE(child.ok()) << child.error().message;
  const auto old_pid = static_cast<std::uint32_t>((*child)->pid());
  // The moment between spawn and exec is short, so one try could miss it; forty rounds give it
  // more chances to show. All of them wait on the same old process.
  for (int round = 0; round < 40; ++round) {
    auto restarter = spawn_restarter(old_pid, program, tmp.path());
    ASSERT_TRUE(restarter.ok()) << restarter.error().message;
    ASSERT_TRUE(platform::end_restarter(*restarter)) << "round " << round;
    ASSERT_TRUE(::vessarin::testing::wait_until([&] { return !platform::process_alive(static_cast<int>(*restarter)); }));
  }
  // One release serves all the rounds: any restarter that had survived would now find its process
  // gone and create the marker.
  std::ofstream(release).put('\n');
  ASSERT_TRUE(::vessarin::testing::wait_until([&] { return !(*child)->running(); }));
  EXPECT_FALSE(stdfs::exists(marker));
}

}  // namespace
}  // namespace vessarin::relaunch
