/*
 * Works out one step of a serially run campaign and returns it as an ordered list of effects for
 * the caller to apply. The campaign engine is advanced first, and its outcome leads to a pause, a
 * hand-over for review, a plain stop or a mission that should run. A mission to run is either
 * kicked off or, when it is the one already recorded as the serial mission, judged as a run that
 * ended unfinished. Mission records are written directly during the pass, while chat posts,
 * notifications and panel state travel as effects, so their order in the list matters.
 */
#include "agent_panel/campaign_scheduler/conductor_pass.hpp"

#include <algorithm>
#include <utility>

#include "agent_panel/campaign_scheduler/campaign_ops.hpp"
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

// Limits for quoted error text: the first two shorten in the middle, so both ends of the message
// survive, while the third cuts off the end.
constexpr std::size_t kErrorSuffixChars = 80;
constexpr std::size_t kErrorSentenceChars = 120;
constexpr std::size_t kBlockedErrorChars = 160;

constexpr std::string_view kNeedsYou = "Paused, a mission is blocked: ";
constexpr std::string_view kReadyPlain =
    "Campaign ready for review \u2014 every mission verified Done. Test the changes, then use the board's Merge to "
    "main action when you're satisfied.";
constexpr std::string_view kReadyWithReport =
    "Campaign ready for review \u2014 every mission verified Done. The campaign report was written to artifacts. "
    "Test the changes, then use the board's Merge to main action when you're satisfied.";
constexpr std::string_view kReadyBody = "Every mission verified Done. Ready for your review.";

// Carries one pass: the input, the engine over its mission store and the effects gathered so far.
// It holds the input by reference, so it must not outlive it.
struct PassRun {
  const ConductorPassInput& in;
  bm::CampaignEngine campaigns;
  std::vector<ConductorEffect> out;

  void post(std::string text) { out.emplace_back(fx::Post{EntryRole::Assistant, std::move(text)}); }
  void notify(std::string body) { out.emplace_back(fx::Notify{std::move(body)}); }
  void stop() { out.emplace_back(fx::Stop{}); }
  const Clock& clock() const { return campaigns.clock(); }
};

// Starts a mission's run. When the id is not among the loaded quests, the claim check, the
// assigned agent and the route are skipped, and the prompt still goes out with the panel's agent.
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
    // Returns before the claim and before SetSerialMission, so a deferred mission is not mistaken
    // for one whose run has ended.
    run.out.emplace_back(fx::Defer{});
    return;
  }
  // The panel's agent is the fallback; it stays when the mission assigns none or the assigned id
  // is not in the roster.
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
    if (!route) {
      const std::string error = route.error().message;
      (void)in.missions->block_mission(in.workspace, mission_id, error, std::nullopt);
      // Its step is not needed: it records the pause on the campaign.
      (void)run.campaigns.advance_campaign(in.workspace, in.campaign_id);
      run.post("Campaign paused \u2014 " + error);
      run.stop();
      return;
    }
    // The route may settle on another agent, so this second SetAgent must follow the one for the
    // assigned agent.
    agent = route->agent;
    run.out.emplace_back(fx::SetAgent{agent});
    run.out.emplace_back(fx::SetEffort{route->effort});
  }
  // A failed claim does not hold the run back.
  (void)in.missions->claim_mission(in.workspace, mission_id, in.session_id, agent ? agent->id : std::string(),
                                   agent ? agent->display_name : std::string(), kMissionLeaseSeconds, true);
  // Recording the id sends a later pass that gets the same mission to conductor_continuation
  // instead of here.
  run.out.emplace_back(fx::SetSerialMission{mission_id});
  run.out.emplace_back(fx::Kickoff{prompt});
}

// Handles a mission that was kicked off and is still the one to run: block it on a provider error,
// retry it, or give up and pause.
void conductor_continuation(PassRun& run, const std::string& mission_id) {
  const ConductorPassInput& in = run.in;
  // Queued ahead of the branches so that each way out consumes the error; the text itself is still
  // read from the input.
  run.out.emplace_back(fx::TakeError{});
  const std::optional<std::string>& error = in.last_run_error;
  if (error && relaunch::is_blocking_provider_error(*error)) {
    // This branch comes before the retry decision, so an account or model failure is not recorded
    // as a repair attempt.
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
    // Compared before the new fingerprint below is taken. Any result other than Unchanged is
    // recorded as a change, including when there is no baseline to compare.
    const bm::WorkspaceChange change = bm::compare_workspace_fingerprint(baseline, in.workspace, run.clock());
    run.out.emplace_back(fx::SetBaseline{std::nullopt});
    const std::string suffix = run_error_suffix(error);
    const std::string n = std::to_string(decision.attempt);
    // With attempt 2, the error "timeout" and an unchanged workspace this reads "run 2 ended
    // without finishing the mission (timeout) and changed nothing".
    const std::string attempt = "run " + n + " ended without finishing the mission" + suffix +
                                (change == bm::WorkspaceChange::Unchanged ? " and changed nothing" : "");
    (void)bm::record_repair_attempt(in.missions->store(), in.workspace, mission_id, attempt,
                                    change != bm::WorkspaceChange::Unchanged);
    run.post("Mission didn't finish" + suffix + " \u2014 continuing it (" + n + "/" +
             std::to_string(decision.max_attempts) + "). Its work so far is intact.");
    // Clearing the id makes the next pass kick the mission off again rather than count the same
    // ended run twice.
    run.out.emplace_back(fx::SetSerialMission{std::nullopt});
    // Fingerprinted now, with the ended run's edits in place, so the next comparison covers what
    // comes after it.
    run.out.emplace_back(
        fx::SetBaseline{bm::SerialBaseline{mission_id, bm::workspace_fingerprint(in.workspace, run.clock())}});
    return;
  }
  // Two summaries "a" and "b" give " Tried 2 time(s): a; b."; with none the text stays empty and
  // the post reads on without it.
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

// Starts with a space and is empty without an error, so callers can append it unconditionally.
std::string run_error_suffix(const std::optional<std::string>& error) {
  if (!error) return {};
  return " (" + chat_text::ellipsize_middle(*error, kErrorSuffixChars) + ")";
}

std::string last_error_sentence(const std::optional<std::string>& error) {
  if (!error) return {};
  return " Last error: " + chat_text::ellipsize_middle(*error, kErrorSentenceChars) + ".";
}

// Entry point of the pass; without a mission store it returns a lone Stop.
std::vector<ConductorEffect> serial_conductor_pass(const ConductorPassInput& in) {
  if (!in.missions) return {fx::Stop{}};
  PassRun run{in, bm::CampaignEngine(in.missions), {}};
  const bm::AdvanceOutcome step = run.campaigns.advance_campaign(in.workspace, in.campaign_id);
  switch (step.kind) {
    case bm::AdvanceOutcome::Kind::Blocked:
      run.post("Campaign paused \u2014 a mission is blocked: " + step.text);
      run.notify(std::string(kNeedsYou) + step.text);
      run.stop();
      break;
    case bm::AdvanceOutcome::Kind::Halted:
      run.post("Campaign stopped \u2014 " + step.text);
      run.notify("Stopped: " + step.text);
      run.stop();
      break;
    case bm::AdvanceOutcome::Kind::ReadyForReview:
      // Ships in place of announcing, so the operator gets no ready message from this branch.
      if (in.agent_handles_campaigns) {
        run.stop();
        run.out.emplace_back(fx::Ship{});
      } else {
        run.out.emplace_back(fx::AnnounceReady{
            std::string(step.report_artifact ? kReadyWithReport : kReadyPlain), std::string(kReadyBody)});
        run.stop();
      }
      break;
    case bm::AdvanceOutcome::Kind::Idle:
      run.stop();
      break;
    case bm::AdvanceOutcome::Kind::Started:
      // With "m1" recorded, a step for "m1" continues it; a step for "m2", or no recorded id, is a
      // kickoff.
      if (in.serial_mission_id && *in.serial_mission_id == step.mission_id) {
        conductor_continuation(run, step.mission_id);
      } else {
        conductor_kickoff(run, step.mission_id, step.text);
      }
      break;
  }
  // A member of a local is not moved implicitly on return, so without std::move the list would be
  // copied.
  return std::move(run.out);
}

}  // namespace vessarin::agent_panel
