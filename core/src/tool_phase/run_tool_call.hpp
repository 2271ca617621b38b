// Carrying out one ordinary tool call of a run: the approval gates, then the
// tool through the execution entry on the blocking pool, while the run's stop
// is watched. A stop is noticed at once (and at the latest on the 200 ms
// tick) without waiting for the tool: the worker is not interrupted, it runs
// to its end on the pool and its result is dropped.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "agent/model/events.hpp"
#include "agent/model/run_context.hpp"
#include "agent/model/tool_run_result.hpp"
#include "tool_phase/approval_gates.hpp"
#include "util/json.hpp"

namespace vessarin {
class BlockingPool;
}
namespace vessarin::tools {
struct ToolOutput;
struct ToolCallContext;
}
namespace vessarin::agent {
class Run;
}

namespace vessarin::tool_phase {

inline constexpr std::int64_t kToolWaitTickMs = 200;

// The execution entry as the tool phase calls it (a seam for tests and benchmarks).
using ToolExecutor =
    std::function<tools::ToolOutput(std::string_view name, const Json& args, const tools::ToolCallContext& call)>;

struct ToolCallServices {
  GateServices gates;
  // The run the calls belong to (its sink, questions and sub-runs reach the
  // tool bodies through it); the worker keeps it alive while it runs.
  std::shared_ptr<agent::Run> run;
  ToolExecutor execute;         // empty: tools::execute_tool with gates.registry
  BlockingPool* pool = nullptr;  // null: the process-wide pool
};

// (true, output) when the tool ran and succeeded; (false, "[error] ...") for a
// tool error, a stop or a worker failure; (false, refusal) when a gate refused.
agent::ToolRunResult run_tool_call(const RunContext& ctx, std::string_view call_id, std::string_view name,
                                   const Json& args, const EventSink& sink, const ToolCallServices& services = {});

}  // namespace vessarin::tool_phase
