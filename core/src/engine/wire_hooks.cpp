// Hook wiring: the workspace's hooks (trusted by the operator) run at the
// set-up of a run and at its Stop stage. The list loaded at set-up is kept on
// the run itself (Run::hooks), where the tool phase finds it for the tool
// stages; a sub-run's Run never has one.
//
// The same set-up asks, once, about the workspace's MCP server list: a lead
// run whose .vessarin/mcp.json has enabled servers and is not accepted asks
// the operator to accept it ("Deny" / "Accept"), in every permission mode
// (full access included: accepting starts programs and sends secrets).
// Accepted, the run is offered the servers' tools; denied or unanswered, it
// is offered none and goes on.
#include <algorithm>

#include "agent/mcp_client/mcp_acceptance.hpp"
#include "hooks/hooks.hpp"
#include "tool_phase/ask_operator.hpp"
#include "engine/run_wiring.hpp"

namespace vessarin::engine {

namespace {

using agent::loop::SetupHooksRequest;
using agent::loop::SetupHooksResult;
using agent::loop::StopHooksRequest;
using agent::loop::StopHooksResult;

hooks::HookLog run_log(const agent::AgentLog& log, std::string_view label) {
  return [&log, label](std::string_view tag, std::string_view detail) { append_agent_log(log, label, tag, detail); };
}

hooks::AskOperator run_ask(const agent::RunContext& ctx, const agent::EventSink& sink) {
  return [&ctx, &sink](std::string_view id, const Json& question) {
    tool_phase::AskOutcome outcome = tool_phase::ask_operator(id, question, ctx, sink);
    return hooks::AskAnswer{outcome.answered, std::move(outcome.text)};
  };
}

void ask_mcp_acceptance(const SetupHooksRequest& r, const workspace::AcceptedFiles& accepted) {
  namespace mc = agent::mcp_client;
  auto review = mc::review_mcp_config(r.ctx.workspace_root, accepted);
  if (!review || review->accepted) return;
  auto listed = mc::McpConfig::load(r.ctx.workspace_root);
  if (!listed || std::none_of(listed->servers.begin(), listed->servers.end(),
                              [](const mc::McpServerConfig& server) { return server.enabled; })) {
    return;
  }
  agent::RunContext ctx = r.ctx;
  ctx.full_access = false;
  const tool_phase::AskOutcome answer = tool_phase::ask_operator(
      "approve-mcp", tool_phase::operator_question(review->question, {"Deny", "Accept"}), ctx, r.sink);
  if (!answer.answered || answer.text.find("Accept") == std::string::npos) {
    append_agent_log(r.log, r.run_label, "mcp", "the MCP server list was not accepted");
    return;
  }
  // The bytes the question described, even if the file changed meanwhile.
  if (Status st = mc::accept_mcp_config(r.ctx.workspace_root, accepted, *review, system_clock()); !st) {
    append_agent_log(r.log, r.run_label, "mcp", "could not record the MCP acceptance: " + st.error().message);
  }
}

SetupHooksResult setup_hooks(SetupHooksRequest& r, const std::optional<workspace::AcceptedFiles>& mcp) {
  using O = SetupHooksResult::Outcome;
  const hooks::HookLog log = run_log(r.log, r.run_label);
  const hooks::AskOperator ask = run_ask(r.ctx, r.sink);
  agent::RunContext ctx = r.ctx;
  ctx.lead = r.lead && r.ctx.lead;
  hooks::HookSetup setup = hooks::begin_run_hooks(ctx, ask);
  if (setup.denial) return SetupHooksResult{O::HooksDenied, std::move(*setup.denial)};
  if (mcp && ctx.lead) ask_mcp_acceptance(r, *mcp);
  auto kept = std::make_shared<hooks::RunHooks>(std::move(setup.run));
  r.run.slots.put(kept);
  hooks::RunHooks& run = *kept;

  if (auto context = hooks::session_start_stage(run, r.sink, log)) {
    r.conversation.push_back(agent::ChatMessage::user(std::move(*context)));
  }
  hooks::PromptStageResult prompt = hooks::user_prompt_stage(run, r.prompt, r.ctx, r.sink, ask, log);
  if (prompt.end_reason) {
    const O outcome = *prompt.end_reason == agent::stop_reason::kPromptBlocked ? O::PromptBlocked : O::PromptDenied;
    return SetupHooksResult{outcome, prompt.error.value_or("")};
  }
  if (prompt.context_message) r.conversation.push_back(agent::ChatMessage::user(std::move(*prompt.context_message)));
  return SetupHooksResult{};
}

StopHooksResult stop_hooks(StopHooksRequest& r) {
  hooks::RunHooks none;
  none.workspace_root = r.ctx.workspace_root;
  // The stage sends its own Notices and Reasoning line and counts the blocks
  // it honours (at most 3, never after a stop), the same rule the closeout
  // applies to `blocked`.
  const std::shared_ptr<hooks::RunHooks> found = r.run.slots.find<hooks::RunHooks>();
  hooks::RunHooks& kept = found ? *found : none;
  hooks::StopStageResult stage = hooks::stop_stage(kept, r.sink, run_log(r.log, r.run_label));
  StopHooksResult result;
  result.blocked = stage.keep_going;
  result.block_message = std::move(stage.user_message);
  return result;
}

}  // namespace

agent::loop::HookSeams hook_seams(const RunWiring& wiring) {
  agent::loop::HookSeams seams;
  seams.run_setup_hooks = [mcp = wiring.mcp_acceptances](SetupHooksRequest& r) { return setup_hooks(r, mcp); };
  seams.run_stop_hooks = stop_hooks;
  return seams;
}

}  // namespace vessarin::engine
