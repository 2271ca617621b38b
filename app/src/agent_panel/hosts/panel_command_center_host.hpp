// The agent panel as the Agent Command Center's host: its services, shown
// project, command list, Command Center state, roster cache, focus, chat
// switch and clock. Made where the panel's title bar draws the window.
#pragma once

#include "command_center/command_center_host.hpp"

namespace vessarin::agent_panel {

class AgentPanel;

class PanelCommandCenterHost final : public command_center::CommandCenterHost {
 public:
  explicit PanelCommandCenterHost(AgentPanel& panel) : panel_(panel) {}

  PanelServices& services() override;
  ProjectSession& shown() override;
  app::CommandList& commands() override;
  command_center::CommandCenterState& state() override;
  const command_center::AgentStatsById& agent_stats() override;
  const command_center::AgentAvatarsById& agent_avatars() override;
  const std::optional<review_queue::PanelFocus>& focus() override;
  void switch_to_chat(std::size_t index) override;
  double clock_s() override;

 private:
  AgentPanel& panel_;
};

}  // namespace vessarin::agent_panel
