/*
 * Gives the Command Center window live references to the panel's state, so what the window changes
 * there is still in place when a new host is made for the next frame. The shown project is looked
 * up again on each call, which keeps answers right after a project switch.
 */
#include "agent_panel/hosts/panel_command_center_host.hpp"

#include "agent_panel/agent_panel.hpp"
#include "agent_panel/runs/apply_events.hpp"
#include "agent_panel/parts/channel_tabs.hpp"
#include "command_center/command_center.hpp"

namespace vessarin::agent_panel {

PanelServices& PanelCommandCenterHost::services() { return panel_.services; }

ProjectSession& PanelCommandCenterHost::shown() { return panel_.shown(); }

app::CommandList& PanelCommandCenterHost::commands() { return *panel_.commands; }

command_center::CommandCenterState& PanelCommandCenterHost::state() { return panel_.command_center; }

const command_center::AgentStatsById& PanelCommandCenterHost::agent_stats() { return panel_.roster_cache.agent_stats; }

const command_center::AgentAvatarsById& PanelCommandCenterHost::agent_avatars() {
  return panel_.roster_cache.agent_avatars;
}

const std::optional<review_queue::PanelFocus>& PanelCommandCenterHost::focus() { return panel_.focus; }

// The index counts the shown project's channels, which do not include the chat already visible.
void PanelCommandCenterHost::switch_to_chat(std::size_t index) { switch_to_channel(panel_.shown(), index); }

double PanelCommandCenterHost::clock_s() { return panel_clock_s(panel_.services); }

}  // namespace vessarin::agent_panel
