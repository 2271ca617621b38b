// The agent's side of background jobs: the bodies of BashOutput and BashKill,
// and the Bash tool's background start with its optional readiness wait.
// Every text names the next call the model should make.
#pragma once

#include <cstdint>
#include <optional>

#include "jobs/job_table.hpp"
#include "jobs/readiness.hpp"
#include "tools/base/execute_tool.hpp"
#include "util/cancel.hpp"
#include "util/json.hpp"

namespace vessarin::jobs {

inline constexpr std::int64_t kMaxWaitSeconds = 600;
inline constexpr std::size_t kKillTailLines = 15;

// The scope of a run's tool calls: its chat session and its project (the
// workspace root when the run has no project path).
JobScope scope_of(const tools::RunContext& ctx);

// BashOutput {"job_id", "wait_seconds"}: new output of one of the caller's
// jobs; a finished job is reported once with its exit code and removed. The
// wait polls every 200 ms and ends early when the run is stopped.
tools::ToolOutput bash_output_tool(const Json& args, const JobScope& scope, const CancelFlag& stop, JobTable& table);

// BashKill {"job_id"}: ends one of the caller's jobs with its whole process
// tree and shows the last lines it had not yet shown.
tools::ToolOutput bash_kill_tool(const Json& args, const JobScope& scope, JobTable& table);

struct ReadinessRequest {
  ReadinessTarget target;
  std::int64_t timeout_seconds = 60;  // already bounded to 1..120
};

// Starts the job and, with a readiness request, waits until the URL answers
// with 2xx/3xx, the job exits, the bound passes or the run is stopped. The
// readiness logic never kills the job.
tools::ToolOutput start_background_command(const SpawnRequest& request, const std::optional<ReadinessRequest>& readiness,
                                           const CancelFlag& stop, JobTable& table);

}  // namespace vessarin::jobs
