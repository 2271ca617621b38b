// Runs one command line to completion through the host shell (/bin/bash -c),
// in its own session and process group, with a time limit, a stop flag polled
// every 20 ms, a kill of the whole process tree (setsid descendants included),
// and head-and-tail capture of both output streams. Verify, the Bash tool and
// the mission verification runner all run their foreground commands here.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/model/run_context.hpp"
#include "platform/process.hpp"
#include "util/cancel.hpp"
#include "util/result.hpp"

namespace vessarin::shell {

// The `sandbox_mode` setting. Off and Advisory run on the host shell
// (Advisory additionally refuses network-shaped commands, which is the Bash
// tool's business); Os runs inside the OS sandbox and fails closed.
using SandboxMode = agent::SandboxMode;

struct ShellRunOutput {
  std::string stdout_text;   // captured standard output (100000-byte window)
  std::string stderr_text;   // captured standard error (50000-byte window)
  bool exited = false;       // the exit code was obtained
  int exit_code = 0;         // meaningful only when exited
  std::optional<int> signal; // the signal that ended the shell, when one did
  bool killed = false;       // ended by the runner: time limit or stop flag
  bool stopped = false;      // the stop flag was set when the runner decided to kill
};

// A process description that is not started yet: what the host shell, or the
// sandbox wrapped around it, will run.
struct LaunchPlan {
  std::vector<std::string> argv;
  std::filesystem::path cwd;
  platform::EnvChanges env;
};

// The host-shell plan: /bin/bash -c <command> in `cwd`, with this process's
// environment minus provider keys and other secret variables, plus the build
// isolation variables of a campaign worktree.
LaunchPlan build_shell_command(const std::filesystem::path& cwd, std::string_view command);

// Runs a plan to completion and blocks until it is over. The time limit counts
// from the start; the stop flag is polled every 20 ms; either ends the whole
// process tree. Output still arriving from leftovers after the shell exited
// is read for a short drain, then they are killed; and after every run each
// process still carrying the run's tag is killed, so a command never leaves
// background processes behind. Errors: "Failed to spawn: {reason}".
Result<ShellRunOutput> run_launch_plan(const LaunchPlan& plan, std::uint64_t time_limit_ms,
                                       const std::optional<CancelFlag>& stop);

// The OS sandbox turns a host plan into a contained one (the sandbox area's
// object provides it; the engine owns that object).
using SandboxWrapper = std::function<Result<LaunchPlan>(const LaunchPlan& host_plan)>;

// Off/Advisory: the host plan. Os: the host plan (without build isolation)
// handed to `os_sandbox`; when it is empty, or fails, the command is not run
// and the error is a sandbox_unavailable_error text.
Result<ShellRunOutput> run_shell_command(const std::filesystem::path& cwd, std::string_view command,
                                         std::uint64_t time_limit_ms, SandboxMode mode,
                                         const SandboxWrapper& os_sandbox,
                                         const std::optional<CancelFlag>& stop = std::nullopt);

// "OS sandbox unavailable — {context}: {error}. Fail-closed: the command was NOT
// run unsandboxed. Fix the cause, or switch the sandbox to Advisory/Off in
// Settings → Agents."
std::string sandbox_unavailable_error(std::string_view context, std::string_view error);

// The first "<folder>/<name>" over the folders of PATH that is a regular file.
std::optional<std::filesystem::path> find_on_path(std::string_view name);

// Environment variables a command must not see: model-provider keys and other
// well-known credentials (exact names, and names ending in _API_KEY, _TOKEN,
// _SECRET, _PASSWORD and similar).
bool is_secret_variable_name(std::string_view name);
// The secret variables present in this process's environment.
std::vector<std::string> secret_variables_in_environment();

}  // namespace vessarin::shell
