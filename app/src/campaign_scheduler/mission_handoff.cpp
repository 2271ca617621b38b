#include "campaign_scheduler/mission_handoff.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "agent/roster/roster.hpp"
#include "agent/run_start/run_admission.hpp"
#include "brain/base/write_lock.hpp"
#include "brain/campaign/campaign_file.hpp"
#include "brain/missions/mission_engine.hpp"
#include "campaign_scheduler/campaign_conductor.hpp"
#include "campaign_scheduler/campaign_host.hpp"
#include "campaign_scheduler/campaign_shipping.hpp"
#include "campaign_scheduler/conductor_pass.hpp"
#include "chat_parts/run_services.hpp"
#include "chat_text/text_helpers.hpp"
#include "git/base/git_runner.hpp"
#include "git/worktree/git_helpers.hpp"
#include "git/worktree/worktree.hpp"
#include "mission_board/agent_router.hpp"
#include "relaunch/mission_rules.hpp"
#include "relaunch/restart_campaign.hpp"
#include "util/blocking_pool.hpp"
#include "util/fs.hpp"
#include "util/notice_sink.hpp"
#include "util/text.hpp"
#include "util/time.hpp"
#include "workspace/local_state.hpp"

namespace vessarin::agent_panel {

namespace {

using brain::rpg::Quest;
using brain::rpg::QuestStatus;
using sessions::EntryRole;

void handoff_post(ChatChannel& chat, EntryRole role, std::string text) {
  chat.transcript.entries.push_back(new_transcript_entry(role, std::move(text)));
}

std::string handoff_quoted(std::string_view title) { return "\"" + std::string(title) + "\""; }

// Why the mission stopped: its newest "blocked" event, else its next action.
std::string handoff_failure_reason(const Quest& q) {
  for (auto it = q.event_log.rbegin(); it != q.event_log.rend(); ++it) {
    if (it->kind == "blocked") return it->summary;
  }
  return q.next_action.value_or(std::string());
}

// The worker chat the mission ran in (the newest one, when it was resumed),
// in the project of `workspace`.
std::optional<std::size_t> handoff_worker_chat(const ProjectSession& project, std::string_view mission_id) {
  for (std::size_t i = project.channels.size(); i-- > 0;) {
    const ChatChannel& c = project.channels[i];
    if (c.isolated && c.mission_focus && c.mission_focus->mission_id == mission_id) return i;
  }
  return std::nullopt;
}

// The first line of the chat's last non-blank assistant turn, cut to its
// length, and whether more was left out; none without such a turn.
std::optional<std::pair<std::string, bool>> handoff_summary(const ChatChannel& chat) {
  for (auto it = chat.transcript.entries.rbegin(); it != chat.transcript.entries.rend(); ++it) {
    if (it->role != EntryRole::Assistant) continue;
    const std::string text(text::trim(it->text));
    if (text.empty()) continue;
    const std::size_t nl = text.find('\n');
    std::string line = text.substr(0, nl);
    bool more = nl != std::string::npos;
    if (text::char_count(line) > kHandoffSummaryChars) {
      line = std::string(text::take_chars(line, kHandoffSummaryChars));
      more = true;
    }
    return std::make_pair(std::move(line), more);
  }
  return std::nullopt;
}

void block_for_handoff(brain::missions::MissionEngine& missions, const std::filesystem::path& workspace,
                       std::string_view mission_id, const std::string& reason) {
  (void)missions.block_mission(workspace, mission_id, reason, std::nullopt);
}

// The run wrote its chats, telemetry and logs into the worktree's own
// ".vessarin", whose ignore file (itself untracked) the checkout did not
// bring: without it the commit below would carry that machine-local state
// and every parallel mission's merge would conflict on it.
void keep_local_state_untracked(const std::filesystem::path& worktree) {
  const std::filesystem::path dot = worktree / ".vessarin";
  std::error_code ec;
  if (!std::filesystem::is_directory(dot, ec) || std::filesystem::exists(dot / ".gitignore", ec)) return;
  (void)fs::write_file_atomic(dot / ".gitignore", workspace::local_state_gitignore());
}

// The merge-back's git and mission-file work: the commit, the merge into
// the integration worktree, then the worktree's removal, or the block when
// the merge failed or conflicted (the merge is aborted then and the work
// stays committed in the mission's worktree).
void merge_mission_back(brain::missions::MissionEngine& missions, MissionHandoffResult& r) {
  const Clock& clock = missions.clock();
  const WorktreeShipRequest& m = r.entry;
  keep_local_state_untracked(m.worktree);
  // Nothing to commit is no failure (the branch may hold the work already).
  // A commit that fails (a hook refused, the worktree is gone) must stop
  // here: the merge would take the branch without the work and the clean
  // merge would then remove the worktree that still holds it.
  auto committed = git::worktree::git_commit_all(m.worktree, "campaign mission: " + m.mission_title, clock);
  if (!committed) {
    r.commit_error = committed.error().message;
    block_for_handoff(missions, r.workspace, m.mission_id,
                      "committing the mission worktree failed: " + *r.commit_error + ". Its work is still in " +
                          m.worktree.string() + ".");
    return;
  }
  if (r.entry.branch.empty()) {
    const git::GitOutput head = git::run_git_retrying_on_index_lock(m.worktree, {"rev-parse", "--abbrev-ref", "HEAD"}, clock);
    r.entry.branch = std::string(text::trim(head.stdout_text));
  }
  auto merged = git::worktree::git_merge_no_ff(m.repository, m.branch,
                                               "campaign: merge mission " + handoff_quoted(m.mission_title), clock);
  if (!merged) {
    r.error = merged.error().message;
    block_for_handoff(missions, r.workspace, m.mission_id, "the merge-back failed: " + *r.error);
    return;
  }
  if (merged->conflicted) {
    r.conflicts = merged->conflicts;
    std::string files;
    for (const std::string& f : r.conflicts) files += (files.empty() ? "" : ", ") + f;
    block_for_handoff(missions, r.workspace, m.mission_id,
                      "merging into the campaign integration branch conflicted in " +
                          std::to_string(r.conflicts.size()) + " file(s): " + files +
                          ". Resolve in the mission worktree (" + m.worktree.string() +
                          "), then resume the campaign.");
    return;
  }
  (void)git::worktree::remove_worktree(r.workspace, git::worktree::CampaignWorktree{m.worktree, m.branch},
                                       NoticeSink([](const std::string&) {}), clock);
}

// The mission runs again on a later conductor pass: a failed or blocked one
// is made active again.
void make_active_again(brain::missions::MissionEngine& missions, const std::filesystem::path& workspace,
                       const std::optional<Quest>& mission) {
  if (!mission || (mission->status != QuestStatus::Failed && mission->status != QuestStatus::Blocked)) return;
  Quest q = *mission;
  q.status = QuestStatus::Active;
  q.column.reset();
  (void)missions.store().upsert(workspace, q);
}

// Whether the mission's owning agent may edit files; none when the mission
// has no owner or the roster does not know it.
std::optional<bool> handoff_owner_can_write(brain::missions::MissionEngine& missions,
                                            const std::filesystem::path& workspace, const Quest& mission) {
  if (!mission.assigned_agent || mission.assigned_agent->empty()) return std::nullopt;
  for (const agent::roster::Agent& a : agent::roster::load_agents(workspace)) {
    if (a.id == *mission.assigned_agent) {
      return mission_board::agent_can_write(workspace, a, missions.roster_services());
    }
  }
  return std::nullopt;
}

// A mission its read-only owner could not finish goes back to the board
// without an owner, active, and to a write-capable agent when the roster
// has one; all of it under one hold of the brain write lock so no other
// writer sees the mission between owners.
MissionHandoffKind reassign_read_only_mission(brain::missions::MissionEngine& missions,
                                              const std::filesystem::path& workspace, std::string_view mission_id) {
  auto lock = brain::BrainWriteLock::acquire(workspace, missions.clock());
  if (!lock) return MissionHandoffKind::ReassignFailed;
  auto found = missions.find_mission(workspace, mission_id);
  if (!found) return MissionHandoffKind::ReassignFailed;
  Quest q = std::move(*found);
  const std::string routing = text::is_blank(q.description) ? q.name : q.name + "\n" + q.description;
  q.status = QuestStatus::Active;
  q.column.reset();
  q.assigned_agent.reset();
  if (!missions.store().upsert(workspace, q)) return MissionHandoffKind::ReassignFailed;
  const std::optional<agent::roster::Agent> agent =
      mission_board::pick_write_capable_agent(workspace, routing, missions.roster_services());
  if (!agent) return MissionHandoffKind::ReassignFailed;
  if (!missions.update_campaign_agents(workspace, q.id, *agent)) return MissionHandoffKind::ReassignFailed;
  return MissionHandoffKind::Reassigned;
}

// The hand-off's decision and its mission-file and git work, on the
// blocking pool: the mission as the run left it says whether it merges,
// runs again or pauses the campaign.
MissionHandoffResult hand_off_mission(brain::missions::MissionEngine& missions, MissionHandoffResult r) {
  const std::string& id = r.entry.mission_id;
  std::optional<Quest> mission;
  if (auto found = missions.find_mission(r.workspace, id)) mission = std::move(*found);
  if (mission && mission->status == QuestStatus::Completed) {
    r.kind = MissionHandoffKind::Merged;
    merge_mission_back(missions, r);
    return r;
  }
  if (mission && (mission->status == QuestStatus::Failed || mission->status == QuestStatus::Blocked)) {
    const bool provider_error = relaunch::is_blocking_provider_error(handoff_failure_reason(*mission));
    // An owner that cannot edit would fail the same way again: another
    // agent takes the mission, whatever the reason said.
    if (r.attempts <= 1 && handoff_owner_can_write(missions, r.workspace, *mission) == false) {
      r.kind = reassign_read_only_mission(missions, r.workspace, id);
      return r;
    }
    if (r.attempts <= 1 && !provider_error) {
      make_active_again(missions, r.workspace, mission);
      r.kind = MissionHandoffKind::Retried;
    } else {
      r.kind = MissionHandoffKind::PausedByAgent;
    }
    return r;
  }
  // Still active (or gone): the run ended without finishing the mission.
  if (r.attempts < kMissionRetryLimit) {
    r.kind = MissionHandoffKind::Retried;
    return r;
  }
  r.kind = MissionHandoffKind::BlockedAfterAttempts;
  block_for_handoff(missions, r.workspace, id,
                    "the isolated run ended without completing the mission after " +
                        std::to_string(kMissionAttemptsNamed) + " attempts. Inspect its worktree (" +
                        r.entry.worktree.string() + "), finish or split the work, then resume the campaign.");
  return r;
}

// A merged mission's notes, and its worker chat kept as a session of its
// own and retired.
void finish_mission_merge(CampaignHost& host, const MissionHandoffResult& r) {
  const WorktreeShipRequest& e = r.entry;
  if (r.commit_error) {
    handoff_post(host.visible(), EntryRole::Error,
                 "Campaign paused \u2014 committing " + handoff_quoted(e.mission_title) + " failed: " + *r.commit_error);
    return;
  }
  if (r.error) {
    handoff_post(host.visible(), EntryRole::Error, "Campaign paused \u2014 merging " + handoff_quoted(e.mission_title) + " failed: " + *r.error);
    return;
  }
  if (!r.conflicts.empty()) {
    handoff_post(host.visible(), EntryRole::Assistant,
                 "Campaign paused \u2014 merging " + handoff_quoted(e.mission_title) + " hit conflicts; blocked for review.");
    return;
  }
  ProjectSession* project = host.session_of(r.workspace);
  if (project == nullptr) project = &host.shown();
  const std::optional<std::size_t> index = handoff_worker_chat(*project, e.mission_id);
  const auto summary = index ? handoff_summary(project->channels[*index]) : std::nullopt;
  if (summary) {
    handoff_post(host.visible(), EntryRole::Note,
                 "\u2192 " + e.mission_title + " \u2014 " + summary->first + (summary->second ? "\u2026" : ""));
  } else {
    handoff_post(host.visible(), EntryRole::Note,
                 "\u2192 Merged " + handoff_quoted(e.mission_title) + " into the campaign integration branch.");
  }
  if (!index) return;
  host.retire_chat(*project, *index, r.workspace);
  host.note_chats_changed();
}

// A mission that runs again gets a new worker chat: the one of the ended
// attempt is kept as a session of its own and leaves the rail, as a merged
// mission's does, so the rail holds no dead chat per attempt.
void retire_ended_attempt(CampaignHost& host, const MissionHandoffResult& r) {
  ProjectSession* project = host.session_of(r.workspace);
  if (project == nullptr) project = &host.shown();
  const std::optional<std::size_t> index = handoff_worker_chat(*project, r.entry.mission_id);
  if (!index || project->channels[*index].run.running) return;
  host.retire_chat(*project, *index, r.workspace);
  host.note_chats_changed();
}

// The hand-off's result, on the UI thread: the retry count, the mission out
// of flight, and the notes.
void finish_handoff(CampaignHost& host, const MissionHandoffResult& r) {
  const WorktreeShipRequest& e = r.entry;
  host.services().conductor.missions_in_flight.erase(e.mission_id);
  const std::string attempt = "(attempt " + std::to_string(r.attempts + 1) + "/" + std::to_string(kMissionRetryLimit) + ").";
  switch (r.kind) {
    case MissionHandoffKind::Retried:
      host.services().conductor.mission_retries[e.mission_id] = r.attempts + 1;
      retire_ended_attempt(host, r);
      handoff_post(host.visible(), EntryRole::Assistant,
                   "Mission " + handoff_quoted(e.mission_title) + " didn't finalize its run \u2014 resuming it " + attempt);
      return;
    case MissionHandoffKind::Reassigned:
      host.services().conductor.mission_retries[e.mission_id] = r.attempts + 1;
      retire_ended_attempt(host, r);
      handoff_post(host.visible(), EntryRole::Assistant,
                   "Mission " + handoff_quoted(e.mission_title) +
                       " blocked on a read-only owner \u2014 reassigned to a write-capable agent and re-dispatching " +
                       attempt);
      return;
    case MissionHandoffKind::ReassignFailed:
      host.services().conductor.mission_retries[e.mission_id] = r.attempts + 1;
      handoff_post(host.visible(), EntryRole::Assistant,
                   "Mission " + handoff_quoted(e.mission_title) +
                       " blocked on a read-only owner and no write-capable agent could take it \u2014 review it on the "
                       "board.");
      return;
    default:
      break;
  }
  host.services().conductor.mission_retries.erase(e.mission_id);
  switch (r.kind) {
    case MissionHandoffKind::Merged:
      finish_mission_merge(host, r);
      return;
    case MissionHandoffKind::PausedByAgent:
      handoff_post(host.visible(), EntryRole::Assistant,
                   "Campaign paused \u2014 " + handoff_quoted(e.mission_title) +
                       " was blocked by the agent; review it on the board.");
      return;
    case MissionHandoffKind::BlockedAfterAttempts:
      handoff_post(host.visible(), EntryRole::Assistant,
                   "Campaign paused \u2014 " + handoff_quoted(e.mission_title) + " didn't complete after " +
                       std::to_string(kMissionAttemptsNamed) + " attempts; blocked for review.");
      return;
    case MissionHandoffKind::Failed:
      handoff_post(host.visible(), EntryRole::Error, "Campaign paused \u2014 handing off " + handoff_quoted(e.mission_title) +
                                                " failed: " + r.error.value_or(""));
      return;
    case MissionHandoffKind::Retried:
    case MissionHandoffKind::Reassigned:
    case MissionHandoffKind::ReassignFailed:
      return;
  }
}

// Whether the campaign a relaunch interrupted may continue, on the blocking
// pool (the campaign file and the brain write lock are no frame's work).
void start_restart_resume_check(PanelServices& svc, std::string campaign_id, const std::filesystem::path& workspace) {
  const PanelRunServices* run = svc.run_services.get();
  relaunch::MissionBoard* board = run ? run->start.board : nullptr;
  const Clock* clock = run && run->clock ? run->clock : &system_clock();
  BlockingPool* pool = run ? run->start.pool : nullptr;
  svc.conductor.restart_resume_checking = true;
  auto job = [board, clock, workspace, campaign_id, out = svc.jobs.restart_resume, ctx = svc.ctx]() mutable {
    RestartResumeCheck check{campaign_id, std::nullopt};
    try {
      const auto campaign = brain::campaign::find_campaign(workspace, campaign_id, *clock);
      if (campaign && board != nullptr && relaunch::continue_campaign_after_restart(*board, workspace, campaign->id)) {
        check.title = campaign->title;
      }
    } catch (const std::exception&) {
      // Unreadable files: the campaign is not resumed.
    }
    if (out->send(std::move(check))) ctx.request_repaint("campaign_restart_resume");
  };
  try {
    (pool ? *pool : BlockingPool::global()).post(std::move(job));
  } catch (const std::exception&) {
    svc.conductor.restart_resume_checking = false;
  }
}

// A campaign a relaunch interrupted becomes the conductor's again: a gone
// campaign or one that may no longer continue drops the request without a
// word; a launch the traffic declines keeps it and asks again on a later
// frame. True while its check or its launch runs and in the frame its
// launch is admitted: the hand-offs and the conductor wait that frame.
bool resume_campaign_after_restart(CampaignHost& host, const std::filesystem::path& workspace) {
  PanelServices& svc = host.services();
  std::optional<std::string>& request = host.restart_resume();
  if (svc.conductor.restart_resume_launching) {
    const std::optional<bool> admitted = host.take_restart_launch();
    if (!admitted) return true;
    if (!*admitted) return false;
    request.reset();
    return true;
  }
  std::optional<RestartResumeCheck> check;
  while (auto got = svc.jobs.restart_resume->try_recv()) check = std::move(*got);
  if (check) svc.conductor.restart_resume_checking = false;
  if (svc.conductor.restart_resume_checking) return true;
  if (svc.conductor.conductor_campaign || !request) return false;
  // An answer for another campaign (the project changed since) is asked again.
  if (!check || check->campaign_id != *request) {
    start_restart_resume_check(svc, *request, workspace);
    return svc.conductor.restart_resume_checking;
  }
  if (!check->title) {
    request.reset();
    return false;
  }
  // The launch counts the missions and writes on the brain lane; its answer
  // posts the note once admitted.
  return host.launch_campaign(
      workspace, check->campaign_id, false, kRestartResumeLabel,
      "Restart-resume campaign " + handoff_quoted(chat_text::ellipsize_middle(*check->title, kRestartResumeTitleChars)) +
          " admitted by traffic control; the conductor will start it on the next idle tick.");
}

}  // namespace

void hand_off_finished_run(PanelServices& panel, ChatChannel& chat, const std::filesystem::path& workspace, WorktreeShipRequest entry) {
  if (!panel.run_services || !panel.run_services->missions) {
    panel.conductor.missions_in_flight.erase(entry.mission_id);
    return;
  }
  std::shared_ptr<brain::missions::MissionEngine> missions = panel.run_services->missions;
  BlockingPool* pool = panel.run_services->start.pool;
  const auto known = panel.conductor.mission_retries.find(entry.mission_id);
  MissionHandoffResult start{workspace, std::move(entry), MissionHandoffKind::Merged,
                             known == panel.conductor.mission_retries.end() ? 0 : known->second, std::nullopt, std::nullopt, {}};
  const std::string title = start.entry.mission_title;
  panel.conductor.mission_handoff_running = true;
  auto job = [missions, start, out = panel.jobs.mission_handoff, ctx = panel.ctx]() mutable {
    MissionHandoffResult r = start;
    try {
      r = hand_off_mission(*missions, std::move(start));
    } catch (const std::exception& ex) {
      r.kind = MissionHandoffKind::Failed;
      r.error = ex.what();
    }
    if (out->send(std::move(r))) ctx.request_repaint("campaign_handoff");
  };
  try {
    (pool ? *pool : BlockingPool::global()).post(std::move(job));
  } catch (const std::exception& ex) {
    panel.conductor.mission_handoff_running = false;
    handoff_post(chat, EntryRole::Error, "Campaign paused \u2014 handing off " + handoff_quoted(title) +
                                              " failed: could not start the hand-off: " + ex.what());
  }
}

bool drain_mission_handoffs(CampaignHost& host) {
  bool took = false;
  while (std::optional<MissionHandoffResult> r = host.services().jobs.mission_handoff->try_recv()) {
    took = true;
    host.services().conductor.mission_handoff_running = false;
    finish_handoff(host, *r);
  }
  return took;
}

bool run_campaign_idle_step(CampaignHost& host, const std::optional<std::filesystem::path>& workspace,
                            ui::Context& ctx) {
  // A hand-off that finished says so whatever the chats do.
  drain_mission_handoffs(host);
  ChatChannel& chat = host.visible();
  // 1. A ship asked for while agents were busy starts once none is.
  if (!chat.prompts.pending_kickoff && !chat.pending_dispatch_confirmation && !host.shipping().ship_queue.empty() &&
      !any_run_active(host.open_sessions().sessions)) {
    const QueuedShip ship = host.shipping().ship_queue.front();
    host.shipping().ship_queue.pop_front();
    if (workspace && !ship.campaign_id.empty()) start_campaign_shipping(host.services(), host.shipping(), host.open_sessions(), *workspace, ship.campaign_id, ship.automatic);
  }
  // 2. The rest waits for the shown chat and for any ship.
  if (!workspace || chat.run.running || chat.prompts.pending_kickoff || chat.pending_dispatch_confirmation ||
      !host.services().conductor.ships_in_flight.empty() || !host.shipping().ship_queue.empty()) {
    return false;
  }
  // A campaign the relaunch interrupted comes back before any hand-off.
  if (resume_campaign_after_restart(host, *workspace)) {
    ctx.request_repaint("campaign_restart_resume");
    return false;
  }
  // 3. The next hand-off and the conductor wait while a hand-off runs.
  if (host.services().conductor.mission_handoff_running) return false;
  // 4. One finished run per frame, in the order they finished.
  if (!host.services().conductor.ship_requests.empty()) {
    WorktreeShipRequest entry = std::move(host.services().conductor.ship_requests.front());
    host.services().conductor.ship_requests.erase(host.services().conductor.ship_requests.begin());
    // A mission of a parked project is merged within its own repository.
    const std::filesystem::path project = entry.project.empty() ? *workspace : entry.project;
    hand_off_finished_run(host.services(), host.visible(), project, std::move(entry));
    ctx.request_repaint("campaign_handoff");
    if (host.services().conductor.mission_handoff_running) return false;
  }
  // 5. The conductor's next pass, when the traffic admits a mission run.
  if (!host.services().conductor.conductor_campaign) return false;
  const agent::run_start::Admission admitted =
      agent::run_start::check_run_admission(admission_snapshot(host.services(), host.shown(), host.visible()), agent::run_start::RunAdmissionKind::MissionRun,
                                            host.services().settings_mirror.worktree_isolation);
  if (admitted.blocked) {
    push_deferred_notice(host.services(), kConductorLabel, admitted.reason);
    return false;
  }
  run_campaign_conductor(host.services(), host.open_sessions(), *workspace, ctx);
  return false;
}

}  // namespace vessarin::agent_panel
