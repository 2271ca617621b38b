#include "tool_phase/run_tool_call.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

#include "tools/base/execute_tool.hpp"
#include "util/blocking_pool.hpp"
#include "util/notice_sink.hpp"

namespace vessarin::tool_phase {
namespace {

// Where the worker leaves its result; the run waits on it and may leave
// before it is filled.
struct WorkerResult {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  std::optional<tools::ToolOutput> output;
  std::string failure;
};

}  // namespace

agent::ToolRunResult run_tool_call(const RunContext& ctx, std::string_view call_id, std::string_view name,
                                   const Json& args, const EventSink& sink, const ToolCallServices& services) {
  const GateDecision gate = approve_tool_call(ctx, sink, call_id, name, args, services.gates);
  if (!gate.approved) return agent::ToolRunResult::refused(gate.text);

  if (ctx.running_call) ctx.running_call->put(std::string(call_id));
  struct ClearRunningCall {
    const RunContext& ctx;
    ~ClearRunningCall() {
      if (ctx.running_call) ctx.running_call->clear();
    }
  } clear_running_call{ctx};

  const agent::ToolRunResult cancelled{false, std::string(agent::kToolCancelledText)};
  if (ctx.cancel.is_cancelled()) return cancelled;

  ToolExecutor execute = services.execute;
  if (!execute) {
    const tools::ToolRegistry* registry = services.gates.registry;
    execute = [registry](std::string_view n, const Json& a, const tools::ToolCallContext& c) {
      if (!registry) {
        return tools::ToolOutput::error("No tool registry is wired into this run, so " + std::string(n) +
                                        " cannot run.");
      }
      return tools::execute_tool(n, a, c, *registry);
    };
  }

  auto result = std::make_shared<WorkerResult>();
  BlockingPool& pool = services.pool ? *services.pool : BlockingPool::global();
  // The worker owns copies of everything it reads: the run may stop waiting
  // and move on while it still runs.
  pool.post([result, execute = std::move(execute), name = std::string(name), args = Json(args), worker_ctx = ctx,
             run = services.run, id = std::string(call_id), sink] {
    // A notice the tool raises belongs to this run's events.
    const NoticeSink notices = agent::run_notice_sink(sink);
    std::optional<tools::ToolOutput> output;
    std::string failure;
    try {
      output = execute(name, args, tools::ToolCallContext{worker_ctx, run.get(), id, &notices});
    } catch (const std::exception& e) {
      failure = e.what();
    } catch (...) {
      failure = "unknown failure";
    }
    std::lock_guard lock(result->mu);
    result->output = std::move(output);
    result->failure = std::move(failure);
    result->done = true;
    result->cv.notify_all();
  });

  // Wakes the wait as soon as the run is stopped.
  std::stop_callback wake_on_stop(ctx.cancel.token(), [result] {
    std::lock_guard lock(result->mu);
    result->cv.notify_all();
  });

  std::unique_lock lock(result->mu);
  for (;;) {
    if (ctx.cancel.is_cancelled()) return cancelled;
    if (result->done) break;
    result->cv.wait_for(lock, std::chrono::milliseconds(kToolWaitTickMs));
    if (result->done) break;
  }
  if (!result->output) {
    return {false, std::string(agent::kToolWorkerEndedPrefix) + result->failure};
  }
  return result->output->to_run_result();
}

}  // namespace vessarin::tool_phase
