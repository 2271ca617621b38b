/*
 * Drives a campaign from one mission to the next in passes. Each frame may start a pass: the
 * panel's state is copied into an input, a pool job works out a list of effects from it, and the
 * result returns through a channel. Draining applies those effects to the chats and the conductor
 * state, so the job itself changes neither. One flag, held from the posting until the result is
 * applied, keeps passes from overlapping. A separate check, made for a given mission, finds
 * campaigns whose missions have all settled and arms the conductor for them through a second
 * channel.
 */
#include "campaign_scheduler/campaign_conductor.hpp"

#include <algorithm>
#include <exception>
#include <utility>

#include "agent/phone_notify/phone_notify.hpp"
#include "campaign_scheduler/campaign_host.hpp"
#include "campaign_scheduler/campaign_ops.hpp"
#include "campaign_scheduler/campaign_shipping.hpp"
#include "campaign_scheduler/conductor_pass.hpp"
#include "chat_parts/run_services.hpp"
#include "agent/run_start/model_route.hpp"
#include "brain/campaign/campaign_file.hpp"
#include "brain/missions/mission_engine.hpp"
#include "util/blocking_pool.hpp"

namespace vessarin::agent_panel {

namespace {

namespace fx = conductor_effect;
namespace bm = brain::missions;

constexpr std::string_view kMissionRunningNote = "\u2192 Campaign mission running isolated in a worktree: ";

const Clock& conductor_clock(const PanelServices& panel) {
  return panel.run_services && panel.run_services->clock ? *panel.run_services->clock : system_clock();
}

// Posts `job` on the panel's blocking pool; false when it could not start.
template <typename Job>
bool post_conductor_job(PanelServices& panel, Job&& job) {
  // Only a failure to post is caught here; what the job throws later is its own concern, which is
  // why the pass job has its own handler.
  try {
    BlockingPool* pool = panel.run_services ? panel.run_services->start.pool : nullptr;
    (pool ? *pool : BlockingPool::global()).post(std::forward<Job>(job));
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// The chat a pass was taken for, where it is now in the shown project;
// none when it was closed meanwhile.
ChatChannel* conductor_chat(CampaignHost& host, std::uint64_t chat_id) {
  // The visible chat is tested by itself because the loop covers only the project's other
  // channels.
  if (host.visible().channel_id == chat_id) return &host.visible();
  for (ChatChannel& c : host.shown().channels) {
    if (c.channel_id == chat_id) return &c;
  }
  return nullptr;
}

// The worker chat of a launched isolated mission, in the project of the
// pass's workspace, with its run started there. The focused chat is left
// as it was: the run starts in the worker chat under its own session.
void launch_worker_chat(CampaignHost& host, const std::filesystem::path& workspace, fx::Launch& e) {
  ProjectSession* project = host.session_of(workspace);
  // When no open session matches the workspace, the worker chat goes to the shown project, so the
  // launch is not lost.
  if (project == nullptr) project = &host.shown();
  ChatChannel chat = host.new_chat();
  chat.session_key = std::move(e.session_key);
  // Copied here because the run arguments below still need the agent and move it out at the end;
  // the worktree path is likewise read several times and never moved.
  chat.agent = e.agent;
  chat.project_folder = workspace;
  chat.isolated = true;
  chat.isolation_worktree = e.worktree;
  chat.isolation_branch = e.branch;
  chat.worktree_folder = e.worktree;
  chat.worktree_return_repo = e.integration_worktree;
  chat.mission_focus = MissionFocus{e.mission_id, e.mission_name, std::string(kMissionInProgress)};
  chat.prompts.next_run_effort = e.effort;
  chat.transcript.entries.push_back(
      new_transcript_entry(sessions::EntryRole::Note, std::string(kMissionRunningNote) + e.mission_name));
  chat.transcript.entries.push_back(compose_run_request(chat, workspace, std::string(kNextMissionLabel), {}, {}));
  // From here on the mission counts as holding a worktree in the next pass's admission figures.
  host.services().conductor.missions_in_flight.insert(e.mission_id);
  project->channels.push_back(std::move(chat));
  // Taken from the list after the push, since the local chat has been moved from and the run must
  // start in the stored one.
  ChatChannel& worker = project->channels.back();
  RunStartArgs args;
  args.project_folder = workspace;
  args.run_folder = e.worktree;
  args.prompt = std::move(e.prompt);
  args.model = current_model_id(host.services());
  args.mode = host.services().agent_mode;
  args.agent = std::move(e.agent);
  host.start_run(worker, std::move(args));
  host.note_chats_changed();
}

void apply_conductor_pass(CampaignHost& host, ConductorPassResult r) {
  // Cleared when the result is applied, not when the job ends: a result still waiting in the
  // channel must hold back the next pass, which would otherwise be planned on state these effects
  // are about to change.
  host.services().conductor.conductor_pass_running = false;
  // A pass whose campaign is no longer driven (aborted, another one armed)
  // still shows what it did, but changes no conductor state.
  const bool current = host.services().conductor.conductor_campaign == r.campaign_id;
  ChatChannel* chat = conductor_chat(host, r.chat_id);
  const std::string label = notification_project_label(host.shown());
  for (ConductorEffect& effect : r.effects) {
    std::visit(
        [&](auto& e) {
          using T = std::decay_t<decltype(e)>;
          // Post and Notify are tested ahead of the check on current, so they happen even for a
          // campaign no longer driven. A new effect that changes conductor state or starts work
          // belongs below that check. A Post whose chat was closed goes to the visible chat.
          if constexpr (std::is_same_v<T, fx::Post>) {
            (chat ? *chat : host.visible()).transcript.entries.push_back(new_transcript_entry(e.role, std::move(e.text)));
          } else if constexpr (std::is_same_v<T, fx::Notify>) {
            if (host.services().run_services && host.services().run_services->phone.notify) {
              agent::phone_notify::send_phone_notification(*host.services().run_services->phone.notify,
                                                           agent::phone_notify::PhoneCategory::Attention,
                                                           label + " \u2014 campaign needs you", e.body, false);
            }
          } else if (!current) {
            return;
          } else if constexpr (std::is_same_v<T, fx::Stop>) {
            // With no campaign set, run_campaign_conductor returns at its first test until another
            // one is armed.
            host.services().conductor.conductor_campaign.reset();
          } else if constexpr (std::is_same_v<T, fx::SetSerialMission>) {
            host.services().conductor.serial_mission_id = std::move(e.mission_id);
          } else if constexpr (std::is_same_v<T, fx::SetBaseline>) {
            host.services().conductor.serial_baseline = std::move(e.baseline);
          } else if constexpr (std::is_same_v<T, fx::TakeError>) {
            host.services().conductor.last_run_error.reset();
          } else if constexpr (std::is_same_v<T, fx::SetAgent>) {
            if (chat) chat->agent = std::move(e.agent);
          } else if constexpr (std::is_same_v<T, fx::SetEffort>) {
            if (chat) chat->prompts.next_run_effort = e.effort;
          } else if constexpr (std::is_same_v<T, fx::Kickoff>) {
            // The waiting kickoff also holds back further passes while this chat is the visible
            // one, so the next step is not planned before the prompt has been sent. If the chat
            // was closed, the kickoff is dropped.
            if (chat) {
              chat->prompts.pending_kickoff = PendingKickoff{std::string(kNextMissionLabel), std::move(e.prompt)};
              chat->prompts.conductor_kickoff = true;
            }
          } else if constexpr (std::is_same_v<T, fx::AnnounceReady>) {
            announce_campaign_ready(host.services(), host.shown(), r.workspace, r.campaign_id, e);
          } else if constexpr (std::is_same_v<T, fx::Ship>) {
            start_campaign_shipping(host.services(), host.shipping(), host.open_sessions(), r.workspace, r.campaign_id, true);
          } else if constexpr (std::is_same_v<T, fx::Defer>) {
            push_deferred_notice(host.services(), kConductorLabel, agent::run_start::DeferralReason::MissionInFlight);
            // Sets the earliest time of the next pass, read against the same clock in
            // run_campaign_conductor. DeferNote only tells the user and sets no wait.
            host.services().conductor.conductor_wait_until = conductor_clock(host.services()).now_ms() + kConductorDeferMs;
          } else if constexpr (std::is_same_v<T, fx::DeferNote>) {
            push_deferred_notice(host.services(), kConductorLabel, e.reason);
          } else if constexpr (std::is_same_v<T, fx::Launch>) {
            launch_worker_chat(host, r.workspace, e);
          }
        },
        effect);
  }
}

void arm_settled_campaign(CampaignHost& host, SettledCampaign s) {
  // The conductor drives the shown project's campaigns.
  if (!host.shown().folder.empty() && host.shown().folder != s.workspace) return;
  host.services().conductor.conductor_campaign = std::move(s.campaign_id);
  // The serial mission and baseline belong to the campaign driven before and would mislead the
  // first pass of this one.
  host.services().conductor.serial_mission_id.reset();
  host.services().conductor.serial_baseline.reset();
}

}  // namespace

bool conductor_pass_in_flight(const PanelServices& panel) { return panel.conductor.conductor_pass_running; }

void run_campaign_conductor(PanelServices& panel, PanelSessions chats, const std::filesystem::path& workspace, const ui::Context& ctx) {
  if (!panel.conductor.conductor_campaign || panel.conductor.conductor_pass_running) return;
  // The wait is cleared once it has run out, so it delays passes only once per deferral.
  if (panel.conductor.conductor_wait_until) {
    if (conductor_clock(panel).now_ms() < *panel.conductor.conductor_wait_until) return;
    panel.conductor.conductor_wait_until.reset();
  }
  ChatChannel& chat = chats.shown().visible;
  // The next step waits for the chat: its run, or the kickoff it has yet to send.
  if (chat.run.running || chat.prompts.pending_kickoff) return;
  // The job runs off the UI thread, so everything it needs is copied into this input instead of
  // being read from the panel later. Changes made after this point are seen by the next pass.
  ConductorPassInput in;
  in.workspace = workspace;
  in.campaign_id = *panel.conductor.conductor_campaign;
  in.serial_mission_id = panel.conductor.serial_mission_id;
  in.serial_baseline = panel.conductor.serial_baseline;
  in.last_run_error = panel.conductor.last_run_error;
  in.session_id = chat.session_key;
  in.agent = chat.agent;
  // Gathers idle chats from every open session, not just the shown project. A session with no open
  // chat is therefore not in the set.
  for (const ProjectSession& s : chats.sessions) {
    s.for_each([&](const ChatChannel& c) {
      if (!c.run.running) in.idle_sessions.insert(c.session_key);
    });
  }
  in.route_choices = available_models_for_route(panel);
  in.panel_effort = static_cast<std::uint8_t>(panel.reasoning_effort);
  in.agent_handles_campaigns = panel.settings_mirror.agent_handles_campaigns;
  in.missions = panel.run_services ? panel.run_services->missions : nullptr;
  // Isolated campaigns run their missions side by side, each in a worktree
  // and a worker chat of its own.
  in.isolated = panel.settings_mirror.worktree_isolation;
  if (in.isolated) {
    in.traffic = admission_snapshot(panel, chats.shown(), chats.shown().visible);
    // A finished mission's worktree stays in use until it is merged back,
    // and a mission in flight holds its worktree from its launch on.
    const std::uint32_t held = static_cast<std::uint32_t>(panel.conductor.missions_in_flight.size());
    const std::uint32_t merging = static_cast<std::uint32_t>(panel.conductor.ship_requests.size());
    // Missions in flight may already be counted among the worktrees, so the larger figure is taken
    // rather than the sum; merges still waiting come on top. With 1 worktree counted, 3 missions
    // held and 2 merging, the result is max(1, 3) + 2 = 5.
    in.traffic.worktrees = std::max(in.traffic.worktrees, held) + merging;
    in.concurrency_limit = agent::run_start::mission_concurrency_limit(panel.settings_mirror.mission_concurrency);
    // The worktree limit equals the mission limit, so merges that are still waiting use up room
    // for new launches.
    in.traffic.worktree_limit = static_cast<std::uint32_t>(in.concurrency_limit);
    for (const WorktreeShipRequest& q : panel.conductor.ship_requests) in.pending_merges.push_back(q.mission_id);
    in.in_flight = panel.conductor.missions_in_flight;
    in.retries = panel.conductor.mission_retries;
    in.roster = panel.run_services ? panel.run_services->roster : nullptr;
  }

  auto out = panel.jobs.conductor_pass;
  // The chat is remembered by id, not by reference, since it may be moved or closed before the
  // result is applied.
  const std::uint64_t chat_id = chat.channel_id;
  // Set before posting, because the job may finish before the post call returns.
  panel.conductor.conductor_pass_running = true;
  auto job = [in = std::move(in), out, chat_id, ctx] {
    ConductorPassResult r{in.workspace, in.campaign_id, chat_id, {}};
    try {
      r.effects = in.isolated ? isolated_conductor_pass(in) : serial_conductor_pass(in);
    } catch (const std::exception& e) {
      // A thrown pass becomes an ordinary result: it shows the error and stops the campaign, and
      // applying it clears the running flag as usual. No effects of the failed pass are kept.
      r.effects = {fx::Post{sessions::EntryRole::Error, std::string("Campaign conductor failed: ") + e.what()},
                   fx::Stop{}};
    }
    if (out->send(std::move(r))) ctx.request_repaint("campaign_conductor");
  };
  if (!post_conductor_job(panel, std::move(job))) {
    // No result will come to clear the flag, so it is undone here. Dropping the campaign as well
    // keeps the next frame from trying again and repeating the error.
    panel.conductor.conductor_pass_running = false;
    chat.transcript.entries.push_back(
        new_transcript_entry(sessions::EntryRole::Error, "Campaign conductor failed: could not start its pass"));
    panel.conductor.conductor_campaign.reset();
  }
}

bool drain_campaign_conductor(CampaignHost& host) {
  bool took = false;
  // Pass results go first: arming replaces the driven campaign, and a result already waiting for
  // the old one would then no longer count as current.
  while (std::optional<ConductorPassResult> r = host.services().jobs.conductor_pass->try_recv()) {
    took = true;
    apply_conductor_pass(host, std::move(*r));
  }
  while (std::optional<SettledCampaign> s = host.services().jobs.settled_campaign->try_recv()) {
    took = true;
    arm_settled_campaign(host, std::move(*s));
  }
  return took;
}

void check_campaign_settlement(PanelServices& panel, const std::filesystem::path& workspace,
                               std::string_view mission_id) {
  if (!panel.run_services || !panel.run_services->missions) return;
  // The job shares ownership of the mission engine and copies the ids and path, so it needs
  // nothing from the panel once posted.
  auto job = [missions = panel.run_services->missions, workspace, id = std::string(mission_id),
              out = panel.jobs.settled_campaign, ctx = panel.ctx] {
    std::optional<std::string> campaign_id;
    for (const brain::rpg::Quest& q : missions->load_quests(workspace)) {
      if (q.id == id) {
        campaign_id = q.campaign_id;
        break;
      }
    }
    // A mission outside any campaign, or one not found, ends the check here.
    if (!campaign_id) return;
    const auto campaign = brain::campaign::find_campaign(workspace, *campaign_id, missions->clock());
    // Only a running campaign is armed; one in any other state is left alone even if its missions
    // are settled.
    if (!campaign || campaign->status != brain::campaign::CampaignState::Running) return;
    if (!bm::campaign_missions_settled(missions->store(), workspace, *campaign_id, missions->clock())) return;
    // The repaint is asked for only when the message was accepted, so that a frame comes to drain
    // it.
    if (out->send(SettledCampaign{workspace, *campaign_id})) ctx.request_repaint("campaign_settled");
  };
  // Without the pool the campaign waits for its next mission change.
  (void)post_conductor_job(panel, std::move(job));
}

}  // namespace vessarin::agent_panel
