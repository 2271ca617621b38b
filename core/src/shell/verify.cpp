/*
 * Runs a check command and turns its outcome into a status, a pass flag and a readable report.
 * run_verify_command maps the finished run through verify_result_from_run, and
 * format_verify_report uses the pass flag to choose between a short tail and condensed errors.
 */
#include "shell/verify.hpp"

#include <vector>

#include "shell/condense.hpp"

namespace vessarin::shell {

VerifyCommandResult verify_result_from_run(const Result<ShellRunOutput>& run, std::uint64_t time_limit_ms,
                                           bool cancelled) {
  VerifyCommandResult result;
  if (!run) {
    result.stderr_text = run.error().message;
    result.status = "[command failed before exit]";
    result.started = false;
    return result;
  }
  result.stdout_text = run->stdout_text;
  result.stderr_text = run->stderr_text;
  // Cancellation is tested first because a stopped run is also marked killed and would otherwise
  // be reported as a time limit.
  if (cancelled || run->stopped) {
    result.status = "[killed: verification cancelled]";
  } else if (run->killed) {
    result.status = "[killed after " + std::to_string(time_limit_ms) + "ms]";
  } else if (run->exited) {
    result.status = "[exit " + std::to_string(run->exit_code) + "]";
    result.passed = run->exit_code == 0;
    result.exit_code = run->exit_code;
  } else {
    result.status = "[exit unknown]";
  }
  return result;
}

VerifyCommandResult run_verify_command(const std::filesystem::path& workspace_root, std::string_view command,
                                       std::uint64_t time_limit_ms, SandboxMode mode,
                                       const SandboxWrapper& os_sandbox, const std::optional<CancelFlag>& stop) {
  auto run = run_shell_command(workspace_root, command, time_limit_ms, mode, os_sandbox, stop);
  // The flag is read again after the run, so a cancel that arrives just after the command exits
  // still counts as cancelled.
  return verify_result_from_run(run, time_limit_ms, stop && stop->is_cancelled());
}

std::string format_verify_report(std::string_view command, const VerifyCommandResult& result) {
  std::vector<std::string> parts;
  auto stream = [&](std::string_view label, const std::string& text) {
    if (text.empty()) return;
    // Each stream is condensed separately, so the limit on error blocks applies to each one.
    parts.push_back(std::string(label) + (result.passed ? text : condense_compiler_output(text)));
  };
  stream("stdout:\n", result.stdout_text);
  stream("stderr:\n", result.stderr_text);
  parts.push_back(result.status);
  std::string body;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) body += '\n';
    body += parts[i];
  }
  // The status was added last, so the tail keeps it: 30 lines of stdout without a final newline
  // leave 11 of them plus the status.
  if (result.passed) body = tail_lines(body, 12);
  std::string report = "$ ";
  report += command;
  report += '\n';
  report += result.passed ? "PASS" : "FAIL";
  report += '\n';
  report += body;
  return report;
}

}  // namespace vessarin::shell
