/*
 * Stop acts on the shown project with the composer's own stop function, so both buttons share one
 * path.
 */
#include "agent_panel/hosts/panel_control_overlay_host.hpp"

#include "agent_panel/agent_panel.hpp"
#include "composer/composer_actions.hpp"

namespace vessarin::agent_panel {

ChatChannel& PanelControlOverlayHost::visible() { return panel_.visible(); }

void PanelControlOverlayHost::stop_agent() { stop_running_agent(panel_.services, panel_.shown()); }

}  // namespace vessarin::agent_panel
