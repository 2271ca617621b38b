// The agent panel as the computer-control overlay's host: its shown chat and
// the composer's Stop. Made where the frame draws the overlay.
#pragma once

#include "control_overlay/control_overlay_host.hpp"

namespace vessarin::agent_panel {

class AgentPanel;

class PanelControlOverlayHost final : public ControlOverlayHost {
 public:
  explicit PanelControlOverlayHost(AgentPanel& panel) : panel_(panel) {}

  ChatChannel& visible() override;
  void stop_agent() override;

 private:
  AgentPanel& panel_;
};

}  // namespace vessarin::agent_panel
