// The agent panel as the campaign scheduler's host: the scheduler's asks
// answered from the panel's sessions, its chat ids, its session saves and
// its run start. Made where the panel's pass and drain call the scheduler.
#pragma once

#include "campaign_scheduler/campaign_host.hpp"

namespace vessarin::agent_panel {

class AgentPanel;

class PanelCampaignHost final : public CampaignHost {
 public:
  explicit PanelCampaignHost(AgentPanel& panel) : panel_(panel) {}

  PanelServices& services() override;
  CampaignShipping& shipping() override;
  PanelSessions open_sessions() override;
  ProjectSession* session_of(const std::filesystem::path& folder) override;
  ChatChannel new_chat() override;
  void note_chats_changed() override;
  void retire_chat(ProjectSession& project, std::size_t index, const std::filesystem::path& workspace) override;
  void start_run(ChatChannel& chat, RunStartArgs args) override;
  std::optional<std::string>& restart_resume() override;
  bool launch_campaign(const std::filesystem::path& workspace, std::string_view campaign_id, bool fresh_start,
                       std::string_view what, std::string admitted_note) override;
  std::optional<bool> take_restart_launch() override;

 private:
  AgentPanel& panel_;
};

}  // namespace vessarin::agent_panel
