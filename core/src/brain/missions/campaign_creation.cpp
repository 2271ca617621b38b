// Campaign creation: the CampaignPlan tool, create_campaign, create_quest
// and reopening a campaign's failed and blocked missions.
#include <algorithm>

#include "agent/model/run_context.hpp"
#include "brain/base/write_lock.hpp"
#include "brain/campaign/campaign_file.hpp"
#include "brain/campaign/campaign_status.hpp"
#include "brain/missions/campaign_engine.hpp"
#include "brain/missions/change_records.hpp"
#include "brain/missions/mission_threads.hpp"
#include "brain/rpg/record_id.hpp"
#include "mission_board/agent_router.hpp"
#include "util/text.hpp"
#include "util/time.hpp"
#include "util/tool_args.hpp"

namespace vessarin::brain::missions {

namespace {

using relaunch::CampaignState;

// Maps an absent value and a blank one to the same nullopt, so "   " is stored as no value and " x
// " as "x".
std::optional<std::string> creation_non_blank(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  std::string trimmed(text::trim(*value));
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

}  // namespace

// Changes the mission in memory and leaves saving to the caller, who can skip the write when this
// returns false. Steps match by kind without regard to ASCII case and by trimmed value with regard
// to it: after "cargo test", adding " cargo test " changes nothing, while "Cargo test" is a new
// step.
bool add_verification_command(rpg::Quest& mission, std::string_view command) {
  const std::string_view wanted = text::trim(command);
  const bool present = std::any_of(mission.verification_plan.begin(), mission.verification_plan.end(),
                                   [&](const rpg::VerificationStep& s) {
                                     return text::equals_ignore_ascii_case(s.kind, "command") &&
                                            text::trim(s.value) == wanted;
                                   });
  if (present) return false;
  mission.verification_plan.push_back(rpg::VerificationStep{"command", std::string(wanted)});
  return true;
}

// Takes the write lock before loading and keeps it until the save, because the whole quest file is
// read, extended and written back. A change saved by another lock holder in between would
// otherwise be overwritten. The returned quest equals the stored one, new id included, so a caller
// can set more fields on it and upsert it.
Result<rpg::Quest> CampaignEngine::create_quest(const stdfs::path& workspace, std::string_view name,
                                                std::string_view description,
                                                const std::vector<std::string>& skill_slugs,
                                                std::uint32_t xp_reward, std::uint32_t target) {
  auto lock = BrainWriteLock::acquire(workspace, clock());
  if (!lock) return lock.error();
  const std::string title(text::trim(name));
  if (title.empty()) return Error(ErrorKind::InvalidInput, "Quest name must not be empty.");
  rpg::QuestStoreFile file = missions_->store().load(workspace);
  // One timestamp serves both the quest and its log event, so the two records agree.
  const std::string now = timefmt::rfc3339_ms(clock().now_ms());
  rpg::Quest quest;
  quest.id = rpg::new_record_id(rpg::RecordKind::Quest);
  quest.name = title;
  quest.description = std::string(text::trim(description));
  quest.skill_slugs = skill_slugs;
  quest.xp_reward = xp_reward;
  quest.progress = 0;
  quest.target = target;
  quest.status = rpg::QuestStatus::Active;
  quest.created_at = now;
  file.quests.push_back(quest);
  file.log.push_back(rpg::AdventureEvent{now, "quest-started", "Quest started: " + title});
  // The quest and its log event go out in one save, so a failed save is reported for both
  // together.
  if (auto st = missions_->store().save(workspace, file); !st) return st.error();
  return quest;
}

// Puts failed and blocked missions back to Active and leaves those in other states alone. It
// returns nothing: when the lock can't be had no mission is changed, and a failed upsert doesn't
// stop the loop.
void CampaignEngine::reopen_campaign_missions(const stdfs::path& workspace, std::string_view campaign_id) {
  auto lock = BrainWriteLock::acquire(workspace, clock());
  if (!lock) return;
  for (rpg::Quest& q : campaign_missions(workspace, campaign_id)) {
    if (q.status != rpg::QuestStatus::Failed && q.status != rpg::QuestStatus::Blocked) continue;
    q.status = rpg::QuestStatus::Active;
    // The column goes along with the old status, so the reopened mission doesn't keep the one it
    // had when it failed or was blocked.
    q.column.reset();
    (void)missions_->store().upsert(workspace, q);
  }
}

// Works in stages: check the draft, save the campaign, mark it for auto-run if asked, create the
// quests, link them, then start. The stages take the lock separately, and an error returns at once
// without undoing what earlier stages saved.
Result<CreatedCampaign> CampaignEngine::create_campaign(const stdfs::path& workspace, std::string_view title,
                                                        std::string_view goal,
                                                        const std::vector<CampaignDraftMission>& planned,
                                                        bool start, const std::optional<std::string>& plan_artifact) {
  // Runs before the first write, so a draft with a cycle, a nameless mission or a bad index leaves
  // no campaign or quest behind.
  auto draft = normalize_campaign_draft(goal, planned, workspace);
  if (!draft) return draft.error();
  const NoticeSink& notices = missions_->store().notices();

  CreatedCampaign out;
  // A reference into the result, so what is set on it below is what the caller receives.
  relaunch::Campaign& campaign = out.campaign;
  {
    auto lock = BrainWriteLock::acquire(workspace, clock());
    if (!lock) return lock.error();
    campaign.title = std::string(text::trim(title));
    if (campaign.title.empty()) return Error(ErrorKind::InvalidInput, "Campaign title must not be empty.");
    campaign.id = rpg::new_record_id(rpg::RecordKind::Quest);
    campaign.goal = draft->goal;
    campaign.plan_artifact = plan_artifact;
    campaign.status = CampaignState::Planning;
    campaign.created_at = timefmt::rfc3339_ms(clock().now_ms());
    std::vector<relaunch::Campaign> campaigns = campaign::load_campaigns(workspace, clock());
    campaigns.push_back(campaign);
    if (auto st = campaign::save_campaigns(workspace, campaigns, clock(), notices); !st) return st.error();
  }
  if (start) {
    auto lock = BrainWriteLock::acquire(workspace, clock());
    if (!lock) return lock.error();
    // The lock was released after the first save, so the list is read again and the campaign is
    // looked up by id. Writing back the earlier list could drop a campaign added in the meantime.
    std::vector<relaunch::Campaign> campaigns = campaign::load_campaigns(workspace, clock());
    auto it = std::find_if(campaigns.begin(), campaigns.end(),
                           [&](const relaunch::Campaign& c) { return c.id == campaign.id; });
    if (it == campaigns.end()) return Error(ErrorKind::NotFound, "Campaign not found.");
    it->auto_run = true;
    if (auto st = campaign::save_campaigns(workspace, campaigns, clock(), notices); !st) return st.error();
    // The stored copy and the returned one are separate objects, so the flag is set on both.
    campaign.auto_run = true;
  }

  // Creates the full set of quests before linking, because dependencies are indexes until the ids
  // exist. If mission 0 depends on mission 2, mission_ids[2] is filled in the third pass of this
  // loop, too late for the first.
  for (const CampaignDraftMission& m : draft->missions) {
    auto quest = create_quest(workspace, m.name, m.description, {}, kCampaignMissionXp, 1);
    if (!quest) return quest.error();
    // create_quest has no parameters for the route, rationale and effort, so they are set on its
    // result and saved with a second write.
    quest->model_route = creation_non_blank(m.model_route);
    quest->model_rationale = creation_non_blank(m.model_rationale);
    quest->reasoning_effort = m.reasoning_effort;
    if (auto st = missions_->store().upsert(workspace, *quest); !st) return st.error();
    const std::string description(text::trim(m.description));
    // The router gets the name and description as one text: "Fix parser" with "Handle empty input"
    // becomes two lines, and a blank description gives the name alone.
    const std::string task = description.empty() ? quest->name : quest->name + "\n" + description;
    if (auto pick = mission_board::recommend_code_agent(workspace, task, missions_->roster_services())) {
      // An assignment that fails leaves the mission without an agent.
      (void)missions_->assign_mission_agent(workspace, quest->id, pick->agent.id);
    }
    // Pushed in draft order, so mission_ids[i] belongs to draft->missions[i]. The linking loop
    // below and its dependency lookups rely on this.
    out.mission_ids.push_back(quest->id);
  }

  for (std::size_t i = 0; i < draft->missions.size(); ++i) {
    const CampaignDraftMission& m = draft->missions[i];
    const std::string& id = out.mission_ids[i];
    {
      auto lock = BrainWriteLock::acquire(workspace, clock());
      if (!lock) return lock.error();
      std::optional<rpg::Quest> quest;
      // Reads the quest afresh instead of keeping the copy from the first loop, which was made
      // before an agent was assigned. Upserting that older copy could undo the assignment.
      for (rpg::Quest& q : missions_->load_quests(workspace)) {
        if (q.id == id) {
          quest = std::move(q);
          break;
        }
      }
      if (!quest) return Error(ErrorKind::NotFound, "Mission not found.");
      quest->campaign_id = campaign.id;
      // normalize_campaign_draft has refused indexes outside the list, so this lookup stays within
      // mission_ids.
      for (std::size_t dep : m.depends_on) {
        const std::string& dep_id = out.mission_ids[dep];
        if (text::trim(dep_id).empty()) continue;
        // Drops repeats: depends_on {0, 0} stores the id of mission 0 once.
        if (std::find(quest->depends_on.begin(), quest->depends_on.end(), dep_id) != quest->depends_on.end()) continue;
        quest->depends_on.push_back(dep_id);
      }
      if (auto st = missions_->store().upsert(workspace, *quest); !st) return st.error();
    }
    const auto command = creation_non_blank(m.verify_command);
    // The campaign link and dependencies are already saved by now, so a mission without a command
    // is complete here.
    if (!command) continue;
    auto lock = BrainWriteLock::acquire(workspace, clock());
    if (!lock) return lock.error();
    auto quest = missions_->find_mission(workspace, id);
    if (!quest) return quest.error();
    if (!add_verification_command(*quest, *command)) continue;
    if (auto st = missions_->store().upsert(workspace, *quest); !st) return st.error();
  }

  if (start) {
    {
      // One lock spans reopening, advancing and claiming, so another lock holder can't act on the
      // mission between its start and the conductor's claim. A claim is made just for the Started
      // outcome, since that is the one taken to name a mission to run.
      auto lock = BrainWriteLock::acquire(workspace, clock());
      if (!lock) return lock.error();
      if (campaign_missions(workspace, campaign.id).empty()) {
        return Error(ErrorKind::InvalidInput, "Campaign has no missions, so it cannot start.");
      }
      reopen_campaign_missions(workspace, campaign.id);
      const AdvanceOutcome step = advance_campaign(workspace, campaign.id);
      if (step.kind == AdvanceOutcome::Kind::Started) claim_for_conductor(workspace, campaign.id, step.mission_id);
    }
    // Starting may have changed the stored campaign, so it is read again for the caller. If it
    // can't be found, the copy built above is returned.
    if (auto stored = campaign::find_campaign(workspace, campaign.id, clock())) campaign = std::move(*stored);
  }
  return out;
}

// Checks the arguments, the routes and the normalized draft before it saves anything, so a refused
// plan leaves no artifact. The artifact is saved next, because the campaign record carries its id.
Result<std::string> CampaignEngine::campaign_plan_tool(const agent::RunContext& ctx, const Json& args) {
  constexpr std::string_view kTool = "CampaignPlan";
  const stdfs::path project = ctx.project_root.empty() ? ctx.workspace_root : ctx.project_root;
  const std::string title = tool_args::trimmed_arg(args, "title");
  if (title.empty()) return Error(ErrorKind::InvalidInput, "CampaignPlan: 'title' is required.");
  const std::string goal = tool_args::trimmed_arg(args, "goal");
  const Json* missions = nullptr;
  if (args.is_object()) {
    auto it = args.find("missions");
    // An empty array is treated like a missing one and gets the same error below.
    if (it != args.end() && it->is_array() && !it->empty()) missions = &*it;
  }
  if (missions == nullptr) {
    return Error(ErrorKind::InvalidInput, std::string(kTool) + ": 'missions' must be a non-empty array.");
  }
  auto parsed = parse_draft_missions(kTool, *missions);
  if (!parsed) return parsed.error();
  if (auto refused = check_draft_routes(kTool, *parsed, ctx.connected_routes)) {
    return Error(ErrorKind::InvalidInput, *refused);
  }
  // create_campaign normalizes this draft a second time. That keeps the commands filled in here: a
  // code mission given "cargo test" now arrives with a command and takes the early path there.
  auto draft = normalize_campaign_draft(goal, std::move(*parsed), project);
  if (!draft) return draft.error();

  std::optional<std::string> plan_artifact;
  const std::string plan = tool_args::trimmed_arg(args, "plan");
  if (!plan.empty()) {
    auto artifact = save_artifact_locked(project, title + " \u2014 campaign plan", recall::ArtifactKind::Runbook,
                                         plan, {"campaign-plan"}, clock(), missions_->store().notices());
    if (!artifact) return artifact.error();
    plan_artifact = artifact->id;
  }
  // The agent starts its own plan only while autonomy runs: with autonomy
  // paused (a new project's default) nothing may set a worker going, so the
  // campaign waits for Start on the board like an operator's plan.
  const bool start = ctx.campaign_guard && !AutonomyConfig::load(project).paused;
  auto created = create_campaign(project, title, draft->goal, draft->missions, start, plan_artifact);
  if (!created) return created.error();

  std::string reply = "Campaign \"" + title + "\" created with " + std::to_string(created->mission_ids.size()) +
                      " missions (id " + created->campaign.id + ")";
  if (plan_artifact) reply += " \u2014 plan attached as a Charter artifact, auto-injected into every mission";
  reply += ".";
  reply += start ? " The Conductor has started it; the first ready mission is queued."
                 : " Start it from the board when you want the Conductor to run.";
  reply += " The Conductor runs them in dependency order under their verify gates. Mission ids: " +
           text::join(created->mission_ids, ", ") + ".";
  return reply;
}

}  // namespace vessarin::brain::missions
