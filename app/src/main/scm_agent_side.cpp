#include "main/scm_agent_side.hpp"

#include <utility>

namespace vessarin::app {

void PanelAgentSide::deliver(scm_handoff::AgentHandoff handoff) {
  commands_.push(cmd::ShowAgentPanel{});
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
  return std::exchange(panel_.visible().report.review_findings, std::nullopt);
}

}  // namespace vessarin::app
