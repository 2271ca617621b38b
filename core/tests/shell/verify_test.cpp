/*
 * Builds run results by hand and checks how verify_result_from_run turns them into a status and
 * how format_verify_report lays them out. No process is started, so outcomes such as death by a
 * signal can be tested exactly. The first test covers the mapping, the others the report for
 * passing and failing runs.
 */
#include <gtest/gtest.h>

#include <string>

#include "shell/verify.hpp"

namespace vessarin::shell {
namespace {

// Sets only what a normal exit fills in. The killed, stopped and signal fields keep their
// defaults, which the mapping must read as a run that ended by itself.
ShellRunOutput exited_with(int code, std::string out = "", std::string err = "") {
  ShellRunOutput o;
  o.exited = true;
  o.exit_code = code;
  o.stdout_text = std::move(out);
  o.stderr_text = std::move(err);
  return o;
}

// The run is a Result so that a row can also hold a start error. `cancelled` is the caller's
// separate argument and does not depend on the run's own stopped flag.
struct StatusCase {
  const char* name;
  Result<ShellRunOutput> run;
  bool cancelled;
  std::string status;
  bool passed;
  std::optional<int> exit_code;
};

TEST(VerifyStatus, MapsRunOutcomesInOrder) {
  ShellRunOutput timed_out;
  timed_out.killed = true;
  // Copied from the timed-out run, so killed is set as well. The row therefore shows that a stop
  // takes precedence over the time limit in the status.
  ShellRunOutput stopped = timed_out;
  stopped.stopped = true;
  ShellRunOutput by_signal;
  by_signal.signal = 11;

  // The second row shows that a cancellation overrides even exit code 0: the result does not pass
  // and carries no exit code. The signal row has neither exited nor killed set and ends up as
  // unknown.
  const StatusCase cases[] = {
      {"spawn failure", Error("Failed to spawn: no such folder"), false, "[command failed before exit]", false, {}},
      {"cancelled after exit 0", exited_with(0), true, "[killed: verification cancelled]", false, {}},
      {"stopped by the flag", stopped, false, "[killed: verification cancelled]", false, {}},
      {"time limit", timed_out, false, "[killed after 600000ms]", false, {}},
      {"exit 0", exited_with(0), false, "[exit 0]", true, 0},
      {"exit 3", exited_with(3), false, "[exit 3]", false, 3},
      {"signal", by_signal, false, "[exit unknown]", false, {}},
  };
  for (const auto& c : cases) {
    const auto result = verify_result_from_run(c.run, 600000, c.cancelled);
    EXPECT_EQ(result.status, c.status) << c.name;
    EXPECT_EQ(result.passed, c.passed) << c.name;
    EXPECT_EQ(result.exit_code, c.exit_code) << c.name;
    // Only a start error counts as not started; a run that was killed or cancelled did start.
    EXPECT_EQ(result.started, c.run.ok()) << c.name;
  }
  const auto failed = verify_result_from_run(Error("Failed to spawn: no such folder"), 1, false);
  EXPECT_EQ(failed.stderr_text, "Failed to spawn: no such folder");
  EXPECT_EQ(failed.stdout_text, "");
}

// Streams without output get no heading, so only the command, the verdict and the status remain.
TEST(VerifyReport, SilentPassIsThreeLines) {
  const auto result = verify_result_from_run(exited_with(0), 600000, false);
  EXPECT_EQ(format_verify_report("make check", result), "$ make check\nPASS\n[exit 0]");
}

TEST(VerifyReport, PassKeepsTheLastTwelveLines) {
  std::string out;
  for (int i = 1; i <= 30; ++i) out += "line " + std::to_string(i) + "\n";
  const auto result = verify_result_from_run(exited_with(0, out), 600000, false);
  std::string expected = "$ t\nPASS\n";
  // The stream's own final newline and the joining newline leave an empty line.
  for (int i = 21; i <= 30; ++i) expected += "line " + std::to_string(i) + "\n";
  expected += "\n[exit 0]";
  EXPECT_EQ(format_verify_report("t", result), expected);
}

// Standard output has no errors and is short, so condensing leaves it as it is. In standard error
// the summary line closes the block, so only the joining newline adds a blank line before the
// status.
TEST(VerifyReport, FailureCondensesEachStreamAndKeepsEverything) {
  std::string err = "error: first\n  detail\nerror: could not compile `x`\n";
  const auto result = verify_result_from_run(exited_with(3, "building\n", err), 600000, false);
  EXPECT_EQ(format_verify_report("cargo build", result),
            "$ cargo build\nFAIL\nstdout:\nbuilding\n\nstderr:\nerror: first\n  detail\n"
            "error: could not compile `x`\n\n[exit 3]");
}

}  // namespace
}  // namespace vessarin::shell
