#include "source_control/agent_side.hpp"

#include <utility>

namespace vessarin::source_control {

void PanelAgentSide::deliver(scm_handoff::AgentHandoff handoff) {
  commands_.push(app::cmd::ShowAgentPanel{});
  agent_panel::ChatChannel& chat = panel_.visible();
  // The operator's draft in the composer stays: a hand-off is a prompt of
  // its own, not a replacement for what is being typed.
  if (chat.run.running) {
    agent_panel::OperatorQueueEntry entry;
    entry.display = std::move(handoff.label);
    entry.prompt = std::move(handoff.prompt);
    entry.sequence_id = panel_.services.next_queue_sequence();
    chat.prompts.operator_queue.push_back(std::move(entry));
    return;
  }
  chat.prompts.pending_kickoff = agent_panel::PendingKickoff{std::move(handoff.label), std::move(handoff.prompt)};
}

std::optional<std::vector<scm_handoff::Finding>> PanelAgentSide::take_review_findings() {
  // The run end left them for source control to take; taken, they are gone.
  std::optional<std::vector<scm_handoff::Finding>>& waiting = panel_.visible().report.review_findings;
  std::optional<std::vector<scm_handoff::Finding>> taken = std::move(waiting);
  waiting.reset();
  return taken;
}

}  // namespace vessarin::source_control
