// The campaign engine: what happens next for a campaign and how a drafted
// plan becomes one.
//
// Advancement (campaign_advance.cpp): the next runnable mission in
// dependency order, why nothing can run, the campaign's move to Running,
// Paused or ReadyForReview with its written report, shipping through
// promotion after the last mission, the conductor's claim of a started
// mission and the start conflict Dispatch asks about. Advancing holds the
// brain write lock from its first read to its end (re-entrant, so the status,
// report and claim writes it makes take it again); after a completed mission
// it keeps it through the whole promotion, git merge included, so other
// brain writers of the project wait or fail with the lock's time-out text.
//
// Creation (campaign_creation.cpp): the CampaignPlan tool, create_campaign
// (the record, one mission per planned mission with its dependencies and
// verification step, an agent per mission, an optional immediate start),
// create_quest, and reopening a campaign's failed and blocked missions.
// Creation is not one transaction: each store change takes the lock for its
// own read-change-write, and a failure leaves what was stored before it.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brain/missions/campaign_draft.hpp"
#include "brain/missions/mission_engine.hpp"
#include "git/worktree/promote.hpp"
#include "relaunch/mission_board.hpp"

namespace vessarin::agent {
struct RunContext;
}

namespace vessarin::brain::missions {

inline constexpr std::string_view kConductorSessionPrefix = "conductor:";
inline constexpr std::uint64_t kConductorLeaseSeconds = 3600;
inline constexpr std::uint32_t kCampaignMissionXp = 50;

// The answer of next_runnable_mission.
struct NextMission {
  enum class Kind { Next, Blocked, AllDone, Stuck, NoMissions };
  Kind kind = Kind::NoMissions;
  std::optional<rpg::Quest> mission;  // Next
  std::string mission_id;             // Next, Blocked
  std::string reason;                 // Blocked, Stuck
};

// The answer of advance_campaign.
struct AdvanceOutcome {
  enum class Kind { Started, Blocked, Halted, ReadyForReview, Idle };
  Kind kind = Kind::Idle;
  std::string mission_id;                      // Started, Blocked
  std::string text;                            // Started: the run prompt; Blocked: the reason; Halted: why
  std::optional<std::string> report_artifact;  // ReadyForReview, when known
};

// A campaign as stored at the end of creation, with its missions' ids in
// plan order.
struct CreatedCampaign {
  relaunch::Campaign campaign;
  std::vector<std::string> mission_ids;
};

// The campaign's missions in stored order (pure).
NextMission next_runnable_in(const std::vector<rpg::Quest>& campaign_missions);
// The latest "blocked" event's summary, else the next action, else
// "mission is blocked".
std::string mission_block_reason(const rpg::Quest& mission);
// The Markdown report of a campaign over its missions (pure).
std::string campaign_report_text(const relaunch::Campaign& campaign, const std::vector<rpg::Quest>& missions);
// The user prompt of an autonomous campaign mission run.
std::string campaign_mission_prompt_text(std::string_view campaign_title, const rpg::Quest& mission);
// Appends the step {command, `command` trimmed} unless the mission's plan
// has a command step (kind in any letter case) of that trimmed value; true
// when it was added.
bool add_verification_command(rpg::Quest& mission, std::string_view command);
// The "Next"/"Blocked"/"AllDone" answers as the board's next step.
relaunch::NextRunnable next_runnable_step(const NextMission& next);

class CampaignEngine {
 public:
  explicit CampaignEngine(std::shared_ptr<MissionEngine> missions, git::worktree::PromoteGate gate = {});

  const Clock& clock() const { return missions_->clock(); }

  // -- Advancement -----------------------------------------------------------
  NextMission next_runnable_mission(const stdfs::path& workspace, std::string_view campaign_id);
  AdvanceOutcome advance_campaign(const stdfs::path& workspace, std::string_view campaign_id);
  // The report artifact's id (existing or new), none when the campaign is not
  // all done, or an error text.
  Result<std::optional<std::string>> mark_ready_for_review(const stdfs::path& workspace,
                                                           std::string_view campaign_id);
  // The promotion's success text, none when not complete, or an error.
  Result<std::optional<std::string>> ship_if_complete(const stdfs::path& workspace, std::string_view campaign_id);
  // The shipped campaign's id, none, or an error.
  Result<std::optional<std::string>> advance_after_mission(const stdfs::path& workspace,
                                                           std::string_view mission_id);
  void report_advancement_failure(const stdfs::path& workspace, std::string_view mission_id,
                                  const std::optional<std::string>& campaign_id, std::string_view error);
  // The claim's outcome is not reported.
  void claim_for_conductor(const stdfs::path& workspace, std::string_view campaign_id, std::string_view mission_id);
  std::optional<relaunch::CampaignStartConflict> pending_conductor_mission(const stdfs::path& workspace,
                                                                           std::string_view session_id);
  std::string campaign_mission_prompt(const stdfs::path& workspace, std::string_view campaign_id,
                                      const rpg::Quest& mission);

  // -- Completion (mission_completion.cpp) -------------------------------------
  // The mission engine's completion, then for a campaign mission the commit
  // of its work ("campaign({title}): {name}" in its worktree, else in the
  // main worktree when that has changes; failures go to standard error) and
  // the advancement of its campaign, all in one hold of the brain write lock.
  // The awards, or the completion's error (also when the credit failed after
  // the mission was durably completed; the commit and advancement then
  // still run). A mission already completed only has its handoff clean-up
  // retried.
  Result<std::vector<XpAward>> mission_complete(const stdfs::path& workspace, std::string_view mission_id,
                                                const std::vector<std::string>& evidence);
  // After a completion: a running, paused or auto-running planning campaign
  // is advanced (its started mission claimed by the conductor); a planning
  // one ships when complete; failures pause the campaign with the reason.
  void advance_after_completion(const stdfs::path& workspace, std::string_view mission_id);

  // -- Creation ---------------------------------------------------------------
  Result<rpg::Quest> create_quest(const stdfs::path& workspace, std::string_view name, std::string_view description,
                                  const std::vector<std::string>& skill_slugs, std::uint32_t xp_reward,
                                  std::uint32_t target);
  Result<CreatedCampaign> create_campaign(const stdfs::path& workspace, std::string_view title,
                                          std::string_view goal, const std::vector<CampaignDraftMission>& missions,
                                          bool start, const std::optional<std::string>& plan_artifact);
  void reopen_campaign_missions(const stdfs::path& workspace, std::string_view campaign_id);
  // The CampaignPlan tool over the run's context (project folder, connected
  // routes, the operator's "Agent handles campaigns" setting).
  Result<std::string> campaign_plan_tool(const agent::RunContext& ctx, const Json& args);

  // -- The campaign tools (campaign_tools.cpp) ----------------------------------
  // CampaignStatus: the campaign named by `campaign_id`, else the newest
  // unfinished one (the newest of all when every one is finished); its
  // progress and what happens next. A campaign whose missions are all done
  // is marked ready for review on the way.
  Result<std::string> campaign_status_tool(const stdfs::path& project, const Json& args);
  // CampaignPromote, CampaignReviewComplete and CampaignAbort act in the
  // run's project folder (its working folder when that does not exist) and
  // refuse before reading any argument while the operator ships campaigns
  // (the run's `campaign_guard` off).
  Result<std::string> campaign_promote_tool(const agent::RunContext& ctx, const Json& args);
  Result<std::string> campaign_review_complete_tool(const agent::RunContext& ctx, const Json& args);
  Result<std::string> campaign_abort_tool(const agent::RunContext& ctx, const Json& args);

 private:
  std::vector<rpg::Quest> campaign_missions(const stdfs::path& workspace, std::string_view campaign_id);
  Status set_status(const stdfs::path& workspace, std::string_view campaign_id, relaunch::CampaignState state,
                    const std::optional<std::string>& reason);

  std::shared_ptr<MissionEngine> missions_;
  git::worktree::PromoteGate gate_;
};

}  // namespace vessarin::brain::missions
