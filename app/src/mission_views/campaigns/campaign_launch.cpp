/*
 * Starts a campaign in three steps: the calling side checks the run limits, a job on the brain
 * lanes counts the missions and updates the store, and a later drain applies the answer to the
 * chat that asked. One `CampaignLaunchResult` travels through all of them, first as the request
 * and then as the answer. A launching mark set before posting and cleared when the answer is taken
 * keeps the same launch from being posted twice; restarts have their own mark and channel.
 * `apply_campaign_launch` then either arms the conductor or leaves a notice saying why not.
 */
#include "mission_views/campaigns/campaign_launch.hpp"

#include <memory>
#include <string>
#include <utility>

#include "agent/run_start/run_admission.hpp"
#include "mission_views/campaigns/plan_dialog_host.hpp"
#include "mission_views/mission_card_host.hpp"
#include "brain/missions/campaign_engine.hpp"
#include "brain/missions/campaign_scheduling.hpp"
#include "brain/campaign/campaign_file.hpp"
#include "chat_parts/run_services.hpp"
#include "chat_text/notice_records.hpp"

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

// Fills the request on the calling side, before any job exists, because it reads the panel's and
// project's live state. The channel id and workspace are what the drain later uses to find the
// asking chat again.
CampaignLaunchResult campaign_launch_ask(PanelServices& svc, ProjectSession& project,
                                         const std::filesystem::path& workspace, std::string_view campaign_id,
                                         std::string_view what) {
  namespace rs = agent::run_start;
  CampaignLaunchResult ask;
  ask.channel_id = project.visible.channel_id;
  ask.workspace = workspace;
  ask.campaign_id = std::string(campaign_id);
  ask.what = std::string(what);
  // 3. The run limits, for a campaign run in the panel's approach: what is
  // in flight now (the answer reports it only once the count says the
  // campaign has missions, keeping the refusals' order).
  const rs::Admission admission = rs::check_run_admission(admission_snapshot(svc, project, project.visible),
                                                          rs::RunAdmissionKind::MissionRun,
                                                          svc.settings_mirror.worktree_isolation);
  // The reason is carried as a plain byte and cast back to `DeferralReason` in
  // `apply_campaign_launch`; both casts must change together.
  if (admission.blocked) ask.deferred = static_cast<std::uint8_t>(admission.reason);
  return ask;
}

// The job's half of a launch. It reports through `out`: `no_missions_title` set means the campaign
// is empty, `deferred` still set means the limits refused it, and neither means it may be armed.
void launch_in_store(const std::shared_ptr<brain::missions::MissionEngine>& missions, CampaignLaunchResult& out,
                     bool fresh_start, bool isolated) {
  std::size_t count = 0;
  // Missions count in whatever state they are, so a campaign whose missions have all failed still
  // passes, and a fresh start can reopen them.
  for (const brain::rpg::Quest& q : missions->load_quests(out.workspace)) {
    if (q.campaign_id && *q.campaign_id == out.campaign_id) ++count;
  }
  // 1.-2. A campaign without missions never becomes current.
  if (count == 0) {
    const auto campaign = brain::campaign::find_campaign(out.workspace, out.campaign_id, missions->clock());
    // Falls back to the id when the campaign record cannot be found, so the notice still names
    // something.
    out.no_missions_title = campaign ? campaign->title : out.campaign_id;
    return;
  }
  // Leaves before the store is written: a deferred launch neither fixes the approach nor reopens
  // missions.
  if (out.deferred) return;
  // 4. The approach (kept when the campaign has one) and, for a fresh
  // start, its failed and blocked missions active again.
  (void)brain::missions::lock_campaign_approach(
      missions->store(), out.workspace, out.campaign_id,
      isolated ? brain::campaign::CampaignApproach::Isolated : brain::campaign::CampaignApproach::Serial);
  if (fresh_start) brain::missions::CampaignEngine(missions).reopen_campaign_missions(out.workspace, out.campaign_id);
}

// True means only that the job was posted; whether the campaign was admitted is known once its
// answer is applied. A restart is recognised by `restart_admitted_note` being present, even if the
// note is empty.
bool launch_campaign_mission(PanelServices& svc, ProjectSession& project, const std::filesystem::path& workspace,
                             std::string_view campaign_id, bool fresh_start, std::string_view what,
                             std::optional<std::string> restart_admitted_note) {
  std::shared_ptr<brain::missions::MissionEngine> missions = svc.run_services ? svc.run_services->missions : nullptr;
  // Without a mission board there are no missions to count.
  if (!missions) {
    project.visible.transcript.entries.push_back(
        new_transcript_entry(sessions::EntryRole::Error, no_missions_notice(campaign_id)));
    return false;
  }
  const bool restart = restart_admitted_note.has_value();
  // Restarts share one flag, so a single one can be out whatever its campaign, while other
  // launches are held back per campaign id.
  if (restart ? svc.conductor.restart_resume_launching : svc.conductor.campaigns_launching.contains(campaign_id)) {
    return false;
  }
  CampaignLaunchResult ask = campaign_launch_ask(svc, project, workspace, campaign_id, what);
  ask.admitted_note = std::move(restart_admitted_note);
  if (restart) {
    svc.conductor.restart_resume_launching = true;
  } else {
    svc.conductor.campaigns_launching.insert(std::string(campaign_id));
  }
  ChannelPtr<CampaignLaunchResult> results = restart ? svc.jobs.restart_launch : svc.jobs.campaign_launch;
  // The settings are read now and the context copied, so the job never touches `svc`. The lambda
  // is mutable because the job fills in `ask` and then moves it into the channel.
  svc.jobs.brain_lanes->post(workspace, [missions, results, ctx = svc.ctx, ask = std::move(ask), fresh_start,
                                         isolated = svc.settings_mirror.worktree_isolation]() mutable {
    launch_in_store(missions, ask, fresh_start, isolated);
    results->send(std::move(ask));
    ctx.request_repaint("campaign launch");
  });
  return true;
}

// Returns true only when the conductor was armed. Results from a plan also get their card first
// and the approval note last, with the launch's own notice between them.
bool apply_campaign_launch(PanelServices& svc, ChatChannel& chat, const CampaignLaunchResult& r) {
  if (r.from_plan) {
    chat.plan.approving = false;
    // The plan window stays open with the error, and no card or note is added, so the user can
    // approve again.
    if (r.create_error) {
      chat.plan.error = *r.create_error;
      return false;
    }
    // 5. Its card, the conductor armed on it, the notice; the window closes.
    sessions::TranscriptEntry card = new_transcript_entry(sessions::EntryRole::Summary, "");
    auto records = std::make_shared<chat_text::NoticeRecords>();
    records->campaign = chat_text::CampaignCardRecord{r.campaign_id, true, false, "", r.title, r.goal, r.mission_count};
    card.notice = std::move(records);
    chat.transcript.entries.push_back(std::move(card));
  }
  bool admitted = false;
  // Checked before `deferred`, because an empty campaign can carry both: the job leaves the
  // deferral in place when it finds no missions.
  if (r.no_missions_title) {
    chat.transcript.entries.push_back(
        new_transcript_entry(sessions::EntryRole::Error, no_missions_notice(*r.no_missions_title)));
  } else if (r.deferred) {
    push_deferred_notice(svc, r.what, static_cast<agent::run_start::DeferralReason>(*r.deferred));
  } else {
    // 5. The conductor drives it from the next pass.
    svc.conductor.conductor_campaign = r.campaign_id;
    // Serial progress belongs to whatever was driven before and must not carry over to the newly
    // armed campaign.
    svc.conductor.serial_mission_id.reset();
    svc.conductor.serial_baseline.reset();
    admitted = true;
    if (r.admitted_note) chat.transcript.entries.push_back(new_transcript_entry(sessions::EntryRole::Note, *r.admitted_note));
  }
  if (r.from_plan) {
    chat.transcript.entries.push_back(
        new_transcript_entry(sessions::EntryRole::Note, plan_approved_notice(r.title, r.mission_count)));
    chat.record.save_requested = true;
    chat.plan.error.reset();
    chat.plan.open = false;
  }
  return admitted;
}

// Empties the channel in one call and returns whether anything was taken, including answers whose
// chat is gone.
bool drain_campaign_launches(PanelServices& svc, PanelSessions chats) {
  bool took = false;
  while (std::optional<CampaignLaunchResult> r = svc.jobs.campaign_launch->try_recv()) {
    took = true;
    // Done before the chat lookup, so a chat closed meanwhile does not leave its campaign marked
    // as launching. Plan results are skipped, as the mark belongs to `launch_campaign_mission`.
    if (!r->from_plan) svc.conductor.campaigns_launching.erase(r->campaign_id);
    // The chat that asked, or its project, closed meanwhile: dropped.
    if (ChatChannel* chat = project_chat_by_id(chats, r->workspace, r->channel_id)) {
      (void)apply_campaign_launch(svc, *chat, *r);
      chat->record.save_requested = true;
    }
  }
  return took;
}

// Takes at most one answer. Nothing means none is waiting, false means the restart was dropped or
// not admitted, and true means the conductor is armed.
std::optional<bool> take_restart_launch(PanelServices& svc, PanelSessions chats) {
  std::optional<CampaignLaunchResult> r = svc.jobs.restart_launch->try_recv();
  if (!r) return std::nullopt;
  svc.conductor.restart_resume_launching = false;
  ChatChannel* chat = project_chat_by_id(chats, r->workspace, r->channel_id);
  if (!chat) return false;
  return apply_campaign_launch(svc, *chat, *r);
}

}  // namespace vessarin::agent_panel::campaigns
