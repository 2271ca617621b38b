/*
 * Answers each ask straight from the panel it holds by reference, so it keeps no state of its own
 * and an answer reflects the panel at the moment of the call. Project lookups and new chats come
 * from the panel itself, while runs and campaign launches go on to free functions that are given
 * the panel's services.
 */
#include "agent_panel/hosts/panel_campaign_host.hpp"

#include <utility>

#include "agent_panel/agent_panel.hpp"
#include "mission_views/campaigns/campaign_launch.hpp"
#include "agent_panel/run_start/panel_run.hpp"
#include "agent_panel/parts/session_save.hpp"
#include "util/time.hpp"

namespace vessarin::agent_panel {

PanelServices& PanelCampaignHost::services() { return panel_.services; }

CampaignShipping& PanelCampaignHost::shipping() { return panel_.shipping; }

PanelSessions PanelCampaignHost::open_sessions() { return panel_.open_sessions(); }

ProjectSession* PanelCampaignHost::session_of(const std::filesystem::path& folder) {
  return panel_.session_of(folder);
}

ChatChannel PanelCampaignHost::new_chat() { return panel_.new_chat(); }

void PanelCampaignHost::note_chats_changed() { panel_.note_chats_changed(); }

// Saves the chat at once and then removes it from the project. The save has to come first because
// the erase destroys the chat, and its result is dropped, so the chat goes either way. The index
// must be in range. Later chats move down one place: retiring 1 of 0, 1, 2 leaves the old 2 at 1.
void PanelCampaignHost::retire_chat(ProjectSession& project, std::size_t index,
                                    const std::filesystem::path& workspace) {
  PanelRunServices* run = panel_.services.run_services.get();
  // Both the run services and their clock may be absent; the system clock stands in for either.
  const Clock& clock = run && run->clock ? *run->clock : system_clock();
  (void)save_chat(panel_.services, project.channels[index], workspace, SaveUrgency::Now, clock);
  project.channels.erase(project.channels.begin() + static_cast<std::ptrdiff_t>(index));
}

// This ask carries no UI context, so the run gets the one kept in the services.
void PanelCampaignHost::start_run(ChatChannel& chat, RunStartArgs args) {
  start_run_from_panel(panel_.services, chat, panel_.services.ctx, std::move(args));
}

std::optional<std::string>& PanelCampaignHost::restart_resume() { return panel_.restore.restart_resume_campaign; }

bool PanelCampaignHost::launch_campaign(const std::filesystem::path& workspace, std::string_view campaign_id,
                                        bool fresh_start, std::string_view what, std::string admitted_note) {
  return campaigns::launch_campaign_mission(panel_.services, panel_.shown(), workspace, campaign_id, fresh_start, what,
                                            std::move(admitted_note));
}

std::optional<bool> PanelCampaignHost::take_restart_launch() {
  return campaigns::take_restart_launch(panel_.services, panel_.open_sessions());
}

}  // namespace vessarin::agent_panel
