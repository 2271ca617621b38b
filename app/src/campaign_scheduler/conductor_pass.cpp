/*
 * Decides what the campaign conductor does next and returns it as an ordered list of effects
 * instead of touching the panel. Both passes build a PassRun, ask the campaign engine to advance,
 * and share conductor_final_step for the outcomes that end the conducting. The serial pass then
 * either kicks off the started mission in the focused chat or, when that mission is the one
 * already recorded there, decides whether to retry it. The isolated pass first admits as many
 * missions as capacity and traffic allow, then gives each its own worktree, claim and launch.
 * Blocks, claims and repair attempts are written straight to the mission engine or its store while
 * the pass runs.
 */
#include "campaign_scheduler/conductor_pass.hpp"

#include <algorithm>
#include <utility>

#include "campaign_scheduler/campaign_ops.hpp"
#include "chat_parts/chat_channel.hpp"
#include "git/worktree/worktree.hpp"
#include "mission_board/agent_router.hpp"
#include "brain/missions/campaign_engine.hpp"
#include "brain/missions/campaign_scheduling.hpp"
#include "brain/missions/mission_engine.hpp"
#include "chat_text/text_helpers.hpp"
#include "relaunch/mission_rules.hpp"
#include "util/text.hpp"

namespace vessarin::agent_panel {

namespace {

namespace fx = conductor_effect;
namespace bm = brain::missions;
using sessions::EntryRole;

// Limits for the error inside a sentence: the short one for the bracketed suffix, the longer one
// for the closing "Last error" sentence.
constexpr std::size_t kErrorSuffixChars = 80;
constexpr std::size_t kErrorSentenceChars = 120;
// This text becomes part of the reason stored on the blocked mission as well as of the chat
// message, so both show the same cut.
constexpr std::size_t kBlockedErrorChars = 160;

constexpr std::string_view kNeedsYou = "Paused, a mission is blocked: ";
constexpr std::string_view kReadyPlain =
    "Campaign ready for review \u2014 every mission verified Done. Test the changes, then use the board's Merge to "
    "main action when you're satisfied.";
constexpr std::string_view kReadyWithReport =
    "Campaign ready for review \u2014 every mission verified Done. The campaign report was written to artifacts. "
    "Test the changes, then use the board's Merge to main action when you're satisfied.";
constexpr std::string_view kReadyBody = "Every mission verified Done. Ready for your review.";
// The isolated text is joined from head, report sentence and tail, the middle one only when the
// step has a report artifact. The leading spaces of the last two are the separators.
constexpr std::string_view kIsolatedReadyHead =
    "Campaign ready for review \u2014 every mission verified Done and merged into its integration branch.";
constexpr std::string_view kIsolatedReadyReport = " The campaign report was written to artifacts.";
constexpr std::string_view kIsolatedReadyTail =
    " Launch/test it from the board, then Merge to main when you're satisfied.";
constexpr std::string_view kIsolatedReadyBody =
    "Every mission verified Done and merged to the integration branch. Ready for your review.";

// The state of one pass: its input, the engine and the effects gathered so far. The input is held
// by reference and must outlive the pass. Effects are applied in the order they were added, so a
// later one of the same kind replaces an earlier one.
struct PassRun {
  const ConductorPassInput& in;
  bm::CampaignEngine campaigns;
  std::vector<ConductorEffect> out;

  void post(std::string text) { out.emplace_back(fx::Post{EntryRole::Assistant, std::move(text)}); }
  void notify(std::string body) { out.emplace_back(fx::Notify{std::move(body)}); }
  void stop() { out.emplace_back(fx::Stop{}); }
  const Clock& clock() const { return campaigns.clock(); }
};

// Prepares the focused chat for a newly started mission: claim check, agent, route, claim, then
// the prompt. When the mission id is not among the loaded quests, the claim check and the routing
// are skipped and the prompt goes out with the chat's own agent.
void conductor_kickoff(PassRun& run, const std::string& mission_id, const std::string& prompt) {
  const ConductorPassInput& in = run.in;
  std::optional<brain::rpg::Quest> mission;
  for (brain::rpg::Quest& q : in.missions->load_quests(in.workspace)) {
    if (q.id == mission_id) {
      mission = std::move(q);
      break;
    }
  }
  // A run may still be working the mission (another process's live lease,
  // a chat of this window that runs): a second run would edit under it.
  if (mission && !bm::claim_may_be_taken(*mission, bm::ClaimHolders{in.campaign_id, in.session_id, in.idle_sessions},
                                         run.clock())) {
    // Deferring leaves the campaign going: no mission is blocked and no Stop is sent.
    run.out.emplace_back(fx::Defer{});
    return;
  }
  // The focused chat's agent is the fallback; an assigned agent replaces it only when the roster
  // still has that id.
  std::optional<agent::roster::Agent> agent = in.agent;
  if (mission && mission->assigned_agent) {
    if (auto found = bm::take_agent_by_id(agent::roster::load_agents(in.workspace), *mission->assigned_agent)) {
      agent = std::move(found);
      run.out.emplace_back(fx::SetAgent{agent});
    }
  }
  if (mission) {
    auto route = resolve_mission_route_over(in.route_choices, in.panel_effort, in.workspace, in.campaign_id, *mission,
                                            agent, run.clock());
    // Without a route the mission cannot run, so it is blocked with the route's error before the
    // campaign is advanced; the other order would advance it with the mission not yet blocked.
    if (!route) {
      const std::string error = route.error().message;
      (void)in.missions->block_mission(in.workspace, mission_id, error, std::nullopt);
      // Its step is not needed: it records the pause on the campaign.
      (void)run.campaigns.advance_campaign(in.workspace, in.campaign_id);
      run.post("Campaign paused \u2014 " + error);
      run.stop();
      return;
    }
    // The route has the last word on the agent, so this SetAgent overrides the one sent for the
    // assigned agent, and the claim below records the routed one.
    agent = route->agent;
    run.out.emplace_back(fx::SetAgent{agent});
    run.out.emplace_back(fx::SetEffort{route->effort});
  }
  // A failed claim does not hold the run back.
  (void)in.missions->claim_mission(in.workspace, mission_id, in.session_id, agent ? agent->id : std::string(),
                                   agent ? agent->display_name : std::string(), kMissionLeaseSeconds, true);
  // A later pass that finds this same id started again takes it as a run that ended without
  // finishing, and goes to conductor_continuation.
  run.out.emplace_back(fx::SetSerialMission{mission_id});
  run.out.emplace_back(fx::Kickoff{prompt});
}

// Handles a mission whose run ended while the campaign still reports it as started. A blocking
// provider error blocks it at once, without using up a retry; otherwise the retry decision either
// lets it go on or pauses the campaign.
void conductor_continuation(PassRun& run, const std::string& mission_id) {
  const ConductorPassInput& in = run.in;
  // The panel's stored error is consumed whichever branch follows, so it cannot be blamed on the
  // next run; this pass goes on reading its own copy.
  run.out.emplace_back(fx::TakeError{});
  const std::optional<std::string>& error = in.last_run_error;
  if (error && relaunch::is_blocking_provider_error(*error)) {
    const std::string reason = "the run failed: " + std::string(text::take_chars(text::trim(*error), kBlockedErrorChars)) +
                               ". Connect or fix the account/model, then resume.";
    (void)in.missions->block_mission(in.workspace, mission_id, reason, std::nullopt);
    run.post("Campaign paused \u2014 mission run failed and was blocked: " + reason);
    run.stop();
    return;
  }
  const bm::RetryDecision decision = bm::decide_mission_retry(in.missions->store(), in.workspace, mission_id);
  if (decision.kind == bm::RetryDecision::Kind::Retry) {
    // A baseline taken for another mission says nothing of this one's run.
    std::optional<bm::SerialBaseline> baseline = in.serial_baseline;
    if (baseline && baseline->mission_id != mission_id) baseline.reset();
    // Only a definite Unchanged counts as a run that did nothing; every other answer is recorded
    // as having changed the workspace.
    const bm::WorkspaceChange change = bm::compare_workspace_fingerprint(baseline, in.workspace, run.clock());
    run.out.emplace_back(fx::SetBaseline{std::nullopt});
    const std::string suffix = run_error_suffix(error);
    const std::string n = std::to_string(decision.attempt);
    // For attempt 1 with the error "timeout" and an unchanged workspace this gives "run 1 ended
    // without finishing the mission (timeout) and changed nothing".
    const std::string attempt = "run " + n + " ended without finishing the mission" + suffix +
                                (change == bm::WorkspaceChange::Unchanged ? " and changed nothing" : "");
    (void)bm::record_repair_attempt(in.missions->store(), in.workspace, mission_id, attempt,
                                    change != bm::WorkspaceChange::Unchanged);
    run.post("Mission didn't finish" + suffix + " \u2014 continuing it (" + n + "/" +
             std::to_string(decision.max_attempts) + "). Its work so far is intact.");
    // No prompt is sent from here. With the serial mission cleared, the next serial pass no longer
    // matches the id and goes through conductor_kickoff, which claims the mission and prompts
    // again.
    run.out.emplace_back(fx::SetSerialMission{std::nullopt});
    // Replaces the cleared baseline with the workspace as it is now, so the next comparison covers
    // the coming attempt alone and not the work of earlier ones.
    run.out.emplace_back(
        fx::SetBaseline{bm::SerialBaseline{mission_id, bm::workspace_fingerprint(in.workspace, run.clock())}});
    return;
  }
  // Stays empty when no attempts were recorded; two summaries "a" and "b" give " Tried 2 time(s):
  // a; b."
  std::string tried;
  if (!decision.attempt_summaries.empty()) {
    tried = " Tried " + std::to_string(decision.attempt_summaries.size()) + " time(s): ";
    for (std::size_t i = 0; i < decision.attempt_summaries.size(); ++i) {
      if (i > 0) tried += "; ";
      tried += decision.attempt_summaries[i];
    }
    tried += ".";
  }
  run.out.emplace_back(fx::SetBaseline{std::nullopt});
  run.post("Campaign paused \u2014 the mission still isn't finishing." + tried + last_error_sentence(error) +
           " Review it on the board, then resume.");
  run.notify("A mission isn't finishing on its own.");
  run.stop();
}

}  // namespace

std::string run_error_suffix(const std::optional<std::string>& error) {
  if (!error) return {};
  return " (" + chat_text::ellipsize_middle(*error, kErrorSuffixChars) + ")";
}

std::string last_error_sentence(const std::optional<std::string>& error) {
  if (!error) return {};
  return " Last error: " + chat_text::ellipsize_middle(*error, kErrorSentenceChars) + ".";
}

namespace {

// The steps both modes act on alike: a blocked mission, a stopped campaign,
// one ready for review (shipped at once when the agent handles campaigns),
// nothing left. False for a started mission, which each mode handles itself.
bool conductor_final_step(PassRun& run, const bm::AdvanceOutcome& step, std::string ready, std::string_view body) {
  // The switch names every kind without a default; Started is the one that leaves it and returns
  // false.
  const ConductorPassInput& in = run.in;
  switch (step.kind) {
    case bm::AdvanceOutcome::Kind::Blocked:
      run.post("Campaign paused \u2014 a mission is blocked: " + step.text);
      run.notify(std::string(kNeedsYou) + step.text);
      run.stop();
      return true;
    case bm::AdvanceOutcome::Kind::Halted:
      run.post("Campaign stopped \u2014 " + step.text);
      run.notify("Stopped: " + step.text);
      run.stop();
      return true;
    case bm::AdvanceOutcome::Kind::ReadyForReview:
      // Here Stop comes before Ship, so the conductor is already stopped when the ship is started.
      // Without the agent in charge, the announcement goes first and shipping is left to the user.
      if (in.agent_handles_campaigns) {
        run.stop();
        run.out.emplace_back(fx::Ship{});
      } else {
        run.out.emplace_back(campaign_ready_announcement(in.missions.get(), in.workspace, in.campaign_id, run.clock(),
                                                         std::move(ready), std::string(body)));
        run.stop();
      }
      return true;
    // Nothing left to do ends the conducting without a post or a notification.
    case bm::AdvanceOutcome::Kind::Idle:
      run.stop();
      return true;
    case bm::AdvanceOutcome::Kind::Started:
      break;
  }
  return false;
}

}  // namespace

std::vector<ConductorEffect> serial_conductor_pass(const ConductorPassInput& in) {
  // The engine is needed to build PassRun, so this check has to come first.
  if (!in.missions) return {fx::Stop{}};
  PassRun run{in, bm::CampaignEngine(in.missions), {}};
  const bm::AdvanceOutcome step = run.campaigns.advance_campaign(in.workspace, in.campaign_id);
  const std::string ready(step.report_artifact ? kReadyWithReport : kReadyPlain);
  // The vector is a member of a local, which a return does not move by itself; without std::move
  // it would be copied.
  if (conductor_final_step(run, step, ready, kReadyBody)) return std::move(run.out);
  // The step is Started from here on. Its text is the prompt for a kickoff; a continuation needs
  // only the mission id. With no serial mission recorded, this is a kickoff.
  if (in.serial_mission_id && *in.serial_mission_id == step.mission_id) {
    conductor_continuation(run, step.mission_id);
  } else {
    conductor_kickoff(run, step.mission_id, step.text);
  }
  return std::move(run.out);
}

namespace {

namespace wt = git::worktree;

// The agent of an isolated mission: its assigned one when the roster has
// it, else the roster's pick for its name (recorded on the mission), else
// none.
std::optional<agent::roster::Agent> isolated_mission_agent(const ConductorPassInput& in,
                                                           const std::vector<agent::roster::Agent>& roster,
                                                           const brain::rpg::Quest& mission) {
  if (mission.assigned_agent) {
    if (auto found = bm::take_agent_by_id(roster, *mission.assigned_agent)) return found;
  }
  // Without roster services there is no recommendation, and the mission goes on to routing with no
  // agent.
  if (!in.roster) return std::nullopt;
  auto pick = mission_board::recommend_agent_for_task(in.workspace, mission.name, *in.roster);
  if (!pick) return std::nullopt;
  // A failed assignment does not hold the run back.
  (void)in.missions->assign_mission_agent(in.workspace, mission.id, pick->agent.id);
  return std::move(pick->agent);
}

// Launches one admitted mission; false ends the pass (the conductor
// stopped, or the mission is held by a live run elsewhere).
bool launch_isolated_mission(PassRun& run, const std::vector<agent::roster::Agent>& roster,
                             const brain::rpg::Quest& mission) {
  const ConductorPassInput& in = run.in;
  std::optional<agent::roster::Agent> agent = isolated_mission_agent(in, roster, mission);
  auto route =
      resolve_mission_route_over(in.route_choices, in.panel_effort, in.workspace, in.campaign_id, mission, agent,
                                 run.clock());
  // A missing route is a fault of the mission, so the mission itself is blocked; the worktree
  // failures further down stop the conductor but leave the mission unblocked.
  if (!route) {
    const std::string error = route.error().message;
    (void)in.missions->block_mission(in.workspace, mission.id, error, std::nullopt);
    run.post("Campaign paused \u2014 " + error);
    run.stop();
    return false;
  }
  agent = route->agent;
  const std::string prompt = run.campaigns.campaign_mission_prompt(in.workspace, in.campaign_id, mission);
  // The worker chat's session is drawn here, so that the claim is checked
  // before any worktree is made: a mission a live run elsewhere still
  // works gets no second worktree and no second run.
  const std::string session_key = next_session_key();
  if (!bm::claim_may_be_taken(mission, bm::ClaimHolders{in.campaign_id, session_key, in.idle_sessions},
                              run.clock())) {
    run.out.emplace_back(fx::Defer{});
    return false;
  }
  // Campaign "c1" gets the worktree "campaign-c1"; its mission "m7" named "Login" then gets
  // "m7-Login", based on the integration branch so that it starts from what was merged there.
  auto integration = wt::create_campaign_worktree(in.workspace, "campaign-" + in.campaign_id, std::nullopt,
                                                  run.clock());
  if (!integration) {
    // Added directly because run.post writes with the Assistant role, and this entry has to show
    // as an error.
    run.out.emplace_back(fx::Post{
        EntryRole::Error, "Campaign paused \u2014 couldn't create the integration worktree: " + integration.error().message});
    run.stop();
    return false;
  }
  auto own = wt::create_campaign_worktree(in.workspace, mission.id + "-" + mission.name, integration->branch,
                                          run.clock());
  if (!own) {
    run.out.emplace_back(fx::Post{EntryRole::Error,
                                  "Campaign paused \u2014 couldn't create the mission worktree: " + own.error().message});
    run.stop();
    return false;
  }
  (void)in.missions->claim_mission(in.workspace, mission.id, session_key, agent ? agent->id : std::string(),
                                   agent ? agent->display_name : std::string(), kMissionLeaseSeconds, true);
  // Sent only once both worktrees exist and the claim was attempted under the same session key
  // that the worker chat will use. The agent is moved here, after its last use in the claim.
  run.out.emplace_back(fx::Launch{mission.id, mission.name, session_key, std::move(agent), route->effort, prompt,
                                  own->path, own->branch, integration->path});
  return true;
}

}  // namespace

std::vector<ConductorEffect> isolated_conductor_pass(const ConductorPassInput& in) {
  if (!in.missions) return {fx::Stop{}};
  PassRun run{in, bm::CampaignEngine(in.missions), {}};
  // A working copy, since the input is const and the count must grow with each mission admitted in
  // this pass.
  agent::run_start::TrafficSnapshot traffic = in.traffic;
  if (traffic.worktree_limit <= traffic.worktrees) {
    // The admission below holds the missions back; the note says why.
    run.out.emplace_back(fx::DeferNote{agent::run_start::DeferralReason::WorktreeSlotsExhausted});
  }
  bm::AdmissionContext context;
  context.pending_merges = in.pending_merges;
  context.in_flight = in.in_flight;
  context.retrying = in.retries;
  const std::vector<brain::rpg::Quest> candidates =
      bm::ready_campaign_missions(in.missions->store(), in.workspace, in.campaign_id);
  std::vector<brain::rpg::Quest> launches;
  for (bm::AdmissionEntry& e : bm::admit_campaign_missions(candidates, context, in.concurrency_limit)) {
    // Entries in any other admission state are passed over; they stay out of this pass's launches.
    if (e.state.kind != bm::AdmissionKind::Ready && e.state.kind != bm::AdmissionKind::RetryPending) continue;
    const agent::run_start::Admission admitted =
        agent::run_start::check_run_admission(traffic, agent::run_start::RunAdmissionKind::MissionRun, true);
    // The first refusal ends the loop, so the remaining missions are not checked and this loop
    // adds at most one note.
    if (admitted.blocked) {
      run.out.emplace_back(fx::DeferNote{admitted.reason});
      break;
    }
    // Counts the worktree this mission is going to take. With a limit of 3 and 1 in use, two
    // admissions bring the count to 3, and a third mission is checked against a full limit.
    ++traffic.worktrees;
    launches.push_back(std::move(e.mission));
  }
  if (launches.empty()) {
    // Work still running or waiting to be merged means the campaign cannot be at its end, so it is
    // not advanced; the effects returned hold at most the deferral notes.
    if (!in.pending_merges.empty() || !in.in_flight.empty()) return std::move(run.out);
    // With nothing to launch and nothing under way, the engine says why: blocked, halted, ready
    // for review or idle. A Started answer adds no effect here.
    const bm::AdvanceOutcome step = run.campaigns.advance_campaign(in.workspace, in.campaign_id);
    std::string ready(kIsolatedReadyHead);
    if (step.report_artifact) ready += kIsolatedReadyReport;
    ready += kIsolatedReadyTail;
    (void)conductor_final_step(run, step, std::move(ready), kIsolatedReadyBody);
    return std::move(run.out);
  }
  // Its step is not needed: it marks the campaign running.
  (void)run.campaigns.advance_campaign(in.workspace, in.campaign_id);
  const std::vector<agent::roster::Agent> roster = agent::roster::load_agents(in.workspace);
  // The first mission that cannot be launched ends the loop. Launches already added stay in the
  // effects, ahead of the Stop or Defer, and are still carried out.
  for (const brain::rpg::Quest& mission : launches) {
    if (!launch_isolated_mission(run, roster, mission)) break;
  }
  return std::move(run.out);
}

}  // namespace vessarin::agent_panel
