// What the campaign scheduler asks of the panel that holds the chats: its
// services, the campaigns being shipped and every open project's chats,
// a project's session, a new chat, word that the chat list changed, a
// chat kept as a session of its own and retired, a run started, and the
// restart resume with the campaign launch it goes through. The
// agent panel implements it (agent_panel/hosts/panel_campaign_host.hpp), so the
// scheduler's drains and idle step never take the panel itself.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "campaign_scheduler/campaign_shipping.hpp"
#include "chat_parts/project_session.hpp"
#include "chat_parts/run_services.hpp"

namespace vessarin::agent_panel {

class CampaignHost {
 public:
  virtual ~CampaignHost() = default;

  virtual PanelServices& services() = 0;
  virtual CampaignShipping& shipping() = 0;
  virtual PanelSessions open_sessions() = 0;
  // The open session of the project in `folder`; none when it is not open.
  virtual ProjectSession* session_of(const std::filesystem::path& folder) = 0;
  // A chat with the panel's next channel id and a fresh session key.
  virtual ChatChannel new_chat() = 0;
  // A chat was added or retired: the panel redraws its tabs and saves.
  virtual void note_chats_changed() = 0;
  // Saves `project`'s chat at `index` at once as a session of its own in
  // `workspace`, then removes it from the project.
  virtual void retire_chat(ProjectSession& project, std::size_t index, const std::filesystem::path& workspace) = 0;
  // Starts a run on `chat` through the panel's run start.
  virtual void start_run(ChatChannel& chat, RunStartArgs args) = 0;
  // The campaign a relaunch left owed a continuation (found when its
  // project opened); the idle step resumes it and clears it.
  virtual std::optional<std::string>& restart_resume() = 0;
  // Asks the panel's one campaign launch (its missions, the admission, the
  // approach) for a relaunch's resume; false when it could not be asked.
  // The answer posts `admitted_note` once the campaign is the conductor's.
  virtual bool launch_campaign(const std::filesystem::path& workspace, std::string_view campaign_id,
                               bool fresh_start, std::string_view what, std::string admitted_note) = 0;
  // That launch's answer, applied: none while it runs, else whether the
  // campaign was admitted.
  virtual std::optional<bool> take_restart_launch() = 0;

  ProjectSession& shown() { return open_sessions().shown(); }
  ChatChannel& visible() { return shown().visible; }
};

}  // namespace vessarin::agent_panel
