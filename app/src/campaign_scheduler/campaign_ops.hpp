// The agent panel's campaign operations around a campaign's runs and its
// end: the model route and effort a campaign mission's run takes (or the
// reason it cannot run), the ready-for-review announcement with its card
// and phone notice, the draft pull request from the integration branch (a
// blocking-pool job whose answer the event drain posts), the finish labels,
// the project label of phone notices, and the abort. All on the UI thread
// except the draft pull request job, which owns copies of what it needs.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/model/events.hpp"
#include "agent/roster/roster.hpp"
#include "agent/run_start/model_offer.hpp"
#include "brain/missions/campaign_scheduling.hpp"
#include "brain/rpg/quest_records.hpp"
#include "chat_parts/conductor_effects.hpp"
#include "util/result.hpp"
#include "util/time.hpp"

namespace vessarin::brain::missions {
class MissionEngine;
}

namespace vessarin::agent_panel {
struct PanelServices;
struct ChatChannel;

struct ProjectSession;
struct PanelSessions;

// "mission", "campaign", "agent", "app".
std::string_view route_origin_word(brain::missions::RouteOrigin origin);

// The route of a campaign mission's run: the first of the mission's, the
// campaign's and the agent's routes that is set, refused when the panel
// cannot reach it now. On success the visible chat's next-run effort is the
// mission's, else the panel's; the agent comes back with the resolved route
// (none when none was given). Errors: "campaign {id} no longer exists",
// "{origin} model route "{route}" is unavailable: {why}. Connect that route
// or clear the override."
Result<std::optional<agent::roster::Agent>> resolve_mission_run_route(
    PanelServices& panel, ChatChannel& chat, const std::filesystem::path& workspace, std::string_view campaign_id,
    const brain::rpg::Quest& mission, const std::optional<agent::roster::Agent>& agent);

// The same over copies of what the panel holds (the route choices it can
// reach and its selected effort), for work off the UI thread: the agent
// with the resolved route and the effort the mission's run takes.
struct MissionRunRoute {
  std::optional<agent::roster::Agent> agent;
  std::uint8_t effort = 255;
};
Result<MissionRunRoute> resolve_mission_route_over(const std::vector<agent::run_start::ModelChoice>& choices,
                                                   std::uint8_t panel_effort, const std::filesystem::path& workspace,
                                                   std::string_view campaign_id, const brain::rpg::Quest& mission,
                                                   const std::optional<agent::roster::Agent>& agent,
                                                   const Clock& clock);

// What a campaign card and its phone event show of a campaign.
struct CampaignCardInfo {
  std::string id;
  std::string title;
  std::string goal;
  std::uint64_t mission_count = 0;
  bool announces_review = false;
};

// The phone's campaign card event.
agent::ev::CampaignCard campaign_card_event(const CampaignCardInfo& info, std::string_view status,
                                            std::string_view placement, bool promote_is_merge);

// The finish labels of a campaign in `project` (none: no project). A
// campaign whose approach was never recorded gets it now: isolated when its
// integration worktree exists, else serial.
brain::missions::FinishLabel campaign_finish_action(PanelServices& panel,
                                                    const std::optional<std::filesystem::path>& project,
                                                    std::string_view campaign_id);

// The last component of the visible chat's project folder (else its working
// folder); "Vessarin" without one.
std::string notification_project_label(const ProjectSession& project);

// Hands the card, with its finish texts `labels` (looked up off the frame),
// to the paired phones while a phone listens.
void publish_campaign_card(PanelServices& panel, const CampaignCardInfo& info,
                           const brain::missions::FinishLabel& labels);

// Whether a paired phone listens now.
bool phone_listens(const PanelServices& panel);

// The announcement of a campaign ready for review, with what it needs of
// the campaign read now (on the calling thread: the conductor's pass job,
// or a program that may wait).
conductor_effect::AnnounceReady campaign_ready_announcement(brain::missions::MissionEngine* missions,
                                                            const std::filesystem::path& workspace,
                                                            std::string_view campaign_id, const Clock& clock,
                                                            std::string message, std::string notification_body);

// Posts the message, publishes the review card, adds the card entry, then
// either opens the draft pull request (the setting on and an integration
// worktree found) or sends the "campaign finished" notice. Reads nothing:
// the announcement carries what it shows.
void announce_campaign_ready(PanelServices& panel, ProjectSession& project, const std::filesystem::path& workspace,
                             std::string_view campaign_id, const conductor_effect::AnnounceReady& ready);

// The Draft PR action: the integration branch is looked up on the blocking
// pool; `drain_draft_pull_request_lookups` then posts "Opening a draft PR
// from …" (or why there is none) in the project's shown chat and starts the
// job that pushes the branch and opens the draft pull request, whose outcome
// the event drain posts. A lookup whose project closed is dropped.
void open_campaign_draft_pr(PanelServices& panel, ProjectSession& project, const std::filesystem::path& workspace, std::string_view campaign_id);
bool drain_draft_pull_request_lookups(PanelServices& panel, PanelSessions chats);

// Aborts the campaign (its worktrees tidied): the conductor lets go of it
// at once, the abort itself is a job on the project's brain lane and
// `drain_campaign_aborts` posts its outcome in the chat that asked.
void abort_campaign_from_panel(PanelServices& panel, ChatChannel& chat, const std::filesystem::path& workspace,
                               std::string_view campaign_id);
// The answered aborts; one whose chat or project closed is dropped. True
// when one was taken.
bool drain_campaign_aborts(PanelServices& panel, PanelSessions chats);

}  // namespace vessarin::agent_panel
