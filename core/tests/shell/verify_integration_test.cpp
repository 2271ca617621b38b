/*
 * Runs real commands through run_verify_command and checks the verdict, the status text and, for
 * two of them, the full report. The cases cover a pass, a failure, the time limit, a cancelled run
 * and a command that cannot start.
 */
#include <gtest/gtest.h>

#include <string>

#include "shell/verify.hpp"
#include "shell/shell_test_support.hpp"

namespace vessarin::shell {
namespace {

using testing::TempDir;

TEST(VerifyCommand, PassingCommand) {
  TempDir dir;
  const auto result = run_verify_command(dir.path(), "echo hi", 10000, SandboxMode::Off, {});
  EXPECT_TRUE(result.passed);
  EXPECT_EQ(result.status, "[exit 0]");
  // The blank line before the status comes from two newlines, the one `echo` printed and the one
  // that joins the stream to the status.
  EXPECT_EQ(format_verify_report("echo hi", result), "$ echo hi\nPASS\nstdout:\nhi\n\n[exit 0]");
}

TEST(VerifyCommand, FailingCommandIsCondensed) {
  TempDir dir;
  const auto result =
      run_verify_command(dir.path(), "echo 'error: broken' >&2; echo '  at x' >&2; exit 3", 10000, SandboxMode::Off, {});
  EXPECT_FALSE(result.passed);
  // Two blank lines here: the output's own newline, one more from condensing an error block that
  // runs to the end of the text, and the joining newline.
  EXPECT_EQ(format_verify_report("check", result), "$ check\nFAIL\nstderr:\nerror: broken\n  at x\n\n\n[exit 3]");
}

TEST(VerifyCommand, TimeLimit) {
  TempDir dir;
  const auto result = run_verify_command(dir.path(), "sleep 30", 300, SandboxMode::Off, {});
  EXPECT_FALSE(result.passed);
  EXPECT_EQ(result.status, "[killed after 300ms]");
}

TEST(VerifyCommand, Cancelled) {
  TempDir dir;
  CancelFlag stop;
  // Cancelled before the start, `true` gets no chance to pass, and the status names the
  // cancellation instead of an exit code.
  stop.cancel();
  const auto result = run_verify_command(dir.path(), "true", 10000, SandboxMode::Off, {}, stop);
  EXPECT_FALSE(result.passed);
  EXPECT_EQ(result.status, "[killed: verification cancelled]");
}

TEST(VerifyCommand, CannotStart) {
  TempDir dir;
  const auto result = run_verify_command(dir.path() / "gone", "true", 10000, SandboxMode::Off, {});
  EXPECT_FALSE(result.passed);
  EXPECT_EQ(result.status, "[command failed before exit]");
  // The start error takes the place of standard error, so a report can show the reason although no
  // process ever wrote anything.
  EXPECT_TRUE(result.stderr_text.starts_with("Failed to spawn: ")) << result.stderr_text;
  EXPECT_EQ(result.stdout_text, "");
}

}  // namespace
}  // namespace vessarin::shell
