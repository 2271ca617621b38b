// The agent panel as the dispatches' and automations' host: their asks
// answered from the panel's sessions, its chat ids, its run start, its
// automations, review queue, phone prompts and notice. Made where the
// panel's pass, drain and title bar call them.
#pragma once

#include "dispatch/dispatch_host.hpp"

namespace vessarin::agent_panel {

class AgentPanel;

class PanelDispatchHost final : public DispatchHost {
 public:
  explicit PanelDispatchHost(AgentPanel& panel) : panel_(panel) {}

  PanelServices& services() override;
  CampaignShipping& shipping() override;
  PanelSessions open_sessions() override;
  ProjectSession* session_of(const std::filesystem::path& folder) override;
  ChatChannel new_chat() override;
  void note_chats_changed() override;
  void start_run(ChatChannel& chat, const ui::Context& ctx, RunStartArgs args) override;
  AutomationRunState& automations() override;
  review_queue::ReviewPanelState& review() override;
  bool phone_prompts_waiting() const override;
  void set_notice(std::string text) override;

 private:
  AgentPanel& panel_;
};

}  // namespace vessarin::agent_panel
