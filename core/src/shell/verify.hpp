// Running one verification command (a mission's proof, Verify, the end-of-run
// build check) and turning its outcome into a pass or a failure with a
// one-line status and a report an agent reads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "shell/shell_runner.hpp"
#include "util/cancel.hpp"
#include "util/result.hpp"

namespace vessarin::shell {

// Time limits of the callers.
inline constexpr std::uint64_t kVerifyTimeLimitMs = 600000;
inline constexpr std::uint64_t kDiagnosticsTimeLimitMs = 180000;

struct VerifyCommandResult {
  std::string stdout_text;
  std::string stderr_text;  // the runner's error text when the command could not run
  std::string status;       // "[exit 0]", "[killed after 600000ms]", ...
  bool passed = false;      // only an exit by itself with code 0 passes
  bool started = true;      // false when the command could not be started
  std::optional<int> exit_code;  // when the command exited by itself and was not stopped
};

// Never fails: a command that cannot be started reports "[command failed
// before exit]". A run whose stop flag was raised fails as cancelled even when
// the command had already exited 0.
VerifyCommandResult run_verify_command(const std::filesystem::path& workspace_root, std::string_view command,
                                       std::uint64_t time_limit_ms, SandboxMode mode,
                                       const SandboxWrapper& os_sandbox,
                                       const std::optional<CancelFlag>& stop = std::nullopt);

// The status mapping, in order: runner failure, cancellation, time limit, exit
// code, no exit code.
VerifyCommandResult verify_result_from_run(const Result<ShellRunOutput>& run, std::uint64_t time_limit_ms,
                                           bool cancelled);

// "$ {command}\n{PASS|FAIL}\n{body}". The body joins "stdout:\n…" and
// "stderr:\n…" (each only when non-empty) and the status; a pass keeps only
// the body's last 12 lines, a failure condenses both streams first.
std::string format_verify_report(std::string_view command, const VerifyCommandResult& result);

}  // namespace vessarin::shell
