// What the Agent Command Center asks of the panel that holds the chats: its
// services and shown project, the command list the window carries out, the
// Command Center's own state between frames, the roster figures the cards
// draw, the panel's focus (a review jump), the shown chat switch and the
// panel's clock. The agent panel implements it
// (agent_panel/hosts/panel_command_center_host.hpp), so the Command Center never
// takes the panel itself.
//
// What this part of the window holds (app/ARCHITECTURE.md points here): the
// window and its missions' read (`command_center.hpp`), the lane cards and
// the title bar's compact card (`lane_cards.hpp`) and the collapsible traffic
// details (`traffic_details.hpp`).
#pragma once

#include <cstddef>
#include <optional>

#include "chat_parts/panel_services.hpp"
#include "chat_parts/project_session.hpp"
#include "command_center/lane_cards.hpp"
#include "review_queue/review_items.hpp"

namespace vessarin::app {
class CommandList;
}

namespace vessarin::agent_panel::command_center {

struct CommandCenterState;

class CommandCenterHost {
 public:
  virtual ~CommandCenterHost() = default;

  virtual PanelServices& services() = 0;
  virtual ProjectSession& shown() = 0;
  // The list the window's requests are pushed on (a mission shown on the board).
  virtual app::CommandList& commands() = 0;
  virtual CommandCenterState& state() = 0;
  virtual const AgentStatsById& agent_stats() = 0;
  virtual const AgentAvatarsById& agent_avatars() = 0;
  // The panel's focus: the item a review jump asked to bring into view.
  virtual const std::optional<review_queue::PanelFocus>& focus() = 0;
  // Brings the shown project's chat at `index` (of its other chats) forward.
  virtual void switch_to_chat(std::size_t index) = 0;
  // The panel's clock, in seconds (the run services' clock, else the system's).
  virtual double clock_s() = 0;
};

}  // namespace vessarin::agent_panel::command_center
