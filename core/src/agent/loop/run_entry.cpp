#include "agent/loop/run_entry.hpp"

#include <nlohmann/json.hpp>

#include "agent/loop/finish_run.hpp"

namespace vessarin::agent::loop {

Conversation first_conversation(const std::string& system_prompt, const Conversation& history,
                                const std::string& attached_files_text, const std::string& prompt) {
  Conversation out;
  out.reserve(history.size() + 3);
  if (!system_prompt.empty()) out.push_back(ChatMessage::system(system_prompt));
  for (const ChatMessage& message : history) {
    // The fresh system prompt replaces any stored one.
    if (message.role() != Role::System) out.push_back(message);
  }
  if (!attached_files_text.empty()) out.push_back(ChatMessage::system(attached_files_text));
  out.push_back(ChatMessage::user(prompt));
  return out;
}

RunOutcome start_agent_run(AgentRunArgs args) {
  // 1. The run's HTTP client: every request is a fresh transfer with a 30 s
  // connect limit, so the only thing that can be missing is the adapter.
  if (!args.adapter) {
    args.sink(ev::Error{"could not build the HTTP client: no provider adapter for this run"});
    args.sink(ev::End{std::string(stop_reason::kClientError)});
    return RunOutcome{{}, {}, std::string(stop_reason::kClientError)};
  }
  if (args.timing.connect_timeout_ms <= 0) args.timing.connect_timeout_ms = 30'000;

  // 2-3. The log and its first line.
  const Clock& clock = args.timing.clock_ref();
  AgentLog log = AgentLog::open(args.ctx.workspace_root, clock);
  append_agent_log(log, "main", "run-start",
                   run_start_detail(args.ctx.agent_name, args.adapter->name(), args.adapter->model(),
                                    args.ctx.plan_mode, args.lead, args.ctx.auto_continue,
                                    args.images.urls.size()));

  // 4. The first conversation; the images go with the prompt's message.
  Conversation conversation =
      first_conversation(args.system_prompt, args.history, args.attached_files_text, args.prompt);

  // 6-8. The run context's own cells, then the turn loop.
  TurnLoopInput input = std::move(static_cast<TurnLoopInput&>(args));
  input.run_label = "main";
  input.log = log;
  input.images.message_index = conversation.size() - 1;
  input.conversation = std::move(conversation);
  if (!input.ctx.first_edit_pending) {
    input.ctx.first_edit_pending = make_first_edit_pending(input.ctx.review_first_edit, input.ctx.edit_review);
  }
  input.ctx.lead = input.lead;
  return run_turn_loop(std::move(input));
}

}  // namespace vessarin::agent::loop
