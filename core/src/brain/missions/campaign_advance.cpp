// Campaign advancement: the next runnable mission, the campaign's state
// moves, its report, shipping, the conductor's claim and the start conflict.
#include <cstdio>
#include <unordered_map>

#include "agent/roster/roster.hpp"
#include "brain/base/write_lock.hpp"
#include "brain/campaign/campaign_file.hpp"
#include "brain/campaign/campaign_status.hpp"
#include "brain/missions/campaign_engine.hpp"
#include "brain/missions/change_records.hpp"
#include "relaunch/mission_rules.hpp"
#include "util/text.hpp"

namespace vessarin::brain::missions {

namespace {

using relaunch::CampaignState;
using rpg::QuestStatus;

constexpr std::string_view kAbortedDependency = "a mission depends on one that was aborted \u2014 resolve or re-open it";
constexpr std::string_view kNothingRunnable =
    "no mission is runnable (every remaining one waits on an unfinished dependency \u2014 likely a dependency cycle)";
constexpr std::string_view kPromotingText =
    "campaign is Promoting (final Grade gate / ship in flight) \u2014 wait for Commit/Merge to finish";

// Takes the commands trimmed and in plan order; steps of another kind and blank ones are left out,
// so an empty result means the report shows no verify line.
std::vector<std::string> advance_gate_commands(const rpg::Quest& mission) {
  std::vector<std::string> out;
  for (const rpg::VerificationStep& step : mission.verification_plan) {
    if (!text::equals_ignore_ascii_case(step.kind, "command")) continue;
    const std::string_view value = text::trim(step.value);
    if (!value.empty()) out.emplace_back(value);
  }
  return out;
}

// The states from which a campaign with a report still has to move. Any other state is kept, so a
// repeated call pulls back neither a running promotion nor a finished campaign.
bool moves_to_review(CampaignState state) {
  return state == CampaignState::Planning || state == CampaignState::Running || state == CampaignState::Paused;
}

}  // namespace

// Decides in a fixed order: all done, then the first ready mission in list order, then a blocked
// one, then stuck. Claims are not looked at, so the same mission is returned until a status or a
// dependency changes.
NextMission next_runnable_in(const std::vector<rpg::Quest>& missions) {
  NextMission out;
  if (missions.empty()) return out;
  // The keys are views into the ids of `missions`, so the map is valid only while that vector
  // stays unchanged.
  std::unordered_map<std::string_view, QuestStatus> status;
  bool all_done = true;
  for (const rpg::Quest& q : missions) {
    status.emplace(q.id, q.status);
    // One Failed mission is enough to keep a campaign from being all done, so an aborted mission
    // also holds back the report and the shipping.
    if (q.status != QuestStatus::Completed) all_done = false;
  }
  if (all_done) {
    out.kind = NextMission::Kind::AllDone;
    return out;
  }
  // A dependency outside the campaign does not hold a campaign mission back.
  const auto dependency_status = [&status](const std::string& id) -> std::optional<QuestStatus> {
    auto it = status.find(id);
    if (it == status.end()) return std::nullopt;
    return it->second;
  };
  for (const rpg::Quest& q : missions) {
    if (q.status != QuestStatus::Active) continue;
    bool ready = true;
    for (const std::string& dep : q.depends_on) {
      const auto s = dependency_status(dep);
      // With A Completed and B Active on A, B is ready; if B also depends on a Blocked C of the
      // same campaign, it is passed over and the search goes on with the next mission.
      if (s && *s != QuestStatus::Completed) {
        ready = false;
        break;
      }
    }
    if (ready) {
      out.kind = NextMission::Kind::Next;
      out.mission_id = q.id;
      // A copy, because next_runnable_mission passes a temporary list that is gone when the result
      // is used.
      out.mission = q;
      return out;
    }
  }
  // Reached only when nothing can run, so a blocked mission does not hold up independent ones. A
  // mission blocked by a provider error wins wherever it stands in the list; otherwise the first
  // blocked one is reported.
  const rpg::Quest* blocked = nullptr;
  for (const rpg::Quest& q : missions) {
    if (q.status != QuestStatus::Blocked) continue;
    if (relaunch::is_blocking_provider_error(mission_block_reason(q))) {
      blocked = &q;
      break;
    }
    if (blocked == nullptr) blocked = &q;
  }
  if (blocked != nullptr) {
    out.kind = NextMission::Kind::Blocked;
    out.mission_id = blocked->id;
    out.reason = mission_block_reason(*blocked);
    return out;
  }
  out.kind = NextMission::Kind::Stuck;
  out.reason = std::string(kNothingRunnable);
  // Looks for a more exact reason than the general one. Direct dependencies are enough for a
  // chain: with C on B and B on an aborted A, where B and C are Active, the search finds A through
  // B.
  for (const rpg::Quest& q : missions) {
    if (q.status != QuestStatus::Active) continue;
    for (const std::string& dep : q.depends_on) {
      // A dependency outside the campaign yields nullopt, which is unequal to Failed, so it is
      // never taken for an aborted one.
      if (dependency_status(dep) == QuestStatus::Failed) {
        out.reason = std::string(kAbortedDependency);
        return out;
      }
    }
  }
  return out;
}

std::string mission_block_reason(const rpg::Quest& mission) {
  // Read from the newest event back, since a mission can be blocked more than once and only the
  // latest block explains its present state.
  for (auto it = mission.event_log.rbegin(); it != mission.event_log.rend(); ++it) {
    if (it->kind != "blocked") continue;
    if (!text::is_blank(it->summary)) return it->summary;
    // A latest block without text ends the search: an older reason may long be settled, so
    // next_action or the general text is used instead.
    break;
  }
  if (mission.next_action) return *mission.next_action;
  return "mission is blocked";
}

std::string campaign_report_text(const relaunch::Campaign& campaign, const std::vector<rpg::Quest>& missions) {
  const campaign::CampaignMissionTally tally = campaign::tally_missions(missions);
  std::string out = "# Campaign report \u2014 " + campaign.title + "\n\n";
  if (!campaign.goal.empty()) out += "**Goal:** " + campaign.goal + "\n\n";
  // Zero counts are left out, except for the completed and total ones. A tally of 2 completed of
  // 4, with 1 blocked and 1 active, prints "2/4 verified Done · 1 blocked · 1 still open".
  out += "**Progress:** " + std::to_string(tally.completed) + "/" + std::to_string(tally.total) + " verified Done";
  if (tally.blocked != 0) out += " \u00b7 " + std::to_string(tally.blocked) + " blocked";
  if (tally.failed != 0) out += " \u00b7 " + std::to_string(tally.failed) + " aborted";
  if (tally.active != 0) out += " \u00b7 " + std::to_string(tally.active) + " still open";
  out += "\n\n## Missions\n\n";
  for (const rpg::Quest& q : missions) {
    // The defaults stand for Active, so that case only breaks.
    std::string_view mark = "[ ]";
    std::string_view label = "Open";
    switch (q.status) {
      case QuestStatus::Active:
        break;
      case QuestStatus::Completed:
        mark = "[x]", label = "Done";
        break;
      case QuestStatus::Failed:
        mark = "[-]", label = "Aborted";
        break;
      case QuestStatus::Blocked:
        mark = "[!]", label = "Blocked";
        break;
    }
    out += "- " + std::string(mark) + " **" + q.name + "** \u2014 " + std::string(label) + "\n";
    const std::vector<std::string> commands = advance_gate_commands(q);
    // The separator closes one code span and opens the next: the commands a and b come out as `a`,
    // `b`.
    if (!commands.empty()) out += "  - verify: `" + text::join(commands, "`, `") + "`\n";
    // Only the very last event is considered; if its summary is blank, the line is dropped instead
    // of falling back to an earlier event.
    if (!q.event_log.empty() && !text::is_blank(q.event_log.back().summary)) {
      out += "  - last: " + q.event_log.back().summary + "\n";
    }
  }
  return out;
}

// The title may be empty, as callers pass an empty view when the campaign record is not found; the
// prompt then quotes an empty name but still carries the mission and the rules for ending the run.
std::string campaign_mission_prompt_text(std::string_view campaign_title, const rpg::Quest& mission) {
  std::string out = "You are running the mission \"" + mission.name + "\" as part of the campaign \"" +
                    std::string(campaign_title) + "\". Work it to completion now.";
  const std::string_view description = text::trim(mission.description);
  if (!description.empty()) out += "\n\nMission: " + std::string(description);
  out +=
      "\n\nThis is an autonomous run in an isolated worktree \u2014 there is NO later wakeup and no operator standing "
      "by. Drive this mission to a terminal state in THIS run: when the work is done, run its FULL verification gate "
      "and call MissionComplete (the campaign only advances once the gate is green). If you hit a true operator gate "
      "(credentials, unavailable model, money, irreversible work, or a product decision only they can make), call "
      "MissionBlock with that reason. Do NOT MissionBlock on verify/fmt/todos, retries, screenshots, merge "
      "conflicts, or process questions \u2014 fix those yourself. Do NOT release the mission, hand it off, or stop "
      "with only a summary or a plan for \"next time\" \u2014 keep working until you have called MissionComplete or "
      "(rarely) MissionBlock.";
  return out;
}

// Translates the engine's result into the relaunch rules' type. Blocked becomes Paused, the state
// advance_campaign gives the campaign in that case.
relaunch::NextRunnable next_runnable_step(const NextMission& next) {
  using K = relaunch::NextRunnable::Kind;
  switch (next.kind) {
    case NextMission::Kind::Next:
      return {K::Runnable, next.mission ? next.mission->name : std::string()};
    case NextMission::Kind::Blocked:
      return {K::Paused, next.reason};
    case NextMission::Kind::AllDone:
      return {K::ReadyForReview, {}};
    case NextMission::Kind::Stuck:
      return {K::Stuck, next.reason};
    // Leaves the switch for the return below, which also gives the function a result on the path
    // after the switch.
    case NextMission::Kind::NoMissions:
      break;
  }
  return {K::NoMissions, {}};
}

CampaignEngine::CampaignEngine(std::shared_ptr<MissionEngine> missions, git::worktree::PromoteGate gate)
    : missions_(std::move(missions)), gate_(std::move(gate)) {}

std::vector<rpg::Quest> CampaignEngine::campaign_missions(const stdfs::path& workspace,
                                                          std::string_view campaign_id) {
  return campaign::campaign_missions_in(missions_->load_quests(workspace), campaign_id);
}

Status CampaignEngine::set_status(const stdfs::path& workspace, std::string_view campaign_id,
                                  relaunch::CampaignState state, const std::optional<std::string>& reason) {
  return campaign::set_campaign_status(workspace, campaign_id, state, reason, clock(), missions_->store().notices());
}

// Loads the missions anew on each call, so a status written just before is taken into account.
NextMission CampaignEngine::next_runnable_mission(const stdfs::path& workspace, std::string_view campaign_id) {
  return next_runnable_in(campaign_missions(workspace, campaign_id));
}

// Picks the next step and records the matching campaign state under one lock, so another lock
// holder cannot change the missions in between. Handing out a mission does not claim it;
// claim_for_conductor does that separately.
AdvanceOutcome CampaignEngine::advance_campaign(const stdfs::path& workspace, std::string_view campaign_id) {
  AdvanceOutcome out;
  auto lock = BrainWriteLock::acquire(workspace, clock());
  // Nothing has been read or written yet, so the caller can simply try again.
  if (!lock) {
    out.kind = AdvanceOutcome::Kind::Halted;
    out.text = "brain write lock unavailable; retry";
    return out;
  }
  const auto record = campaign::find_campaign(workspace, campaign_id, clock());
  if (record) {
    if (campaign::is_finished(record->status)) return out;
    // Must come before the switch: its set_status calls would overwrite Promoting with Running or
    // Paused while the shipping is under way.
    if (record->status == CampaignState::Promoting) {
      out.kind = AdvanceOutcome::Kind::Halted;
      out.text = std::string(kPromotingText);
      return out;
    }
  }
  const NextMission next = next_runnable_mission(workspace, campaign_id);
  switch (next.kind) {
    case NextMission::Kind::Next:
      // A missing campaign record still hands out its linked missions.
      (void)set_status(workspace, campaign_id, CampaignState::Running, std::nullopt);
      out.kind = AdvanceOutcome::Kind::Started;
      out.mission_id = next.mission_id;
      // next.mission can be dereferenced because next_runnable_in fills it whenever it sets
      // Kind::Next.
      out.text = campaign_mission_prompt_text(record ? std::string_view(record->title) : std::string_view(),
                                              *next.mission);
      break;
    // The block reason is stored with the paused campaign as well as returned, so it can still be
    // read after this call.
    case NextMission::Kind::Blocked:
      (void)set_status(workspace, campaign_id, CampaignState::Paused, next.reason);
      out.kind = AdvanceOutcome::Kind::Blocked;
      out.mission_id = next.mission_id;
      out.text = next.reason;
      break;
    case NextMission::Kind::Stuck:
      (void)set_status(workspace, campaign_id, CampaignState::Paused, next.reason);
      out.kind = AdvanceOutcome::Kind::Halted;
      out.text = next.reason;
      break;
    case NextMission::Kind::AllDone: {
      out.kind = AdvanceOutcome::Kind::ReadyForReview;
      // This takes the brain write lock again while it is held here, so it relies on nested
      // acquisition by the same holder. If the report fails, the outcome is still ReadyForReview,
      // only without an artifact id.
      auto report = mark_ready_for_review(workspace, campaign_id);
      if (report) out.report_artifact = *report;
      break;
    }
    case NextMission::Kind::NoMissions:
      break;
  }
  return out;
}

// Has three results: the report's artifact id, an empty optional while some mission is not
// completed, or an error. Callers must tell the empty optional from a failure.
Result<std::optional<std::string>> CampaignEngine::mark_ready_for_review(const stdfs::path& workspace,
                                                                         std::string_view campaign_id) {
  auto lock = BrainWriteLock::acquire(workspace, clock());
  if (!lock) return lock.error();
  const auto record = campaign::find_campaign(workspace, campaign_id, clock());
  if (!record) return Error(ErrorKind::NotFound, "Campaign not found.");
  // An existing report is reused, so repeated calls do not pile up artifacts. The missions are not
  // checked again on this path.
  if (record->report_artifact) {
    if (moves_to_review(record->status)) {
      if (auto st = set_status(workspace, campaign_id, CampaignState::ReadyForReview, std::nullopt); !st) {
        return st.error();
      }
    }
    return record->report_artifact;
  }
  const std::vector<rpg::Quest> missions = campaign_missions(workspace, campaign_id);
  // Also covers a campaign without missions: its kind is not AllDone, so no report is written for
  // it.
  if (next_runnable_in(missions).kind != NextMission::Kind::AllDone) return std::optional<std::string>();

  const auto current = campaign::find_campaign(workspace, campaign_id, clock());
  const std::string body = current ? campaign_report_text(*current, missions)
                                   : "Campaign " + std::string(campaign_id) + " not found.";
  // The artifact is saved first because the campaign record links to it by the id this call
  // returns.
  auto artifact = save_artifact_locked(workspace, "Campaign report \u2014 " + record->title,
                                       recall::ArtifactKind::Runbook, body, {"campaign-report"}, clock(),
                                       missions_->store().notices());
  if (!artifact) return artifact.error();
  // A campaign that is already Promoting gets its report but keeps its state, so the promotion is
  // not set back to review.
  if (record->status != CampaignState::Promoting) {
    if (auto st = set_status(workspace, campaign_id, CampaignState::ReadyForReview, std::nullopt); !st) {
      return st.error();
    }
  }
  // Loaded only after set_status: save_campaigns writes the whole list, so a copy taken earlier
  // would put the old state back over ReadyForReview.
  std::vector<relaunch::Campaign> campaigns = campaign::load_campaigns(workspace, clock());
  auto it = std::find_if(campaigns.begin(), campaigns.end(),
                         [&](const relaunch::Campaign& c) { return c.id == campaign_id; });
  if (it == campaigns.end()) return Error(ErrorKind::NotFound, "Campaign not found.");
  it->report_artifact = artifact->id;
  if (auto st = campaign::save_campaigns(workspace, campaigns, clock(), missions_->store().notices()); !st) {
    return st.error();
  }
  return std::optional<std::string>(artifact->id);
}

// The report comes before the promotion, so a campaign is not promoted without one. An empty
// optional means that it is not complete yet and nothing was shipped.
Result<std::optional<std::string>> CampaignEngine::ship_if_complete(const stdfs::path& workspace,
                                                                    std::string_view campaign_id) {
  auto report = mark_ready_for_review(workspace, campaign_id);
  if (!report) return report.error();
  if (!*report) return std::optional<std::string>();
  const git::worktree::PromoteServices services{missions_->store(), clock(), missions_->store().notices(), gate_};
  auto shipped = git::worktree::promote_campaign(workspace, campaign_id, std::nullopt, services);
  if (!shipped) return shipped.error();
  return std::optional<std::string>(std::move(*shipped));
}

Result<std::optional<std::string>> CampaignEngine::advance_after_mission(const stdfs::path& workspace,
                                                                         std::string_view mission_id) {
  // Held through the report, the promotion's merge and its clean-up.
  auto lock = BrainWriteLock::acquire(workspace, clock());
  if (!lock) return lock.error();
  // Stays empty for an unknown mission id as well as for a standalone mission; both end below as
  // "nothing to advance", not as an error.
  std::optional<std::string> campaign_id;
  for (const rpg::Quest& q : missions_->load_quests(workspace)) {
    if (q.id == mission_id) {
      campaign_id = q.campaign_id;
      break;
    }
  }
  if (!campaign_id || campaign_id->empty()) return std::optional<std::string>();
  auto shipped = ship_if_complete(workspace, *campaign_id);
  if (!shipped) return shipped.error();
  // The campaign still has open missions. The caller gets a campaign id only when the promotion
  // succeeded; the text that promote_campaign returned is not passed on.
  if (!*shipped) return std::optional<std::string>();
  return campaign_id;
}

// Makes a failed advancement visible: for a campaign the reason is stored by pausing it, and
// stderr is used when there is no campaign or the pause fails too.
void CampaignEngine::report_advancement_failure(const stdfs::path& workspace, std::string_view mission_id,
                                                const std::optional<std::string>& campaign_id,
                                                std::string_view error) {
  if (!campaign_id) {
    // A string_view need not end in a null character, so its length is passed as the precision,
    // which printf expects as an int.
    std::fprintf(stderr, "[vessarin] standalone mission advancement failed: %.*s\n", static_cast<int>(error.size()),
                 error.data());
    return;
  }
  const std::string reason = "Could not advance after mission `" + std::string(mission_id) +
                             "` completed: " + std::string(error) + ". Retry the campaign transition.";
  if (auto st = set_status(workspace, *campaign_id, CampaignState::Paused, reason); !st) {
    std::fprintf(stderr, "[vessarin] campaign advancement failed (%.*s); also could not pause campaign %s: %s\n",
                 static_cast<int>(error.size()), error.data(), campaign_id->c_str(), st.error().message.c_str());
  }
}

void CampaignEngine::claim_for_conductor(const stdfs::path& workspace, std::string_view campaign_id,
                                         std::string_view mission_id) {
  std::string agent_id;
  // Stays "Conductor" when the mission has no assigned agent or the roster does not list it; in
  // the second case agent_id still names the assigned agent.
  std::string label = "Conductor";
  for (const rpg::Quest& q : campaign_missions(workspace, campaign_id)) {
    if (q.id != mission_id) continue;
    if (q.assigned_agent) {
      agent_id = *q.assigned_agent;
      for (const agent::roster::Agent& a : agent::roster::load_agents(workspace)) {
        if (a.id == agent_id) {
          label = a.display_name;
          break;
        }
      }
    }
    break;
  }
  // One fixed session name per campaign: the prefix followed by the campaign id.
  // clear_stale_leases spares claims by this prefix, and pending_conductor_mission compares
  // against the full name, so all three have to agree.
  const std::string session = std::string(kConductorSessionPrefix) + std::string(campaign_id);
  // Another live session keeps its claim; the conductor learns it later.
  (void)missions_->claim_mission(workspace, mission_id, session, agent_id, label, kConductorLeaseSeconds, false);
}

// Returns the first campaign, newest first, whose next mission the conductor could be about to
// work on, or nothing when no campaign stands in the way of the given session.
std::optional<relaunch::CampaignStartConflict> CampaignEngine::pending_conductor_mission(
    const stdfs::path& workspace, std::string_view session_id) {
  for (const relaunch::Campaign& c : campaign::load_campaigns_newest_first(workspace, clock())) {
    // Only campaigns that run by themselves and are planned or running can conflict; a paused one
    // or one in review hands out no mission unasked.
    if (!c.auto_run || (c.status != CampaignState::Planning && c.status != CampaignState::Running)) continue;
    const NextMission next = next_runnable_mission(workspace, c.id);
    if (next.kind != NextMission::Kind::Next) continue;
    const rpg::Quest& mission = *next.mission;
    // An expired claim is treated like none, so the mission counts as pending for the conductor.
    if (mission.claim && rpg::claim_is_live(*mission.claim, clock())) {
      const std::string& holder = mission.claim->session_id;
      // The run that holds the mission is the one working it.
      if (holder == session_id) continue;
      // Some other session works on this mission, so the conductor is not the one to collide with.
      // With campaign c1, a live claim of the prefix plus "c1" is reported as a conflict, while
      // one of an unrelated session is skipped.
      if (holder != std::string(kConductorSessionPrefix) + c.id) continue;
    }
    return relaunch::CampaignStartConflict{c.title, mission.name};
  }
  return std::nullopt;
}

// Builds the same text as advance_campaign, for a mission the caller already holds, without
// changing the campaign's state.
std::string CampaignEngine::campaign_mission_prompt(const stdfs::path& workspace, std::string_view campaign_id,
                                                    const rpg::Quest& mission) {
  const auto record = campaign::find_campaign(workspace, campaign_id, clock());
  return campaign_mission_prompt_text(record ? std::string_view(record->title) : std::string_view(), mission);
}

}  // namespace vessarin::brain::missions
