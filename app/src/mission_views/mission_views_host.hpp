// What the mission views ask of the panel that holds the chats: its
// services, every open project's chats (the shown one first), the window's
// command list, the shown chat emptied into a fresh session, the review
// item the panel focuses, and the plan dialog's cache. The agent panel
// implements it (agent_panel/hosts/panel_mission_views_host.hpp), so the mission
// card, the resume and the plan dialog never take the panel itself.
//
// What this part of the window holds (app/ARCHITECTURE.md points here):
// The chat's mission: its tracking from the run's events (`mission_tracking.hpp`), the mission card a host draws
// above a chat's transcript (`mission_card.hpp`, its completion row `mission_completion_row.hpp`) and that host
// (`mission_card_host.hpp`), resuming a mission and the offer above an empty chat's composer
// (`mission_resume.hpp`); the quit for a self-restart (`relaunch_resume.hpp`); `campaigns/`: the transcript's
// campaign card, the Plan Mode dialog and its host, plan capture, campaign launch, the skill chip.
#pragma once

#include "chat_parts/chat_channel.hpp"
#include "chat_parts/panel_services.hpp"
#include "chat_parts/project_session.hpp"
#include "review_queue/review_items.hpp"

namespace vessarin::app {
class CommandList;
}

namespace vessarin::agent_panel {

namespace campaigns {
struct PlanHostCache;
}

class MissionViewsHost {
 public:
  virtual ~MissionViewsHost() = default;

  virtual PanelServices& services() = 0;
  virtual PanelSessions open_sessions() = 0;
  virtual app::CommandList& commands() = 0;
  // Empties the shown chat into a fresh session (a new session id).
  virtual void reset_shown_chat() = 0;
  // The mission or campaign the panel's review controls point at.
  virtual void focus(review_queue::PanelFocus focus) = 0;
  // What the plan dialog's host keeps between frames.
  virtual campaigns::PlanHostCache& plan_host() = 0;

  ProjectSession& shown() { return open_sessions().shown(); }
  ChatChannel& visible() { return shown().visible; }
};

}  // namespace vessarin::agent_panel
