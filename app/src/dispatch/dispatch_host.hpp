// What the dispatches and the scheduled automations ask of the panel that
// holds the chats: its services, the campaigns being shipped (a merge back
// changes the primary checkout), every open project's chats and a project's
// session, a new chat, word that the chat list changed, a run started, the
// automations' state, the review queue's state, whether a phone's prompt
// waits, and the one-line notice. The agent panel implements it
// (agent_panel/hosts/panel_dispatch_host.hpp), so the dispatch area never takes
// the panel itself.
#pragma once

#include <filesystem>
#include <string>

#include "campaign_scheduler/campaign_shipping.hpp"
#include "chat_parts/project_session.hpp"
#include "chat_parts/run_services.hpp"
#include "dispatch/automation_state.hpp"
#include "review_queue/review_items.hpp"
#include "ui/context.hpp"

namespace vessarin::agent_panel {

class DispatchHost {
 public:
  virtual ~DispatchHost() = default;

  virtual PanelServices& services() = 0;
  virtual CampaignShipping& shipping() = 0;
  virtual PanelSessions open_sessions() = 0;
  // The open session of the project in `folder`; none when it is not open.
  virtual ProjectSession* session_of(const std::filesystem::path& folder) = 0;
  // A chat with the panel's next channel id and a fresh session key.
  virtual ChatChannel new_chat() = 0;
  // A chat was added or closed: the panel redraws its tabs and saves.
  virtual void note_chats_changed() = 0;
  // Starts a run on `chat` through the panel's run start.
  virtual void start_run(ChatChannel& chat, const ui::Context& ctx, RunStartArgs args) = 0;
  virtual AutomationRunState& automations() = 0;
  virtual review_queue::ReviewPanelState& review() = 0;
  // A paired phone's prompt waits to be sent.
  virtual bool phone_prompts_waiting() const = 0;
  // Replaces the panel's one-line notice.
  virtual void set_notice(std::string text) = 0;

  ProjectSession& shown() { return open_sessions().shown(); }
  ChatChannel& visible() { return shown().visible; }
};

}  // namespace vessarin::agent_panel
