// Default tool phase: every call of the reply is carried out in order through
// the one tool door, with its ToolStart / ToolDone events and its result
// appended as a Tool message. The full tool phase (guards, approvals, parallel
// Delegate calls) replaces this wiring.
#include <nlohmann/json.hpp>

#include "agent/loop/response_checks.hpp"
#include "agent/loop/run_seams.hpp"
#include "agent/tool_call_args.hpp"
#include "agent/tool_run_result.hpp"
#include "agent/tools/execute_tool.hpp"
#include "agent/turn_helpers.hpp"

namespace vessarin::agent::loop {

namespace {

ToolPhaseDecision run_calls_in_order(ToolPhaseRequest& req) {
  for (const ToolCall& call : req.calls) {
    if (req.ctx.cancel.is_cancelled()) {
      // Every call still needs an answer so the conversation stays valid.
      req.conversation.push_back(ChatMessage::tool(call.id, std::string(kToolCancelledText)));
      continue;
    }
    auto input = prepare_tool_invocation(call);
    if (tool_call_incomplete(call) || !input) {
      std::string text = incomplete_call_error(call);
      req.sink(ev::ToolStart{call.id, call.name, ""});
      req.sink(ev::ToolDone{call.id, false, text});
      req.conversation.push_back(ChatMessage::tool(call.id, text));
      continue;
    }
    ++req.state.tools_so_far;
    req.sink(ev::ToolStart{call.id, call.name, call.name});
    req.ctx.running_call->put(call.id);
    ToolRunResult result = tools::execute_tool(call.name, *input, req.ctx).to_run_result();
    req.ctx.running_call->clear();
    req.sink(ev::ToolDone{call.id, result.ran, result.text});
    req.conversation.push_back(ChatMessage::tool(call.id, result.text));
    for (AgentEvent& event : drain_side_slots(req.ctx)) req.sink(std::move(event));
  }
  if (req.ctx.cancel.is_cancelled()) {
    ToolPhaseDecision decision;
    decision.next = ToolPhaseDecision::Next::End;
    decision.stop_reason = std::string(stop_reason::kCancelled);
    return decision;
  }
  return {};
}

}  // namespace

ToolPhaseSeams default_tool_phase_seams() {
  ToolPhaseSeams seams;
  seams.run_tool_phase = run_calls_in_order;
  return seams;
}

}  // namespace vessarin::agent::loop
