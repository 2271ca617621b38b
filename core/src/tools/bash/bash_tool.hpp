// The Bash tool: runs a shell command in the workspace (on the host shell, or
// inside the OS sandbox when the operator chose it) and answers with its
// output and exit status, or starts it as a background job.
//
// Refusals come first, in a fixed order: a missing command; a network-shaped
// command while the sandbox is on (advisory or os); a catastrophic command
// (whatever the allow-list says); and, when commands need approval but no
// operator is there to give it, a risky command that the operator's per-user
// allow-list does not cover.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "jobs/job_table.hpp"
#include "shell/shell_runner.hpp"
#include "tools/base/execute_tool.hpp"

namespace vessarin::tools::bash {

inline constexpr std::int64_t kBashDefaultTimeoutMs = 120000;
inline constexpr std::int64_t kBashMinTimeoutMs = 1000;
inline constexpr std::int64_t kBashMaxTimeoutMs = 600000;

// Background commands enter `table`; in os mode the command runs through
// `os_sandbox` (empty: os mode fails closed).
ToolOutput bash_tool(const Json& args, const RunContext& ctx, jobs::JobTable& table,
                     const shell::SandboxWrapper& os_sandbox);

// The note added when a cargo build failed only because a running program
// holds its own executable open (a Windows file lock; Linux lets a running
// executable be replaced, so there the condition does not arise and the note
// never appears).
std::optional<std::string> locked_executable_hint(std::string_view command, std::string_view stdout_text,
                                                  std::string_view stderr_text);

}  // namespace vessarin::tools::bash
