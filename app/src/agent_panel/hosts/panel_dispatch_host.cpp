/*
 * Serves dispatches and automations from panel state, with the automation and review state handed
 * out by reference so that their changes land in the panel. Runs start through the same function
 * the campaign, composer and tools hosts use, here with the caller's UI context.
 */
#include "agent_panel/hosts/panel_dispatch_host.hpp"

#include <utility>

#include "agent_panel/agent_panel.hpp"
#include "agent_panel/run_start/panel_run.hpp"

namespace vessarin::agent_panel {

PanelServices& PanelDispatchHost::services() { return panel_.services; }

CampaignShipping& PanelDispatchHost::shipping() { return panel_.shipping; }

PanelSessions PanelDispatchHost::open_sessions() { return panel_.open_sessions(); }

ProjectSession* PanelDispatchHost::session_of(const std::filesystem::path& folder) {
  return panel_.session_of(folder);
}

ChatChannel PanelDispatchHost::new_chat() { return panel_.new_chat(); }

void PanelDispatchHost::note_chats_changed() { panel_.note_chats_changed(); }

void PanelDispatchHost::start_run(ChatChannel& chat, const ui::Context& ctx, RunStartArgs args) {
  start_run_from_panel(panel_.services, chat, ctx, std::move(args));
}

AutomationRunState& PanelDispatchHost::automations() { return panel_.automations; }

review_queue::ReviewPanelState& PanelDispatchHost::review() { return panel_.review; }

// Looks without taking: the prompts stay queued for the composer tools host, which reads and drops
// them.
bool PanelDispatchHost::phone_prompts_waiting() const { return !panel_.phone.prompts.empty(); }

void PanelDispatchHost::set_notice(std::string text) { panel_.set_notice(std::move(text)); }

}  // namespace vessarin::agent_panel
