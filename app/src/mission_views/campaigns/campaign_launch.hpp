// The one way a campaign becomes the campaign the panel drives: it must
// have missions and the run limits must admit a campaign run; then the
// campaign takes the panel's approach (when it has none yet), a fresh
// start reopens its failed and blocked missions, and the conductor is
// armed on it. The conductor starts the missions' runs on later passes.
// The count and the writes wait on the quest store and the brain lock, so
// they run as a job on the project's brain lane; a later frame's drain
// says why it declined or arms the conductor.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <memory>
#include <optional>

#include "brain/missions/mission_engine.hpp"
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

// Asks for the launch; false when it cannot be asked (a launch of the
// campaign is already running). The answer (`drain_campaign_launches`)
// arms the conductor, or refuses: the no-missions error in the chat shown
// at the ask, or "{what} deferred: {reason}" in the panel's notices (the
// run limits as they were at the ask); the earlier campaign stays the
// conductor's. With `restart_admitted_note` the answer goes to the
// relaunch's resume (`take_restart_launch`), which posts the note once
// admitted.
bool launch_campaign_mission(PanelServices& svc, ProjectSession& project, const std::filesystem::path& workspace,
                             std::string_view campaign_id, bool fresh_start, std::string_view what,
                             std::optional<std::string> restart_admitted_note = std::nullopt);

// The ask as the frame takes it: the chat shown (where the answer posts),
// the run limits' answer for a campaign run.
CampaignLaunchResult campaign_launch_ask(PanelServices& svc, ProjectSession& project,
                                         const std::filesystem::path& workspace, std::string_view campaign_id,
                                         std::string_view what);
// The job's half of a launch: the campaign's missions counted, then, when
// admitted, its approach locked and (for a fresh start) its failed and
// blocked missions reopened. Failures of these two writes do not stop the
// start: the conductor reads what is stored.
void launch_in_store(const std::shared_ptr<brain::missions::MissionEngine>& missions, CampaignLaunchResult& out,
                     bool fresh_start, bool isolated);
// Applies an answer to the chat that asked (a plan approval's card, the
// refusal or the armed conductor, the approval's notice); true when it
// was admitted.
bool apply_campaign_launch(PanelServices& svc, ChatChannel& chat, const CampaignLaunchResult& r);
// Takes the launch answers; one whose chat or project closed is dropped.
bool drain_campaign_launches(PanelServices& svc, PanelSessions chats);
// The relaunch resume's answer, applied: none while it runs or was not
// asked, else whether it was admitted.
std::optional<bool> take_restart_launch(PanelServices& svc, PanelSessions chats);

}  // namespace vessarin::agent_panel::campaigns
