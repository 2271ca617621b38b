// The process runner against real children: output capture, input, the
// environment, working folders, and above all that stops and time-outs leave
// nothing of the child's tree behind.
#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "platform/clock_limited_run.hpp"
#include "platform/process.hpp"
#include "platform/process_tree.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"

namespace vessarin::platform {
namespace {

namespace stdfs = std::filesystem;
using namespace std::chrono_literals;

using TempDir = vessarin::testing::TempDir;

ProcessSpec sh(const std::string& command) {
  ProcessSpec spec;
  spec.argv = shell_argv(command);
  return spec;
}

ProcessResult run_ok(const ProcessSpec& spec) {
  auto r = run_process(spec);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message);
  return r.ok() ? *r : ProcessResult{};
}

// The number in `file` once a child has written it; -1 when it never does.
int read_pid_file(const stdfs::path& file) {
  int pid = -1;
  vessarin::testing::wait_until([&] {
    std::ifstream in(file);
    int read = 0;
    if (in >> read && read > 0) pid = read;
    return pid > 0;
  });
  return pid;
}

// Live processes whose process group is `pgid`, read from /proc.
std::vector<int> live_group_members(int pgid) {
  std::vector<int> out;
  DIR* dir = opendir("/proc");
  if (!dir) return out;
  while (dirent* ent = readdir(dir)) {
    int pid = std::atoi(ent->d_name);
    if (pid <= 0) continue;
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) continue;
    auto paren = line.rfind(')');
    if (paren == std::string::npos) continue;
    std::istringstream rest(line.substr(paren + 2));
    char state;
    int ppid, pgrp;
    if (!(rest >> state >> ppid >> pgrp)) continue;
    if (pgrp == pgid && state != 'Z' && state != 'X') out.push_back(pid);
  }
  closedir(dir);
  return out;
}

// Waits for a process to go away; used where a kill is asynchronous.
bool gone_soon(int pid) {
  return vessarin::testing::wait_until([&] { return !process_alive(pid); });
}

TEST(ShellArgv, UsesBashDashC) {
  auto argv = shell_argv("echo hi");
  ASSERT_EQ(argv.size(), 3u);
  EXPECT_EQ(argv[0], access("/bin/bash", X_OK) == 0 ? "/bin/bash" : "/bin/sh");
  EXPECT_EQ(argv[1], "-c");
  EXPECT_EQ(argv[2], "echo hi");
}

TEST(RunProcess, CapturesStdoutAndStderrSeparately) {
  auto r = run_ok(sh("echo out; echo err >&2"));
  EXPECT_EQ(r.stdout_text, "out\n");
  EXPECT_EQ(r.stderr_text, "err\n");
  EXPECT_EQ(r.stdout_bytes, 4u);
  EXPECT_EQ(r.stderr_bytes, 4u);
  EXPECT_TRUE(r.success());
}

TEST(RunProcess, ArgvIsPassedVerbatimWithoutAShell) {
  ProcessSpec spec;
  spec.argv = {"printf", "%s|", "a b", "$HOME", "'q'", ""};
  auto r = run_ok(spec);
  EXPECT_EQ(r.stdout_text, "a b|$HOME|'q'||");
}

TEST(RunProcess, MergedStderrKeepsOrder) {
  auto spec = sh("echo one; echo two >&2; echo three");
  spec.merge_stderr = true;
  auto r = run_ok(spec);
  EXPECT_EQ(r.stdout_text, "one\ntwo\nthree\n");
  EXPECT_EQ(r.stderr_text, "");
}

TEST(RunProcess, ExitCodes) {
  struct Case {
    std::string command;
    int code;
  };
  for (const Case& c : {Case{"exit 0", 0}, Case{"exit 1", 1}, Case{"exit 42", 42}, Case{"exit 255", 255}}) {
    auto r = run_ok(sh(c.command));
    ASSERT_TRUE(r.exit_code) << c.command;
    EXPECT_EQ(*r.exit_code, c.code) << c.command;
    EXPECT_FALSE(r.signal);
    EXPECT_EQ(r.success(), c.code == 0);
  }
}

TEST(RunProcess, DeathBySignal) {
  for (int sig : {SIGKILL, SIGTERM, SIGUSR1}) {
    auto r = run_ok(sh("kill -" + std::to_string(sig) + " $$; sleep 5"));
    EXPECT_FALSE(r.exit_code) << sig;
    ASSERT_TRUE(r.signal) << sig;
    EXPECT_EQ(*r.signal, sig);
    EXPECT_FALSE(r.success());
    EXPECT_FALSE(r.timed_out);
  }
}

TEST(RunProcess, StdinPayload) {
  ProcessSpec spec;
  spec.argv = {"cat"};
  spec.stdin_payload = "line one\nline two\n";
  EXPECT_EQ(run_ok(spec).stdout_text, "line one\nline two\n");

  spec.stdin_payload = "";
  EXPECT_EQ(run_ok(spec).stdout_text, "");

  spec.stdin_payload.reset();  // /dev/null: cat ends at once
  auto r = run_ok(spec);
  EXPECT_EQ(r.stdout_text, "");
  EXPECT_TRUE(r.success());
}

TEST(RunProcess, BigPayloadThroughCatDoesNotDeadlock) {
  // Far larger than a pipe buffer in both directions at once.
  std::string payload;
  payload.reserve(8 << 20);
  while (payload.size() < (8u << 20)) payload += "0123456789abcdef\n";
  ProcessSpec spec;
  spec.argv = {"cat"};
  spec.stdin_payload = payload;
  spec.timeout = 60s;
  auto r = run_ok(spec);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.stdout_bytes, payload.size());
  EXPECT_TRUE(r.stdout_text == payload);
}

TEST(RunProcess, ChildThatIgnoresStdinDoesNotBreakTheRunner) {
  ProcessSpec spec = sh("exec 0<&-; echo closed");
  spec.stdin_payload = std::string(4 << 20, 'x');
  auto r = run_ok(spec);
  EXPECT_EQ(r.stdout_text, "closed\n");
  EXPECT_TRUE(r.success());
}

TEST(RunProcess, EnvironmentChanges) {
  setenv("VESSARIN_TEST_INHERITED", "inherited", 1);
  setenv("VESSARIN_TEST_REMOVED", "present", 1);
  auto spec = sh("echo \"$VESSARIN_TEST_INHERITED|${VESSARIN_TEST_REMOVED-unset}|$VESSARIN_TEST_SET\"");
  spec.env.set["VESSARIN_TEST_SET"] = "a value with spaces";
  spec.env.remove = {"VESSARIN_TEST_REMOVED"};
  EXPECT_EQ(run_ok(spec).stdout_text, "inherited|unset|a value with spaces\n");

  ProcessSpec cleared;
  cleared.argv = {"/usr/bin/env"};
  cleared.env.clear = true;
  cleared.env.set["ONLY"] = "this";
  auto r = run_ok(cleared);
  EXPECT_NE(r.stdout_text.find("ONLY=this\n"), std::string::npos);
  EXPECT_EQ(r.stdout_text.find("VESSARIN_TEST_INHERITED"), std::string::npos);
  EXPECT_EQ(r.stdout_text.find("HOME="), std::string::npos);
  unsetenv("VESSARIN_TEST_INHERITED");
  unsetenv("VESSARIN_TEST_REMOVED");
}

TEST(RunProcess, InvalidEnvironmentNameIsRejected) {
  auto spec = sh("true");
  spec.env.set["A=B"] = "x";
  auto r = run_process(spec);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, ErrorKind::InvalidInput);
}

TEST(RunProcess, PathLookupUsesTheChildsPath) {
  TempDir dir;
  auto tool = dir.path() / "vessarin-test-tool";
  {
    std::ofstream out(tool);
    out << "#!/bin/sh\necho tool ran\n";
  }
  stdfs::permissions(tool, stdfs::perms::owner_all);
  ProcessSpec spec;
  spec.argv = {"vessarin-test-tool"};
  spec.env.set["PATH"] = dir.path().string() + ":/usr/bin:/bin";
  EXPECT_EQ(run_ok(spec).stdout_text, "tool ran\n");

  spec.env.set["PATH"] = "/usr/bin:/bin";
  auto missing = run_process(spec);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind, ErrorKind::NotFound);
  EXPECT_NE(missing.error().message.find("vessarin-test-tool"), std::string::npos);
}

TEST(RunProcess, SpawnErrors) {
  ProcessSpec empty;
  auto r = run_process(empty);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, ErrorKind::InvalidInput);

  ProcessSpec missing;
  missing.argv = {"/nonexistent/vessarin-no-such-program"};
  r = run_process(missing);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, ErrorKind::NotFound);
  EXPECT_NE(r.error().message.find("Failed to spawn"), std::string::npos);

  TempDir dir;
  auto not_exec = dir.path() / "script";
  std::ofstream(not_exec) << "echo hi\n";
  ProcessSpec denied;
  denied.argv = {not_exec.string()};
  r = run_process(denied);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, ErrorKind::PermissionDenied);
}

TEST(RunProcess, WorkingFolder) {
  TempDir dir;
  ProcessSpec spec;
  spec.argv = {"pwd"};
  spec.cwd = dir.path();
  EXPECT_EQ(run_ok(spec).stdout_text, stdfs::canonical(dir.path()).string() + "\n");

  spec.cwd = dir.path() / "no-such-folder";
  auto r = run_process(spec);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, ErrorKind::NotFound);
  EXPECT_NE(r.error().message.find("Failed to spawn"), std::string::npos) << r.error().message;
  EXPECT_NE(r.error().message.find((dir.path() / "no-such-folder").string()), std::string::npos)
      << r.error().message;
}

TEST(RunProcess, ChildLeadsItsOwnSessionAndGroup) {
  auto r = run_ok(sh("cut -d' ' -f1,5,6 /proc/$$/stat"));
  std::istringstream in(r.stdout_text);
  int pid = 0, pgid = 0, sid = 0;
  ASSERT_TRUE(in >> pid >> pgid >> sid) << r.stdout_text;
  EXPECT_EQ(pid, pgid);
  EXPECT_EQ(pid, sid);
  EXPECT_NE(pgid, getpgrp());
}

// A clock that stands still until the child has said "ready" on its output
// and then jumps far ahead: a time limit passes only once the child's script
// has done its set-up, however slowly a loaded machine starts it.
struct ReadyClock final : vessarin::Clock {
  std::atomic<bool> ready{false};
  std::int64_t now_ms() const override { return 0; }
  std::int64_t monotonic_ms() const override { return ready ? 1'000'000 : 0; }
  void sleep_ms(std::int64_t) const override {}

  std::function<void(std::string_view)> watcher(std::string& seen) {
    return [this, &seen](std::string_view chunk) {
      seen += chunk;
      if (seen.find("ready\n") != std::string::npos) ready = true;
    };
  }
};

TEST(RunProcess, TimeoutKillsTheWholeTree) {
  TempDir dir;
  auto p = dir.path();
  // A backgrounded grandchild stays in the group; a setsid'd one leaves it.
  auto spec = sh("echo $$ > '" + (p / "leader").string() + "'; "
                 "sleep 300 & echo $! > '" + (p / "bg").string() + "'; "
                 "setsid sleep 300 & echo $! > '" + (p / "escaped").string() + "'; "
                 "echo ready; wait");
  spec.kill_grace = 2000ms;
  ReadyClock clock;
  std::string seen;
  spec.on_stdout = clock.watcher(seen);
  auto limited = run_process_on_clock(spec, 1000, clock, vessarin::CancelFlag());
  ASSERT_TRUE(limited) << limited.error().message;
  EXPECT_TRUE(limited->timed_out);
  EXPECT_FALSE(limited->result.success());
  int leader = read_pid_file(p / "leader");
  int bg = read_pid_file(p / "bg");
  int escaped = read_pid_file(p / "escaped");
  ASSERT_GT(leader, 0);
  ASSERT_GT(bg, 0);
  ASSERT_GT(escaped, 0);
  EXPECT_TRUE(live_group_members(leader).empty());
  EXPECT_FALSE(process_alive(leader));
  EXPECT_FALSE(process_alive(bg));
  EXPECT_FALSE(process_alive(escaped));
}

TEST(RunProcess, ChildIgnoringSigtermGetsSigkillAfterGrace) {
  // The child notes the SIGTERM and carries on; only the SIGKILL that follows
  // the grace ends it. Its output shows the order. The limit passes on a clock
  // that moves only once the child has said it is ready, so a slow start on a
  // loaded machine cannot meet the SIGTERM before the trap is set.
  ReadyClock clock;
  std::string seen;
  auto spec = sh("trap 'echo term' TERM; echo ready; while :; do sleep 1; done");
  spec.kill_grace = 2000ms;
  spec.on_stdout = clock.watcher(seen);
  auto limited = run_process_on_clock(spec, 1000, clock, vessarin::CancelFlag());
  ASSERT_TRUE(limited) << limited.error().message;
  EXPECT_TRUE(limited->timed_out);
  const ProcessResult& r = limited->result;
  ASSERT_TRUE(r.signal);
  EXPECT_EQ(*r.signal, SIGKILL);
  EXPECT_FALSE(r.exit_code);
  EXPECT_EQ(r.stdout_text, "ready\nterm\n");
}

TEST(RunProcess, ChildHandlingSigtermExitsOnItsOwn) {
  auto spec = sh("trap 'echo bye; exit 3' TERM; echo ready; sleep 300 & wait");
  spec.kill_grace = 5000ms;
  ReadyClock clock;
  std::string seen;
  spec.on_stdout = clock.watcher(seen);
  auto limited = run_process_on_clock(spec, 1000, clock, vessarin::CancelFlag());
  ASSERT_TRUE(limited) << limited.error().message;
  EXPECT_TRUE(limited->timed_out);
  const ProcessResult& r = limited->result;
  ASSERT_TRUE(r.exit_code);
  EXPECT_EQ(*r.exit_code, 3);
  EXPECT_EQ(r.stdout_text, "ready\nbye\n");
  EXPECT_FALSE(r.signal);  // it ended on its own, before the grace ran out
}

TEST(RunProcess, ExitedChildWithGrandchildHoldingStdoutReturnsPromptly) {
  TempDir dir;
  auto spec = sh("sleep 300 & echo $! > '" + (dir.path() / "bg").string() + "'; echo done");
  // Waiting for the grandchild to close its end of the pipe would run into
  // this limit (and count as timed out).
  spec.timeout = 120s;
  auto r = run_ok(spec);
  EXPECT_EQ(r.stdout_text, "done\n");
  ASSERT_TRUE(r.exit_code);
  EXPECT_EQ(*r.exit_code, 0);
  EXPECT_FALSE(r.timed_out);
  int bg = read_pid_file(dir.path() / "bg");
  ASSERT_GT(bg, 0);
  EXPECT_FALSE(process_alive(bg));
}

TEST(RunProcess, EndingTheTreeAtExitReachesASetsidEscape) {
  TempDir dir;
  // The escape leaves the group and lets go of the pipes, so only the tree
  // tag finds it once the child has exited.
  const std::string command =
      "setsid sleep 300 > /dev/null 2>&1 < /dev/null & echo $! > '" + (dir.path() / "escaped").string() + "'; echo done";
  auto spec = sh(command);
  spec.end_tree_at_exit = true;
  auto r = run_ok(spec);
  EXPECT_EQ(r.stdout_text, "done\n");
  ASSERT_TRUE(r.exit_code);
  EXPECT_EQ(*r.exit_code, 0);
  const int escaped = read_pid_file(dir.path() / "escaped");
  ASSERT_GT(escaped, 0);
  EXPECT_TRUE(gone_soon(escaped));
}

TEST(RunProcess, WithoutEndingTheTreeAnEscapeThatLetGoOfThePipesIsLeftAlone) {
  TempDir dir;
  const std::string command =
      "setsid sleep 300 > /dev/null 2>&1 < /dev/null & echo $! > '" + (dir.path() / "escaped").string() + "'";
  auto spec = sh(command);
  auto r = run_ok(spec);
  ASSERT_TRUE(r.exit_code);
  const int escaped = read_pid_file(dir.path() / "escaped");
  ASSERT_GT(escaped, 0);
  EXPECT_TRUE(process_alive(escaped));
  EXPECT_EQ(tree_members(-1, "no-such-token"), std::vector<int>{});
  kill(escaped, SIGKILL);
}

TEST(TreeSweep, FindsCarriersOutsideTheGroupAndTheirDescendants) {
  TempDir dir;
  TreeTag tag;
  ChildProcess::Options options;
  // The escaped shell leaves the group; its child scrubs its environment but
  // is still found as a descendant of a carrier.
  options.argv = shell_argv("setsid sh -c 'env -i sleep 300 & echo $! > \"" + (dir.path() / "scrubbed").string() +
                            "\"; wait' & echo $! > '" + (dir.path() / "escaped").string() + "'; wait");
  tag.apply(options.env);
  auto child = ChildProcess::spawn(options);
  ASSERT_TRUE(child.ok()) << child.error().message;
  const int escaped = read_pid_file(dir.path() / "escaped");
  const int scrubbed = read_pid_file(dir.path() / "scrubbed");
  ASSERT_GT(escaped, 0);
  ASSERT_GT(scrubbed, 0);
  auto members = tree_members(-1, tag.token());
  EXPECT_NE(std::find(members.begin(), members.end(), (*child)->pid()), members.end());
  EXPECT_NE(std::find(members.begin(), members.end(), escaped), members.end());
  EXPECT_NE(std::find(members.begin(), members.end(), scrubbed), members.end());
  EXPECT_EQ(std::find(members.begin(), members.end(), static_cast<int>(getpid())), members.end());
  kill_tree(-1, tag.token(), 1000ms);
  EXPECT_TRUE(gone_soon(escaped));
  EXPECT_TRUE(gone_soon(scrubbed));
  EXPECT_TRUE((*child)->wait(vessarin::testing::kWaitLimit));
  EXPECT_TRUE(tree_members(-1, tag.token()).empty());
}

TEST(RunProcess, OutputWrittenJustBeforeExitIsKept) {
  // The background writer writes once the shell is gone (a zombie not yet
  // reaped), while the runner still drains the pipes it holds.
  auto r = run_ok(sh("p=$$; (until { read -r _ _ st _ < /proc/$p/stat; [ \"$st\" = Z ]; }; do sleep 0.01; done; "
                     "echo late) & echo early"));
  EXPECT_EQ(r.stdout_text, "early\nlate\n");
}

TEST(RunProcess, TenMegabytesOfOutput) {
  ProcessSpec spec;
  spec.argv = {"head", "-c", "10485760", "/dev/zero"};
  auto r = run_ok(spec);
  EXPECT_EQ(r.stdout_bytes, 10485760u);
  EXPECT_EQ(r.stdout_text.size(), 10485760u);
  EXPECT_TRUE(r.success());
}

TEST(RunProcess, CaptureCapKeepsCountingBytes) {
  ProcessSpec spec;
  spec.argv = {"head", "-c", "10485760", "/dev/zero"};
  spec.max_capture_bytes = 1000;
  std::uint64_t observed = 0;
  spec.on_stdout = [&](std::string_view s) { observed += s.size(); };
  auto r = run_ok(spec);
  EXPECT_EQ(r.stdout_bytes, 10485760u);
  EXPECT_EQ(r.stdout_text.size(), 1000u);
  EXPECT_EQ(observed, 10485760u);  // observers see everything
}

TEST(RunProcess, CaptureCapNeverSplitsACharacter) {
  auto spec = sh("printf 'aé€'");  // 1 + 2 + 3 bytes
  spec.max_capture_bytes = 4;
  auto r = run_ok(spec);
  EXPECT_EQ(r.stdout_text, "aé");
  EXPECT_EQ(r.stdout_bytes, 6u);
}

TEST(RunProcess, TheCutIsReportedOnlyWhenTheCapWasPassed) {
  auto spec = sh("printf 'abcd'; printf 'xy' >&2");
  spec.max_capture_bytes = 4;
  auto exact = run_ok(spec);
  EXPECT_FALSE(exact.stdout_cut);
  EXPECT_FALSE(exact.stderr_cut);
  spec.max_capture_bytes = 3;
  auto cut = run_ok(spec);
  EXPECT_TRUE(cut.stdout_cut);
  EXPECT_FALSE(cut.stderr_cut);
  EXPECT_EQ(cut.stdout_text, "abc");
}

TEST(RunProcess, RawStandardOutputKeepsTheChildsBytes) {
  auto spec = sh("printf 'ok\\377\\376end'; printf '\\377' >&2");
  spec.raw_stdout = true;
  auto r = run_ok(spec);
  EXPECT_EQ(r.stdout_text, "ok\xff\xfe" "end");
  EXPECT_EQ(r.stderr_text, "\xEF\xBF\xBD") << "standard error is still decoded";
  spec.max_capture_bytes = 3;
  auto cut = run_ok(spec);
  EXPECT_EQ(cut.stdout_text, "ok\xff");
  EXPECT_TRUE(cut.stdout_cut);
}

TEST(RunProcess, InvalidUtf8IsDecodedLossily) {
  auto r = run_ok(sh("printf 'ok\\377\\376end'"));
  EXPECT_EQ(r.stdout_text, "ok\xEF\xBF\xBD\xEF\xBF\xBD" "end");
  EXPECT_EQ(r.stdout_bytes, 7u);
}

// A child that writes `parts` one at a time, each once the runner has handed
// the observer the text before it: every part arrives in a read of its own.
ProcessSpec written_in_parts(const TempDir& dir, const std::vector<std::string>& parts,
                             std::vector<std::string>& chunks) {
  std::string script;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) script += "until [ -e '" + (dir.path() / std::to_string(i)).string() + "' ]; do sleep 0.01; done; ";
    script += "printf '" + parts[i] + "'; ";
  }
  auto spec = sh(script);
  spec.on_stdout = [&chunks, folder = dir.path()](std::string_view s) {
    chunks.emplace_back(s);
    std::ofstream(folder / std::to_string(chunks.size())) << "";
  };
  return spec;
}

TEST(RunProcess, CharacterSplitAcrossWritesIsJoined) {
  TempDir dir;
  std::vector<std::string> chunks;
  // "é" and "€" each begin in one write and end in the next.
  auto r = run_ok(written_in_parts(dir, {"a\\303", "\\251 \\342\\202", "\\254"}, chunks));
  EXPECT_EQ(r.stdout_text, "aé €");
  EXPECT_EQ(chunks, (std::vector<std::string>{"a", "é ", "€"}));
}

TEST(RunProcess, DanglingPartialCharacterAtEndBecomesReplacement) {
  auto r = run_ok(sh("printf 'x\\342\\202'"));
  EXPECT_EQ(r.stdout_text, "x\xEF\xBF\xBD");
}

TEST(RunProcess, CancelFlagStopsTheTree) {
  TempDir dir;
  auto spec = sh("sleep 300 & echo $! > '" + (dir.path() / "bg").string() + "'; wait");
  // Without the cancel the run would last until this limit and count as timed out.
  spec.timeout = 120s;
  // Cancelled once the tree is complete (the background pid is written).
  std::thread canceller([flag = spec.cancel, file = dir.path() / "bg"] {
    read_pid_file(file);
    flag.cancel();
  });
  auto r = run_ok(spec);
  canceller.join();
  EXPECT_TRUE(r.cancelled);
  EXPECT_FALSE(r.timed_out);
  EXPECT_FALSE(r.success());
  int bg = read_pid_file(dir.path() / "bg");
  ASSERT_GT(bg, 0);
  EXPECT_FALSE(process_alive(bg));
}

TEST(RunProcess, AlreadyCancelledFlagStartsNothing) {
  TempDir dir;
  auto marker = dir.path() / "ran";
  auto spec = sh("touch '" + marker.string() + "'");
  spec.cancel.cancel();
  auto r = run_ok(spec);
  EXPECT_TRUE(r.cancelled);
  EXPECT_FALSE(r.exit_code);
  // run_process waits for any child it starts, so one started despite the
  // flag would have left the marker by now.
  EXPECT_FALSE(stdfs::exists(marker));
}

TEST(RunProcess, ObserversReceiveTextIncrementally) {
  TempDir dir;
  std::vector<std::string> chunks;
  // The second line is written only once the observer has the first.
  auto r = run_ok(written_in_parts(dir, {"first\\n", "second\\n"}, chunks));
  EXPECT_EQ(r.stdout_text, "first\nsecond\n");
  EXPECT_EQ(chunks, (std::vector<std::string>{"first\n", "second\n"}));
}

TEST(RunProcess, ChildrenCarryTheTreeVariable) {
  auto r = run_ok(sh("printf %s \"$VESSARIN_PROCESS_TREE\""));
  EXPECT_FALSE(r.stdout_text.empty());
}

TEST(ProcessAlive, SelfZombieAndReaped) {
  EXPECT_TRUE(process_alive(getpid()));
  EXPECT_FALSE(process_alive(0));
  EXPECT_FALSE(process_alive(-1));

  pid_t child = fork();
  if (child == 0) _exit(0);
  ASSERT_GT(child, 0);
  // Not reaped yet: a zombie, which does not count as alive.
  siginfo_t info{};
  ASSERT_EQ(waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);
  EXPECT_FALSE(process_alive(child));
  int status;
  waitpid(child, &status, 0);
  EXPECT_FALSE(process_alive(child));
}

TEST(KillProcessGroup, KillsEveryMember) {
  ChildProcess::Options options;
  options.argv = shell_argv("sleep 300 & sleep 300 & wait");
  auto child = ChildProcess::spawn(options);
  ASSERT_TRUE(child.ok()) << child.error().message;
  int pgid = (*child)->pid();
  EXPECT_TRUE(vessarin::testing::wait_until([&] { return live_group_members(pgid).size() >= 3; }));
  EXPECT_EQ(live_group_members(pgid).size(), 3u);
  kill_process_group(pgid, 1000ms);
  EXPECT_TRUE(live_group_members(pgid).empty());
  EXPECT_TRUE((*child)->wait(vessarin::testing::kWaitLimit));
  EXPECT_TRUE((*child)->exit_signal());
}

TEST(KillProcessGroup, RefusesTheWildcardGroups) {
  // -1 and 0 would signal everyone we may signal, or our own group; 1 is
  // init's. Signal 0 only asks whether a signal would be delivered, so the
  // decision shows without harm: nothing is found and nothing is signalled.
  for (int pgid : {-1, 0, 1}) {
    SCOPED_TRACE(pgid);
    EXPECT_TRUE(tree_members(pgid, "").empty());
    EXPECT_FALSE(signal_tree(pgid, "", 0));
    kill_process_group(pgid, 0ms);
  }
  // A real group, by contrast, is found and reached.
  ChildProcess::Options options;
  options.argv = shell_argv("sleep 300");
  auto child = ChildProcess::spawn(options);
  ASSERT_TRUE(child.ok()) << child.error().message;
  const int pgid = (*child)->pid();
  EXPECT_TRUE(signal_tree(pgid, "", 0));
  kill_process_group(pgid, 1000ms);
  EXPECT_TRUE((*child)->wait(vessarin::testing::kWaitLimit));
}

TEST(SpawnDetached, OutlivesAndReportsGrandchildPid) {
  TempDir dir;
  auto file = dir.path() / "pid";
  auto r = spawn_detached(shell_argv("echo $$ > '" + file.string() + "'; exec sleep 300"), dir.path());
  ASSERT_TRUE(r.ok()) << r.error().message;
  int pid = *r;
  EXPECT_EQ(read_pid_file(file), pid);
  EXPECT_TRUE(process_alive(pid));
  // Not our child, not in our session.
  EXPECT_NE(getsid(pid), getsid(0));
  EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1);
  kill(pid, SIGKILL);
  EXPECT_TRUE(gone_soon(pid));
}

TEST(SpawnDetached, ReportsStartFailures) {
  auto missing = spawn_detached({"/nonexistent/vessarin-no-such-program"});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind, ErrorKind::NotFound);

  TempDir dir;
  auto bad_cwd = spawn_detached({"true"}, dir.path() / "gone");
  ASSERT_FALSE(bad_cwd.ok());
  EXPECT_EQ(bad_cwd.error().kind, ErrorKind::NotFound);
  EXPECT_NE(bad_cwd.error().message.find("gone"), std::string::npos);
}

TEST(ChildProcessTest, EchoesThroughStdin) {
  ChildProcess::Options options;
  options.argv = {"cat"};
  auto child = ChildProcess::spawn(options);
  ASSERT_TRUE(child.ok()) << child.error().message;
  auto& c = **child;
  EXPECT_GT(c.pid(), 0);
  EXPECT_TRUE(c.running());
  ASSERT_TRUE(c.write_stdin("hello\n").ok());
  std::string got;
  vessarin::testing::wait_until([&] {
    got += c.read_stdout();
    return got.size() >= 6;
  });
  EXPECT_EQ(got, "hello\n");
  c.close_stdin();
  EXPECT_TRUE(c.wait(vessarin::testing::kWaitLimit));
  EXPECT_FALSE(c.running());
  ASSERT_TRUE(c.exit_code());
  EXPECT_EQ(*c.exit_code(), 0);
  EXPECT_FALSE(c.write_stdin("more").ok());
}

TEST(ChildProcessTest, ObserversAndExitCallback) {
  std::mutex mu;
  std::string out, err;
  std::optional<int> code;
  std::atomic<bool> exited{false};
  ChildProcess::Options options;
  options.argv = shell_argv("echo to-out; echo to-err >&2; exit 7");
  options.pipe_stdin = false;
  options.on_stdout = [&](std::string_view s) {
    std::lock_guard lock(mu);
    out += s;
  };
  options.on_stderr = [&](std::string_view s) {
    std::lock_guard lock(mu);
    err += s;
  };
  options.ends.on_exit = [&](std::optional<int> c, std::optional<int>) {
    std::lock_guard lock(mu);
    code = c;
    exited = true;
  };
  auto child = ChildProcess::spawn(options);
  ASSERT_TRUE(child.ok());
  EXPECT_TRUE((*child)->wait(vessarin::testing::kWaitLimit));
  EXPECT_TRUE(vessarin::testing::wait_until([&] { return exited.load(); }));
  std::lock_guard lock(mu);
  EXPECT_EQ(out, "to-out\n");  // all output is delivered before the exit is reported
  EXPECT_EQ(err, "to-err\n");
  ASSERT_TRUE(code);
  EXPECT_EQ(*code, 7);
  EXPECT_EQ((*child)->exit_code(), 7);
}

TEST(ChildProcessTest, WaitTimesOutWhileRunning) {
  ChildProcess::Options options;
  options.argv = {"sleep", "300"};
  auto child = ChildProcess::spawn(options);
  ASSERT_TRUE(child.ok());
  EXPECT_FALSE((*child)->wait(100ms));
  EXPECT_TRUE((*child)->running());
}

TEST(ChildProcessTest, DestructionKillsTheTree) {
  TempDir dir;
  int leader = 0, bg = 0;
  {
    ChildProcess::Options options;
    options.argv = shell_argv("echo $$ > '" + (dir.path() / "leader").string() + "'; trap '' TERM; "
                              "setsid sleep 300 & echo $! > '" + (dir.path() / "bg").string() + "'; wait");
    options.kill_grace = 300ms;
    auto child = ChildProcess::spawn(options);
    ASSERT_TRUE(child.ok());
    leader = read_pid_file(dir.path() / "leader");
    bg = read_pid_file(dir.path() / "bg");
    ASSERT_GT(leader, 0);
    ASSERT_GT(bg, 0);
    EXPECT_TRUE(process_alive(bg));
  }
  EXPECT_FALSE(process_alive(leader));
  EXPECT_FALSE(process_alive(bg));
  EXPECT_TRUE(live_group_members(leader).empty());
}

TEST(ChildProcessTest, KillTreeReportsTheSignal) {
  ChildProcess::Options options;
  options.argv = {"sleep", "300"};
  options.kill_grace = 1000ms;
  auto child = ChildProcess::spawn(options);
  ASSERT_TRUE(child.ok());
  (*child)->kill_tree();
  EXPECT_TRUE((*child)->wait(vessarin::testing::kWaitLimit));
  EXPECT_EQ((*child)->exit_signal(), SIGTERM);
  EXPECT_FALSE((*child)->exit_code());
}

TEST(ChildProcessTest, ExitedChildWithGrandchildHoldingPipesIsReaped) {
  ChildProcess::Options options;
  options.argv = shell_argv("sleep 300 & echo bye");
  options.pipe_stdin = false;
  auto child = ChildProcess::spawn(options);
  ASSERT_TRUE(child.ok());
  EXPECT_TRUE((*child)->wait(vessarin::testing::kWaitLimit));
  EXPECT_EQ((*child)->exit_code(), 0);
  EXPECT_EQ((*child)->read_stdout(), "bye\n");
}

TEST(ChildProcessTest, MissingWorkingFolderFailsTheSpawn) {
  TempDir dir;
  ChildProcess::Options options;
  options.argv = {"true"};
  options.cwd = dir.path() / "missing";
  auto child = ChildProcess::spawn(options);
  ASSERT_FALSE(child.ok());
  EXPECT_EQ(child.error().kind, ErrorKind::NotFound);
  EXPECT_NE(child.error().message.find("missing"), std::string::npos);
}

TEST(ChildProcessTest, MergedStderr) {
  ChildProcess::Options options;
  options.argv = shell_argv("echo a; echo b >&2; echo c");
  options.merge_stderr = true;
  options.pipe_stdin = false;
  auto child = ChildProcess::spawn(options);
  ASSERT_TRUE(child.ok());
  EXPECT_TRUE((*child)->wait(vessarin::testing::kWaitLimit));
  EXPECT_EQ((*child)->read_stdout(), "a\nb\nc\n");
  EXPECT_EQ((*child)->read_stderr(), "");
}

// A child's owner may drop it from one of its callbacks (a server that
// stops on a line it reads): the destructor then runs on the child's own I/O
// thread, which cannot join itself. The child still ends, and what it owned is
// freed once the thread is done (the sanitizer builds check both).
TEST(ChildProcess, DestroyedFromItsOwnCallbackStillEndsTheChild) {
  std::mutex mu;
  std::condition_variable cv;
  std::unique_ptr<ChildProcess> holder;
  bool destroyed = false;
  ChildProcess::Options options;
  options.argv = shell_argv("echo ready; exec sleep 300");
  options.on_stdout = [&](std::string_view) {
    std::unique_ptr<ChildProcess> self;
    {
      std::lock_guard lock(mu);
      self = std::move(holder);
    }
    self.reset();
    // Notified under the lock: the test may return (and its variable go)
    // as soon as it sees the flag.
    std::lock_guard lock(mu);
    destroyed = true;
    cv.notify_all();
  };
  int pid = -1;
  {
    // Held until `holder` is set, so the callback finds it.
    std::lock_guard lock(mu);
    auto child = ChildProcess::spawn(options);
    ASSERT_TRUE(child.ok()) << child.error().message;
    pid = (*child)->pid();
    holder = std::move(*child);
  }
  {
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::minutes(1), [&] { return destroyed; }));
  }
  EXPECT_TRUE(gone_soon(pid));
}

}  // namespace
}  // namespace vessarin::platform
