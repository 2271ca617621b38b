// What a tool body is handed besides its arguments: the call's run context,
// the run it belongs to (its sink, its way of asking the operator, its
// sub-run starter), the call's id and where its operator notices go. Engine-wide services (the job table,
// the sandbox, the editor bridge, ...) are not looked up from process-wide
// slots: the composition root binds them into the handlers when it registers
// them.
#pragma once

#include <string_view>

#include "agent/model/run.hpp"
#include "agent/model/run_context.hpp"
#include "util/notice_sink.hpp"
#include "util/result.hpp"

namespace vessarin::tools {

struct ToolCallContext {
  // Places, flags and shared cells of the run (a copy of the run's own
  // context, made for the call's worker).
  const agent::RunContext& ctx;
  // The run the call belongs to; null for a call from outside any run (an
  // outside agent through the MCP server), which then has no sink, cannot ask
  // and cannot start sub-runs.
  agent::Run* run = nullptr;
  std::string_view call_id;
  // Where the call tells the operator about something it did on their behalf
  // (a damaged file moved aside): in a run, the run's events as Notice, so
  // the operator reads it next to the call. Null: the sink of the service
  // the body was registered with (a call from outside any run).
  const NoticeSink* notices = nullptr;

  bool can_ask() const { return run != nullptr && static_cast<bool>(run->ask) && ctx.can_ask_operator(); }
  // Asks the operator through the run; an error text when no one can answer.
  Result<std::string> ask(const agent::OperatorQuestion& question) const {
    if (!can_ask()) return Error{"No operator can answer questions in this run."};
    return run->ask(question);
  }
};

// A call context for a body called outside any run.
inline ToolCallContext call_context_without_run(const agent::RunContext& ctx) { return ToolCallContext{ctx, nullptr, {}}; }

}  // namespace vessarin::tools
