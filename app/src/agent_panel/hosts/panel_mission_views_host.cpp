/*
 * Forwards the mission views' asks to the panel, with the plan dialog's cache handed out by
 * reference so it outlasts this short-lived host.
 */
#include "agent_panel/hosts/panel_mission_views_host.hpp"

#include <utility>

#include "agent_panel/agent_panel.hpp"

namespace vessarin::agent_panel {

PanelServices& PanelMissionViewsHost::services() { return panel_.services; }

PanelSessions PanelMissionViewsHost::open_sessions() { return panel_.open_sessions(); }

app::CommandList& PanelMissionViewsHost::commands() { return *panel_.commands; }

void PanelMissionViewsHost::reset_shown_chat() { panel_.reset_session(false); }

// Replaces any earlier focus. This is the field a review jump to a campaign or mission also sets.
void PanelMissionViewsHost::focus(review_queue::PanelFocus focus) { panel_.focus = std::move(focus); }

campaigns::PlanHostCache& PanelMissionViewsHost::plan_host() { return panel_.campaign_views.plan_host; }

}  // namespace vessarin::agent_panel
