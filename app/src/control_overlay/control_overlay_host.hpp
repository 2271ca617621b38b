// What the computer-control overlay asks of the panel that holds the chats:
// the shown chat (its agent's name, its last desktop actions, the steer box's
// chat) and Stop of the running agent. The agent panel implements it
// (agent_panel/hosts/panel_control_overlay_host.hpp), so the overlay never takes
// the panel itself.
//
// What this part of the window holds (app/ARCHITECTURE.md points here): the
// overlay's and the cursor badge's content (`control_overlay.hpp`) and what
// they show, computed without drawing (`overlay_model.hpp`).
#pragma once

#include "chat_parts/chat_channel.hpp"

namespace vessarin::agent_panel {

class ControlOverlayHost {
 public:
  virtual ~ControlOverlayHost() = default;

  // The shown project's shown chat.
  virtual ChatChannel& visible() = 0;
  // The header's Stop: the shown chat and every chat with a run of its own.
  virtual void stop_agent() = 0;
};

}  // namespace vessarin::agent_panel
