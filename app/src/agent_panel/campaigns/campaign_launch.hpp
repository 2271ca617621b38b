// The one way a campaign becomes the campaign the panel drives: it must
// have missions and the run limits must admit a campaign run; then the
// campaign takes the panel's approach (when it has none yet), a fresh
// start reopens its failed and blocked missions, and the conductor is
// armed on it. The conductor starts the missions' runs on later passes.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "chat_parts/panel_services.hpp"
#include "chat_parts/project_session.hpp"

namespace vessarin::agent_panel::campaigns {

// "Campaign "{}" has no missions, so it cannot start. Open Campaigns to
// delete it, then create the plan again."
std::string no_missions_notice(std::string_view title);

// "Launch test — campaign `{id}`" and the prompt that asks the agent to
// launch the project with the campaign's changes for the operator to test.
std::string launch_test_label(std::string_view campaign_id);
std::string launch_test_prompt(std::string_view campaign_id);

// True when the campaign became the conductor's. Refusals: the no-missions
// error in the visible chat, or "{what} deferred: {reason}" in the
// panel's notices; the earlier campaign stays the conductor's.
bool launch_campaign_mission(PanelServices& svc, ProjectSession& project, const std::filesystem::path& workspace,
                             std::string_view campaign_id, bool fresh_start, std::string_view what);

}  // namespace vessarin::agent_panel::campaigns
