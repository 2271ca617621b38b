/*
 * Runs real shell commands in temporary folders and checks the reported outcome, the captured
 * output and whether the processes they started are gone. Most tests go through the small run
 * helper; the sandbox and process-tree tests also call the runner's functions directly. Commands
 * that start background processes write the process ids to a file in the folder, which the test
 * reads after the run and polls until those processes have ended. Tests of the stop flag raise it
 * from a second thread once that file holds an id.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "shell/output_window.hpp"
#include "platform/process_tree.hpp"
#include "shell/shell_runner.hpp"
#include "shell/shell_test_support.hpp"
#include "support/wait.hpp"

namespace vessarin::shell {
namespace {

using testing::read_text;
using testing::ScopedEnv;
using testing::TempDir;
using Ms = std::chrono::milliseconds;

// Reading stops at the first token that is not a number. Empty text gives an empty list, which the
// stopper threads take as a sign that the process has not started yet.
std::vector<int> read_pids(const std::filesystem::path& file) {
  std::vector<int> pids;
  std::istringstream in(read_text(file));
  int pid = 0;
  while (in >> pid) pids.push_back(pid);
  return pids;
}

// A killed process may linger a moment as a zombie of a reaper we do not own;
// process_alive counts zombies as gone. SIGKILL is delivered asynchronously,
// so a busy machine may need a moment before the process is seen to die.
void expect_all_gone(const std::vector<int>& pids) {
  // An empty list makes no check at all; tests that depend on the number of processes assert it
  // before they come here.
  for (int pid : pids) {
    EXPECT_TRUE(::vessarin::testing::wait_until([&] { return !platform::process_alive(pid); }))
        << "process " << pid << " survived";
  }
}

// Runs without a sandbox and with an empty wrapper. Without a stop flag, only the command's own
// end or the time limit finishes the run.
Result<ShellRunOutput> run(const TempDir& dir, const std::string& command, std::uint64_t limit_ms = 20000,
                           const std::optional<CancelFlag>& stop = std::nullopt) {
  return run_shell_command(dir.path(), command, limit_ms, SandboxMode::Off, {}, stop);
}

// Appends whole units until the size is reached, then cuts the excess, which the extra reserve
// leaves room for. With a 37-byte unit and 100000 bytes, 2703 copies make 100011 and the last 11
// bytes are cut. The unit must not be empty, or the loop would not end.
std::string repeated(std::string_view unit, std::size_t bytes) {
  std::string s;
  s.reserve(bytes + unit.size());
  while (s.size() < bytes) s += unit;
  s.resize(bytes);
  return s;
}

TEST(ShellRunner, EchoHi) {
  TempDir dir;
  auto out = run(dir, "echo hi");
  // A fatal assertion, because the lines below read the value, which exists only when the run
  // succeeded.
  ASSERT_TRUE(out.ok()) << out.error().message;
  EXPECT_TRUE(out->exited);
  EXPECT_EQ(out->exit_code, 0);
  EXPECT_EQ(out->stdout_text, "hi\n");
  EXPECT_EQ(out->stderr_text, "");
  EXPECT_FALSE(out->killed);
  EXPECT_FALSE(out->stopped);
}

TEST(ShellRunner, RunsInTheWorkingFolderWithExitCodeAndStderr) {
  TempDir dir;
  auto out = run(dir, "pwd; echo oops >&2; exit 3");
  ASSERT_TRUE(out.ok());
  EXPECT_TRUE(out->exited);
  EXPECT_EQ(out->exit_code, 3);
  // The temporary path may contain symbolic links, so it is resolved before it is compared with
  // what `pwd` prints.
  EXPECT_EQ(out->stdout_text, std::filesystem::canonical(dir.path()).string() + "\n");
  EXPECT_EQ(out->stderr_text, "oops\n");
}

// Killing the shell's process group would reach only the first of the three sleeps, since setsid
// moves the other two into sessions of their own. The shell prints `ready` only after all three
// ids are in the file, so that text also proves they had started before the limit struck.
TEST(ShellRunner, TimeLimitKillsTheWholeTreeIncludingNewSessions) {
  TempDir dir;
  const auto pids = dir.path() / "pids";
  // A plain background child, a setsid child, and a double-forked daemon in
  // its own session whose parent has already exited.
  const std::string command =
      "sleep 60 & echo $! >> pids; "
      "setsid sleep 60 & echo $! >> pids; "
      "(setsid bash -c 'sleep 60 & echo $! >> pids' &); "
      "while [ $(wc -l < pids) -lt 3 ]; do sleep 0.01; done; echo ready; sleep 60";
  auto out = run(dir, command, 1500);
  ASSERT_TRUE(out.ok()) << out.error().message;
  // The pair of flags tells the two forced ends apart: killed alone means the time limit, killed
  // together with stopped means the stop flag. In both cases exited stays false.
  EXPECT_TRUE(out->killed);
  EXPECT_FALSE(out->stopped);
  EXPECT_FALSE(out->exited);
  EXPECT_EQ(out->stdout_text, "ready\n");
  const auto started = read_pids(pids);
  ASSERT_EQ(started.size(), 3u);
  expect_all_gone(started);
}

TEST(ShellRunner, StopFlagEndsTheRunPromptly) {
  TempDir dir;
  // The thread cancels its own copy of the flag while the run was handed another, so copies of a
  // CancelFlag must share one state.
  CancelFlag stop;
  // Stops once the shell has started its grandchild; only the stop can end
  // an hour's sleep within the test.
  std::thread stopper([stop, pid_file = dir.path() / "pid"] {
    ::vessarin::testing::wait_until([&] { return !read_pids(pid_file).empty(); });
    stop.cancel();
  });
  auto out = run(dir, "setsid sleep 3600 & echo $! > pid; sleep 3600", 3'600'000, stop);
  // The join comes before the assertions because a failed ASSERT returns from the test, and
  // destroying a thread that is still joinable terminates the program.
  stopper.join();
  ASSERT_TRUE(out.ok());
  EXPECT_TRUE(out->killed);
  EXPECT_TRUE(out->stopped);
  EXPECT_FALSE(out->exited);
  expect_all_gone(read_pids(dir.path() / "pid"));
}

TEST(ShellRunner, StopFlagRaisedBeforeTheRunRunsNothing) {
  TempDir dir;
  CancelFlag stop;
  stop.cancel();
  auto out = run(dir, "touch ran", 60000, stop);
  // A run cancelled in advance is still a successful result, not an error. The missing file `ran`
  // is the proof that the command never started.
  ASSERT_TRUE(out.ok());
  EXPECT_TRUE(out->killed);
  EXPECT_TRUE(out->stopped);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "ran"));
}

// Each stream has its own budget. Standard output keeps 50000 bytes from each end, so 150000 loses
// 50000 and exactly 100000 stays uncut; standard error keeps 25000 from each end, so 60000 loses
// 10000.
TEST(ShellRunner, OutputBeyondTheBudgetKeepsHeadAndTail) {
  TempDir dir;
  const std::string unit = "0123456789abcdefghijklmnopqrstuvwxyz\n";
  testing::write_text(dir.path() / "big", repeated(unit, 150000));
  testing::write_text(dir.path() / "exact", repeated(unit, 100000));
  testing::write_text(dir.path() / "err", repeated(unit, 60000));

  auto big = run(dir, "cat big");
  ASSERT_TRUE(big.ok());
  const std::string data = repeated(unit, 150000);
  EXPECT_EQ(big->stdout_text, data.substr(0, 50000) +
                                  "\n[\u2026 truncated 50000 byte(s); showing first 50000 and last 50000 \u2026]\n" +
                                  data.substr(100000));

  auto exact = run(dir, "cat exact");
  ASSERT_TRUE(exact.ok());
  EXPECT_EQ(exact->stdout_text, repeated(unit, 100000));

  auto err = run(dir, "cat err >&2");
  ASSERT_TRUE(err.ok());
  const std::string err_data = repeated(unit, 60000);
  EXPECT_EQ(err->stderr_text, err_data.substr(0, 25000) +
                                  "\n[\u2026 truncated 10000 byte(s); showing first 25000 and last 25000 \u2026]\n" +
                                  err_data.substr(35000));
}

TEST(ShellRunner, HugeOutputStaysWithinTheWindow) {
  TempDir dir;
  auto out = run(dir, "head -c 50000000 /dev/zero | tr '\\0' x; echo; echo end");
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(out->exit_code, 0);
  // The stream is 50000000 bytes of `x`, one newline and the four bytes of `end` with its newline,
  // 50000005 in all; less the 100000 kept, 49900005 are omitted.
  EXPECT_NE(out->stdout_text.find("[\u2026 truncated 49900005 byte(s); showing first 50000 and last 50000 \u2026]"),
            std::string::npos);
  EXPECT_TRUE(out->stdout_text.ends_with("x\nend\n"));
  // Leaves about 200 bytes for the truncation line on top of the 100000 kept.
  EXPECT_LT(out->stdout_text.size(), 100200u);
}

TEST(ShellRunner, MissingWorkingFolderFailsToSpawn) {
  TempDir dir;
  auto out = run_shell_command(dir.path() / "nope", "echo hi", 10000, SandboxMode::Off, {});
  ASSERT_FALSE(out.ok());
  EXPECT_TRUE(out.error().message.starts_with("Failed to spawn: ")) << out.error().message;
  EXPECT_NE(out.error().message.find("nope"), std::string::npos) << out.error().message;
  // Searching from position 1 skips the prefix itself, so the check fails if the error were
  // wrapped in the same prefix twice.
  EXPECT_EQ(out.error().message.find("Failed to spawn", 1), std::string::npos) << out.error().message;
}

// The three bad bytes are different cases: a byte that is never valid, a lead byte cut off by the
// end of the stream, and a continuation byte with no lead. The expected literal is split before
// `b` because that letter is a hex digit and would extend the escape.
TEST(ShellRunner, NonUtf8OutputIsReplaced) {
  TempDir dir;
  auto out = run(dir, "printf 'a\\377b\\303'; printf '\\200z' >&2");
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(out->stdout_text, "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
  EXPECT_EQ(out->stderr_text, "\xEF\xBF\xBDz");
}

// The background sleep inherits the shell's standard output, so the write end of the pipe stays
// open. A reader that waited for end of file would wait the full hour.
TEST(ShellRunner, ChildKeepingThePipeOpenIsEndedAndOutputKept) {
  TempDir dir;
  // The grandchild outlives the test's time-out: the run returns only if the
  // shell's own exit ends the read.
  auto out = run(dir, "(setsid sleep 3600 & echo $! > pid); echo done");
  ASSERT_TRUE(out.ok());
  EXPECT_TRUE(out->exited);
  EXPECT_EQ(out->exit_code, 0);
  // Ending leftover processes after the shell's own exit does not count as a kill, so the result
  // still reads as a normal exit.
  EXPECT_FALSE(out->killed);
  EXPECT_EQ(out->stdout_text, "done\n");
  expect_all_gone(read_pids(dir.path() / "pid"));
}

// Here no background process writes to the captured streams, so nothing but the clean-up can
// reveal them. One has left the session and the other ignores the hangup signal, so neither would
// end just because the shell did.
TEST(ShellRunner, BackgroundProcessesDoNotOutliveTheRun) {
  TempDir dir;
  auto out = run(dir, "setsid sleep 60 > /dev/null 2>&1 < /dev/null & echo $! > pid; "
                      "nohup sleep 60 > /dev/null 2>&1 & echo $! >> pid");
  ASSERT_TRUE(out.ok());
  EXPECT_TRUE(out->exited);
  const auto pids = read_pids(dir.path() / "pid");
  ASSERT_EQ(pids.size(), 2u);
  expect_all_gone(pids);
}

// The shell sends the signal to itself, and its default action is to terminate, so `after` is
// never printed. With both exited and killed false, the signal field is the only account of how
// the run ended.
TEST(ShellRunner, DeathBySignalHasNoExitCode) {
  TempDir dir;
  auto out = run(dir, "echo before; kill -USR1 $$; echo after");
  ASSERT_TRUE(out.ok());
  EXPECT_FALSE(out->exited);
  EXPECT_FALSE(out->killed);
  ASSERT_TRUE(out->signal.has_value());
  EXPECT_EQ(*out->signal, SIGUSR1);
  EXPECT_EQ(out->stdout_text, "before\n");
}

// The `:-none` form prints `none` for a variable that is unset or empty. The plain variable shows
// that the rest of the environment is still inherited, so the filter works by name.
TEST(ShellRunner, SecretsAreNotPassedOn) {
  TempDir dir;
  ScopedEnv key("OPENAI_API_KEY", "sk-test-secret");
  ScopedEnv token("VESSARIN_PROBE_TOKEN", "tok");
  ScopedEnv aws("AWS_SECRET_ACCESS_KEY", "aws");
  ScopedEnv plain("VESSARIN_PROBE_PLAIN", "visible");
  auto out = run(dir, "echo \"${OPENAI_API_KEY:-none} ${VESSARIN_PROBE_TOKEN:-none} ${AWS_SECRET_ACCESS_KEY:-none} "
                      "$VESSARIN_PROBE_PLAIN\"");
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(out->stdout_text, "none none none visible\n");
}

// `cat` must meet end of file at once; with an input that stayed open it would block until the
// time limit.
TEST(ShellRunner, StandardInputIsEmpty) {
  TempDir dir;
  auto out = run(dir, "cat; echo eof");
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(out->stdout_text, "eof\n");
}

// An empty wrapper in Os mode is an error, never a fallback to running on the host. The absent
// file confirms this independently of the message.
TEST(ShellRunner, OsModeFailsClosedWithoutASandbox) {
  TempDir dir;
  auto out = run_shell_command(dir.path(), "touch ran", 10000, SandboxMode::Os, SandboxWrapper{});
  ASSERT_FALSE(out.ok());
  EXPECT_TRUE(out.error().message.starts_with("OS sandbox unavailable \u2014 ")) << out.error().message;
  EXPECT_NE(out.error().message.find("Fail-closed: the command was NOT run unsandboxed."), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "ran"));
}

TEST(ShellRunner, OsModeRunsThroughTheGivenWrapper) {
  TempDir dir;
  const SandboxWrapper contain = [](const LaunchPlan& host) -> Result<LaunchPlan> {
    LaunchPlan contained = host;
    // Putting `env` in front of the argument list sets the variable for the shell that follows it,
    // so the command can print whether it went through the wrapper.
    contained.argv.insert(contained.argv.begin(), {"env", "CONTAINED=yes"});
    return contained;
  };
  auto out = run_shell_command(dir.path(), "echo $CONTAINED", 10000, SandboxMode::Os, contain);
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(out->stdout_text, "yes\n");
  // Off and advisory never ask the wrapper.
  auto host = run_shell_command(dir.path(), "echo ${CONTAINED:-host}", 10000, SandboxMode::Advisory, contain);
  ASSERT_TRUE(host.ok());
  EXPECT_EQ(host->stdout_text, "host\n");

  const SandboxWrapper broken = [](const LaunchPlan&) -> Result<LaunchPlan> {
    return Error(sandbox_unavailable_error("bubblewrap", "not installed"));
  };
  // A wrapper that fails ends the call, and the caller gets the wrapper's own message.
  auto refused = run_shell_command(dir.path(), "echo hi", 10000, SandboxMode::Os, broken);
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(refused.error().message.starts_with("OS sandbox unavailable \u2014 bubblewrap: not installed."));
}

TEST(ProcessTree, TaggedTreeIsFoundAndKilled) {
  TempDir dir;
  platform::TreeTag tag;
  platform::EnvChanges env;
  tag.apply(env);
  LaunchPlan plan;
  // The shell exits after 0.2 seconds while the detached sleep has nearly a minute left, so only
  // the runner's clean-up can explain its end.
  plan.argv = platform::shell_argv("setsid sleep 60 > /dev/null 2>&1 & echo $! > pid; sleep 0.2");
  plan.cwd = dir.path();
  // run_launch_plan adds its own tag; ours rides along in the environment.
  plan.env = env;
  auto out = run_launch_plan(plan, 10000, std::nullopt);
  ASSERT_TRUE(out.ok());
  expect_all_gone(read_pids(dir.path() / "pid"));
  EXPECT_TRUE(platform::tree_members(-1, tag.token()).empty());
}

TEST(ProcessTree, ASetsidGrandchildOfAShellCommandIsKilled) {
  TempDir dir;
  // Once on its normal exit, once on the time limit, once on a stop.
  struct Case {
    const char* name;
    const char* tail;
    std::uint64_t limit_ms;
    bool stop;
  };
  for (const Case& c : {Case{"exit", "echo done", 20000, false}, Case{"time limit", "sleep 60", 5000, false},
                        Case{"stop", "sleep 60", 20000, true}}) {
    SCOPED_TRACE(c.name);
    // A leftover file from the previous round would let the stopper thread cancel before this
    // round's shell had started its grandchild.
    std::filesystem::remove(dir.path() / "pid");
    const std::string command =
        std::string("setsid sleep 60 > /dev/null 2>&1 < /dev/null & echo $! > pid; ") + c.tail;
    // Stays empty in the first two rounds, so those runs get no flag and can end only by
    // themselves or at the limit.
    std::optional<CancelFlag> stop;
    std::thread stopper;
    if (c.stop) {
      stop.emplace();
      // Stops once the shell has started its grandchild, however slowly it starts.
      stopper = std::thread([flag = *stop, pid_file = dir.path() / "pid"]() mutable {
        ::vessarin::testing::wait_until([&] { return !read_pids(pid_file).empty(); });
        flag.cancel();
      });
    }
    auto out = run(dir, command, c.limit_ms, stop);
    // Only the stop round starts a thread, and joining one that was never started would throw. The
    // join again has to precede the assertions.
    if (stopper.joinable()) stopper.join();
    ASSERT_TRUE(out.ok()) << out.error().message;
    const auto pids = read_pids(dir.path() / "pid");
    ASSERT_EQ(pids.size(), 1u);
    expect_all_gone(pids);
  }
}

// The search passes over the folder `a/tool`, which has the right name but is not a regular file,
// and over the empty entry between the two colons, then finds the file in `b`.
TEST(FindOnPath, FindsRegularFilesOnly) {
  TempDir dir;
  std::filesystem::create_directories(dir.path() / "a" / "tool");  // a folder named like the program
  testing::write_text(dir.path() / "b" / "tool", "#!/bin/sh\n");
  ScopedEnv path("PATH", ((dir.path() / "a").string() + "::" + (dir.path() / "b").string()).c_str());
  EXPECT_EQ(find_on_path("tool"), dir.path() / "b" / "tool");
  EXPECT_EQ(find_on_path("missing"), std::nullopt);
}

// The match ignores case, as `xai_api_key` shows, and is not a plain search for a word: `GH_TOKEN`
// is removed but a bare `TOKEN` is kept, and the AWS key id is kept while the secret key is
// removed.
TEST(SecretVariables, NamesThatAreRemoved) {
  for (const char* name : {"OPENAI_API_KEY", "ANTHROPIC_API_KEY", "GH_TOKEN", "GITHUB_TOKEN", "AWS_SECRET_ACCESS_KEY",
                           "AZURE_CLIENT_SECRET", "PGPASSWORD", "NPM_TOKEN", "xai_api_key"}) {
    EXPECT_TRUE(is_secret_variable_name(name)) << name;
  }
  for (const char* name : {"PATH", "HOME", "SSH_AUTH_SOCK", "TOKEN", "CARGO_TARGET_DIR", "AWS_ACCESS_KEY_ID"}) {
    EXPECT_FALSE(is_secret_variable_name(name)) << name;
  }
}

}  // namespace
}  // namespace vessarin::shell
