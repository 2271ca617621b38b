// The agent panel as the mission views' host: their asks answered from the
// panel's services, sessions, command list, session reset, review focus and
// plan dialog cache. Made where the panel's pass, drain and composer call
// the mission card, the resume and the plan dialog.
#pragma once

#include "mission_views/mission_views_host.hpp"

namespace vessarin::agent_panel {

class AgentPanel;

class PanelMissionViewsHost final : public MissionViewsHost {
 public:
  explicit PanelMissionViewsHost(AgentPanel& panel) : panel_(panel) {}

  PanelServices& services() override;
  PanelSessions open_sessions() override;
  app::CommandList& commands() override;
  void reset_shown_chat() override;
  void focus(review_queue::PanelFocus focus) override;
  campaigns::PlanHostCache& plan_host() override;

 private:
  AgentPanel& panel_;
};

}  // namespace vessarin::agent_panel
