#include "agent_panel/campaigns/campaign_launch.hpp"

#include <string>

#include "agent/run_start/run_admission.hpp"
#include "brain/missions/campaign_engine.hpp"
#include "brain/missions/campaign_scheduling.hpp"
#include "brain/campaign/campaign_file.hpp"
#include "chat_parts/run_services.hpp"
#include "util/time.hpp"

namespace vessarin::agent_panel::campaigns {

std::string no_missions_notice(std::string_view title) {
  return "Campaign \"" + std::string(title) +
         "\" has no missions, so it cannot start. Open Campaigns to delete it, then create the plan again.";
}

std::string launch_test_label(std::string_view campaign_id) {
  return "Launch test \u2014 campaign `" + std::string(campaign_id) + "`";
}

std::string launch_test_prompt(std::string_view campaign_id) {
  return "Campaign `" + std::string(campaign_id) +
         "` is ready for user review. Launch the project with the campaign changes so I can test it. Use the "
         "campaign integration branch/worktree if it exists, run the app with the normal project command, and tell "
         "me exactly what is running and what I should test. Do not merge to main yet.";
}

bool launch_campaign_mission(PanelServices& svc, ProjectSession& project, const std::filesystem::path& workspace,
                             std::string_view campaign_id, bool fresh_start, std::string_view what) {
  namespace rs = agent::run_start;
  std::shared_ptr<brain::missions::MissionEngine> missions = svc.run_services ? svc.run_services->missions : nullptr;
  std::size_t count = 0;
  if (missions) {
    for (const brain::rpg::Quest& q : missions->load_quests(workspace)) {
      if (q.campaign_id && *q.campaign_id == campaign_id) ++count;
    }
  }
  // 1.-2. A campaign without missions never becomes current.
  if (count == 0) {
    const Clock& clock = missions ? missions->clock() : system_clock();
    const auto campaign = brain::campaign::find_campaign(workspace, campaign_id, clock);
    project.visible.transcript.entries.push_back(new_transcript_entry(
        sessions::EntryRole::Error, no_missions_notice(campaign ? campaign->title : std::string(campaign_id))));
    return false;
  }
  // 3. The run limits, for a campaign run in the panel's approach.
  const bool isolated = svc.settings_mirror.worktree_isolation;
  const rs::Admission admission = rs::check_run_admission(admission_snapshot(svc, project, project.visible),
                                                          rs::RunAdmissionKind::MissionRun, isolated);
  if (admission.blocked) {
    push_deferred_notice(svc, what, admission.reason);
    return false;
  }
  // 4. The approach (kept when the campaign has one) and, for a fresh
  // start, its failed and blocked missions active again. Failures of these
  // two writes do not stop the start: the conductor reads what is stored.
  (void)brain::missions::lock_campaign_approach(
      missions->store(), workspace, campaign_id,
      isolated ? brain::campaign::CampaignApproach::Isolated : brain::campaign::CampaignApproach::Serial);
  if (fresh_start) brain::missions::CampaignEngine(missions).reopen_campaign_missions(workspace, campaign_id);
  // 5. The conductor drives it from the next pass.
  svc.conductor.conductor_campaign = std::string(campaign_id);
  svc.conductor.serial_mission_id.reset();
  svc.conductor.serial_baseline.reset();
  return true;
}

}  // namespace vessarin::agent_panel::campaigns
