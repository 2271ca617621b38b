// The panel's per-frame intake (AgentPanel::drain_events): job results
// first, then the run events of every chat of every open project, then the
// chats are moved along. Every receive is a non-blocking poll, and the
// applier bounds how much one chat takes a frame.
#include <algorithm>
#include <chrono>
#include <system_error>
#include <utility>

#include "account_manager/model_lists.hpp"
#include "account_manager/model_picker.hpp"
#include "account_manager/provider_sign_in.hpp"
#include "agent/phone_notify/phone_notify.hpp"
#include "agent_panel/agent_panel.hpp"
#include "agent_panel/runs/apply_events.hpp"
#include "composer_tools/slash_runner.hpp"
#include "agent_panel/parts/cross_project_result.hpp"
#include "agent_panel/hosts/panel_campaign_host.hpp"
#include "agent_panel/hosts/panel_dispatch_host.hpp"
#include "agent_panel/hosts/panel_mission_views_host.hpp"
#include "agent_panel/parts/project_start.hpp"
#include "agent_panel/runs/run_end.hpp"
#include "agent_panel/run_start/operator_queue.hpp"
#include "agent_panel/run_start/panel_run.hpp"
#include "agent_panel/runs/season_fold.hpp"
#include "campaign_scheduler/campaign_conductor.hpp"
#include "campaign_scheduler/campaign_ops.hpp"
#include "chat_view/queue_window/queue_actions.hpp"
#include "dispatch/automation_runs.hpp"
#include "dispatch/dispatches.hpp"
#include "mission_views/campaigns/campaign_launch.hpp"
#include "mission_views/campaigns/plan_capture.hpp"
#include "mission_views/mission_card_host.hpp"
#include "mission_views/mission_resume.hpp"
#include "mission_views/mission_tracking.hpp"
#include "perf/perf_recorder.hpp"
#include "settings/user_files.hpp"
#include "util/blocking_check.hpp"
#include "util/fs.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace vessarin::agent_panel {

namespace {

using sessions::EntryRole;

// Takes every message of a job channel (a channel whose senders are gone is
// simply empty).
template <typename T, typename F>
bool drain_job_channel(const ChannelPtr<T>& channel, F&& apply) {
  if (!channel) return false;
  bool took = false;
  while (std::optional<T> message = channel->try_recv()) {
    took = true;
    apply(std::move(*message));
  }
  return took;
}

void drain_file_index(AgentPanel& panel) {
  drain_job_channel(panel.services.jobs.file_index, [&](FileIndexResult r) {
    // A list for a folder that is no longer asked for is dropped.
    if (!panel.file_list.file_index_folder || *panel.file_list.file_index_folder != r.folder) return;
    panel.file_list.file_index = std::move(r.paths);
    panel.file_list.file_index_loading = false;
    ++panel.file_list.file_index_revision;
  });
}

bool drain_xai_models(AgentPanel& panel) {
  return drain_job_channel(panel.services.jobs.xai_models, [&](XaiModelsResult r) {
    panel.model_lists.xai_models_loading = false;
    panel.model_lists.xai_models_loaded = true;
    if (r.models) {
      panel.services.account_models = std::move(*r.models);
      // Kept for the next start by the choice files' writer (a job in the
      // window); a failed write is ignored.
      (void)settings::write_grok_model_ids(settings::UserFolders::for_user(), panel.services.account_models);
      panel.model_lists.model_status = std::to_string(panel.services.account_models.size()) + " models from account";
    } else {
      panel.model_lists.model_status = r.message ? *r.message : std::string("No models returned \u2014 using offline list");
    }
  });
}

bool drain_copilot_models(AgentPanel& panel) {
  return drain_job_channel(panel.services.jobs.copilot_models, [&](CopilotModelsResult r) {
    panel.model_lists.copilot_models_loading = false;
    if (r.error) {
      panel.model_lists.copilot_status = std::move(*r.error);
      return;
    }
    if (r.models.empty()) {
      panel.model_lists.copilot_status = "No Copilot models returned";
      return;
    }
    panel.services.copilot_models = std::move(r.models);
    panel.model_lists.copilot_status = std::to_string(panel.services.copilot_models.size()) + " Copilot models available";
    const bool listed = std::any_of(panel.services.copilot_models.begin(), panel.services.copilot_models.end(),
                                    [&](const settings::CopilotModel& m) { return m.id == panel.services.copilot_model; });
    if (!listed) {
      panel.services.copilot_model = panel.services.copilot_models.front().id;
      save_copilot_model(ChoiceFiles{settings::UserFolders::for_user()}, panel.services.copilot_model);
    }
  });
}

// A campaign outcome on the paired phones and the operator's topic (none
// in a window without a notification fan-out).
void campaign_phone_notice(AgentPanel& panel, agent::phone_notify::PhoneCategory category, const std::string& title,
                           const std::string& body) {
  if (!panel.services.run_services || !panel.services.run_services->phone.notify) return;
  agent::phone_notify::send_phone_notification(*panel.services.run_services->phone.notify, category, title, body, false);
}

bool drain_draft_pull_requests(AgentPanel& panel) {
  return drain_job_channel(panel.services.jobs.draft_pull_request, [&](DraftPullRequestResult r) {
    const std::string text =
        r.ok ? "Draft PR opened for campaign \"" + r.campaign + "\" from `" + r.branch + "`: " + r.text
             : "Could not open a draft PR for campaign \"" + r.campaign + "\" from `" + r.branch + "`: " + r.text;
    panel.visible().transcript.entries.push_back(new_transcript_entry(EntryRole::Note, text));
    campaign_phone_notice(panel, agent::phone_notify::PhoneCategory::Completion, r.heading + " \u2014 campaign finished",
                          (r.ok ? "Draft PR opened: " : "Draft PR failed: ") + r.text);
  });
}

bool drain_campaign_ships(AgentPanel& panel) {
  return drain_job_channel(panel.services.jobs.campaign_ship, [&](CampaignShipResult r) {
    panel.shipping.shipping_campaigns.erase(r.campaign_id);
    panel.services.conductor.ships_in_flight.erase(r.campaign_id);
    if (!r.ok) {
      panel.visible().transcript.entries.push_back(new_transcript_entry(
          EntryRole::Error, "Could not ship campaign \"" + r.campaign_title + "\" (" + r.campaign_id + "): " + r.text));
      campaign_phone_notice(panel, agent::phone_notify::PhoneCategory::Attention,
                            r.heading + " \u2014 campaign needs attention", r.text);
      if (r.recovery) {
        std::string prompt = "Campaign `" + r.campaign_id + "` (\"" + r.campaign_title +
                             "\") failed to ship via the deterministic Commit/Merge path. Failure payload:";
        prompt += "\n\n```\n" + r.text + "\n```";
        prompt +=
            "\n\nCampaign status was restored to ReadyForReview. Resolve merge conflicts in the kept integration "
            "worktree if present, or fix the verification gate with a command that exists in THIS repo (do not "
            "assume scripts/ci.sh), then call CampaignPromote(campaign_id=\"" +
            r.campaign_id +
            "\", verify_command optional). On success the campaign is marked Done automatically \u2014 do not call "
            "CampaignReviewComplete. Do not invent a second merge if bytes are already on main.";
        queue_kickoff(panel.services, panel.visible(), "Ship failed \u2014 campaign `" + r.campaign_id + "`", std::move(prompt));
      }
      return;
    }
    // The shipped campaign's reply follows in the chat.
    panel.visible().transcript.entries.push_back(
        new_transcript_entry(EntryRole::Assistant, r.text + " (" + r.campaign_id + ")"));
    campaign_phone_notice(panel, agent::phone_notify::PhoneCategory::Completion, r.heading + " \u2014 campaign shipped",
                          r.text);
    panel.shipping.checkout_changed = true;
  });
}

// A chat whose channel holds nothing has nothing to apply: an idle frame
// then costs the poll.
bool has_events(const ChatChannel& chat) {
  return chat.events && (chat.events->size() > 0 || !chat.mission_lookup.held_events.empty()) && !chat.mission_lookup.pending;
}

// A chat that is not on screen takes its events in place; the outcomes of
// cross-project work its runs' ends report are delivered right after it.
void apply_background_events(AgentPanel& panel, ChatChannel& chat, ui::Context& ctx,
                             const std::optional<std::filesystem::path>& folder) {
  if (!has_events(chat)) return;
  apply_events(panel.services, chat, ctx, chat.project_folder ? chat.project_folder : folder, false);
  settle_cross_project_reports(panel.services, *panel.commands, panel.open_sessions(), ctx);
}

void apply_parked_events(AgentPanel& panel, ui::Context& ctx) {
  for_each_parked_chat(panel, [&](ProjectSession& project, ChatChannel& chat) {
    apply_background_events(panel, chat, ctx, project.folder);
  });
}

void run_parked_queues(AgentPanel& panel, ui::Context& ctx) {
  for_each_parked_chat(panel, [&](ProjectSession& project, ChatChannel& chat) {
    const auto folder = run_folder(chat);
    if (!folder || (!operator_queue_ready(chat) && !chat.prompts.routing)) return;
    if (run_operator_queue(panel.services, project, chat, *folder, ctx, current_model_id(panel.services), panel.services.agent_mode)) {
      ctx.request_repaint("agent_parked_queue");
    }
  });
}

}  // namespace

bool AgentPanel::poll_sign_in_results(ui::Context& /*ctx*/) {
  return drain_job_channel(services.jobs.sign_in, [&](SignInResult r) {
    model_lists.sign_in_in_progress = false;
    const std::uint8_t provider = std::exchange(model_lists.sign_in_provider, std::uint8_t{255});
    // Who is signed in now, as the job read it once it was done.
    if (r.connection) take_model_connection(services, std::move(*r.connection));
    // Paired phones learn whether a Grok session exists now, whatever the
    // sign-in's outcome.
    if (provider == 0) publish_grok_auth_status(services, grok_session_stored(services));
    model_lists.sign_in_status = r.ok ? "Signed in as " + r.text : "Sign-in failed: " + r.text;
    // A signed-in account brings its own Grok models (nothing starts
    // without a stored Grok session).
    if (r.ok) refresh_xai_models(services, model_lists);
  });
}

void AgentPanel::drain_events(ui::Context& ctx, const std::optional<std::filesystem::path>& workspace) {
  // 1. The workspace's prompt drafts, read once per project on the pool, and
  // every project's drafts written once the pause after a change is over.
  if (workspace) {
    if (ProjectSession* project = session_of(*workspace)) {
      ensure_prompt_drafts(*project, *workspace, system_clock(), drafts_pool(services), repaint_on(services.ctx));
    }
  }
  for (ProjectSession& project : sessions) {
    if (!project.folder.empty()) (void)save_due_prompt_drafts(project, project.folder, drafts_pool(services));
  }
  perf::PerfScope scope("agent.drain");
  // 2-7. Job results.
  drain_file_index(*this);
  bool changed = poll_sign_in_results(ctx);
  changed |= drain_xai_models(*this);
  changed |= drain_copilot_models(*this);
  changed |= drain_draft_pull_request_lookups(services, open_sessions());
  changed |= drain_draft_pull_requests(*this);
  changed |= drain_campaign_ship_lookups(services, shipping, open_sessions());
  changed |= drain_campaign_ships(*this);
  changed |= campaigns::drain_campaign_launches(services, open_sessions());
  changed |= campaigns::drain_created_campaigns(services, open_sessions());
  changed |= drain_agent_runs_recorded(open_sessions(), services);
  changed |= drain_run_end_records(open_sessions(), services);
  // Campaigns runs left ready for review, shipped as the agent handles them.
  for (ShipQueueRequest& r : std::exchange(services.conductor.campaign_ship_queue, {})) {
    start_campaign_shipping(services, shipping, open_sessions(), r.workspace, r.campaign_id, true);
    changed = true;
  }
  PanelCampaignHost campaign_host(*this);
  changed |= drain_campaign_conductor(campaign_host);
  changed |= drain_github_state(services);
  changed |= drain_model_connection(services);
  changed |= drain_github_sign_out(services, model_lists);
  changed |= drain_season_folds(services, open_sessions());
  changed |= drain_compactions(services, open_sessions());
  changed |= drain_gate_removals(services, open_sessions());
  PanelMissionViewsHost mission_host(*this);
  changed |= drain_mission_resumes(mission_host);
  changed |= drain_campaign_aborts(services, open_sessions());
  changed |= drain_project_starts(services, sessions);
  changed |= drain_mission_lookups(services, open_sessions());
  // Drafts sent into a queue, once their documents were read.
  open_sessions().for_each_chat([&](ChatChannel& chat) { changed |= take_draft_sends(chat); });
  // User turns whose run's thread read their checkpoint watermark.
  open_sessions().for_each_chat([&](ChatChannel& chat) { changed |= take_turn_watermark(chat); });
  // 8.
  if (changed) ctx.request_repaint("agent_jobs");
  // 9. The shown chat.
  apply_events(services, *commands, open_sessions(), ctx, workspace, true);
  // 10. The shown project's other chats, each where it is.
  for (ChatChannel& chat : shown().channels) {
    if (!has_events(chat)) continue;
    apply_events(services, chat, ctx, chat.project_folder, false);
    settle_cross_project_reports(services, *commands, open_sessions(), ctx);
  }
  // 11-12. Kickoffs and wake-ups of the shown project, then of each parked one.
  advance_idle_chats(services, shown(), ctx, false);
  for_each_parked_session(*this, [&](ProjectSession& project) { advance_idle_chats(services, project, ctx, true); });
  // 13-15. Dispatch cards, finished dispatches and the merge-back of
  // isolated chats (their git on the blocking pool, answers taken here).
  PanelDispatchHost dispatch_host(*this);
  drain_dispatch_steps(dispatch_host, ctx);
  // 16. Finished automation runs.
  finish_automation_runs(dispatch_host, ctx);
  // 17.
  apply_parked_events(*this, ctx);
  // 18.
  run_parked_queues(*this, ctx);
}

void AgentPanel::apply_all_pending_events(ui::Context& ctx, const std::optional<std::filesystem::path>& workspace) {
  // A run still sending keeps its channel full; the bound ends the loop
  // then, long after what was waiting was taken.
  for (int pass = 0; pass < 1000; ++pass) {
    (void)drain_mission_lookups(services, open_sessions());
    bool any = false;
    if (has_events(visible())) {
      apply_events(services, *commands, open_sessions(), ctx, workspace, true);
      any = true;
    }
    for (ChatChannel& chat : shown().channels) {
      if (!has_events(chat)) continue;
      apply_events(services, chat, ctx, chat.project_folder, false);
      settle_cross_project_reports(services, *commands, open_sessions(), ctx);
      any = true;
    }
    for_each_parked_chat(*this, [&](ProjectSession& project, ChatChannel& chat) {
      if (!has_events(chat)) return;
      apply_background_events(*this, chat, ctx, project.folder);
      any = true;
    });
    if (any) continue;
    // A chat's events wait for its mission lookup: these are the last
    // saves before the window hands over, so they wait for its answer (a
    // bounded wait; the answer is put back for the drain above).
    bool waiting = false;
    open_sessions().for_each_chat([&](const ChatChannel& chat) { waiting |= chat.mission_lookup.pending; });
    if (!waiting) return;
    AllowBlocking handover(BlockingReason::HandOver);
    std::optional<MissionLookupResult> answer = services.jobs.mission_lookup->recv_for(std::chrono::seconds(5));
    if (!answer) return;
    (void)services.jobs.mission_lookup->send(std::move(*answer));
  }
}

}  // namespace vessarin::agent_panel
