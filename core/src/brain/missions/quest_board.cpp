/*
 * Serves the mission board's calls by handing them to a mission engine, a campaign engine and the
 * team, campaign and credit functions. Both engines work on one shared MissionEngine, so a change
 * made through either goes through the same services. Many methods only choose the function,
 * convert argument or result types and pass errors on. The lookups at the top search lists that
 * are already loaded, and set_restart_resume_pending takes the brain write lock itself because it
 * reads, changes and writes back the campaign list.
 */
#include "brain/missions/quest_board.hpp"

#include <algorithm>

#include "brain/base/write_lock.hpp"
#include "brain/campaign/campaign_file.hpp"
#include "brain/campaign/campaign_status.hpp"
#include "brain/rpg/mission_credit.hpp"
#include "brain/team/outbox.hpp"
#include "brain/team/publish.hpp"
#include "memory/ops.hpp"
#include "memory/team.hpp"

namespace vessarin::brain::missions {

// Looks for an exact id first and only then for a unique prefix, so an id that is also the start
// of another can still be reached. With "qst_ab" and "qst_abc" in the list, "qst_ab" finds the
// first, "qst_abc" the second, and "qst_a" finds none because it fits both. The pointer leads into
// `quests` and lasts only as long as that list is left unchanged.
const rpg::Quest* find_mission_in(const std::vector<rpg::Quest>& quests, std::string_view reference) {
  for (const rpg::Quest& q : quests) {
    if (q.id == reference) return &q;
  }
  // Every id starts with the empty text, so without this check an empty reference would pick the
  // mission of a board that holds just one.
  if (reference.empty()) return nullptr;
  const rpg::Quest* found = nullptr;
  for (const rpg::Quest& q : quests) {
    if (!q.id.starts_with(reference)) continue;
    if (found != nullptr) return nullptr;  // ambiguous
    found = &q;
  }
  return found;
}

// Gives the id of the mission this session claimed last, counting only claims that are still live
// on `clock`. The id is returned as a copy, so it does not depend on the list afterwards.
std::optional<std::string> claimed_mission_in(const std::vector<rpg::Quest>& quests, std::string_view session_id,
                                              const Clock& clock) {
  if (session_id.empty()) return std::nullopt;
  const rpg::Quest* best = nullptr;
  for (const rpg::Quest& q : quests) {
    if (!q.claim || q.claim->session_id != session_id || !rpg::claim_is_live(*q.claim, clock)) continue;
    // With equal claim times `>=` lets the mission later in the list win; `>` would keep the
    // earlier one.
    if (best == nullptr || q.claim->claimed_at >= best->claim->claimed_at) best = &q;
  }
  if (best == nullptr) return std::nullopt;
  return best->id;
}

// Returns one vector for each text up to the first that fails, and an empty list when there is no
// remote or no configured provider. Callers must compare the result's size with the number of
// texts before pairing them.
std::vector<std::vector<float>> PublishedEmbeddings::embed(const std::vector<std::string>& texts) {
  return link_->use([&](embed::RemoteEmbeddings* remote) {
    std::vector<std::vector<float>> out;
    if (remote == nullptr) return out;
    const std::optional<embed::EmbeddingProvider> provider = remote->configured_provider();
    if (!provider) return out;
    const std::string signature = remote->signature_of(*provider);
    for (const std::string& text : texts) {
      std::optional<std::vector<float>> v = remote->embed_query_remote(*provider, signature, text);
      // Stopping here instead of skipping keeps out[i] matched to texts[i]. If the second of three
      // texts fails, the result holds one vector; skipping would put the third text's vector at
      // index 1.
      if (!v) break;
      out.push_back(std::move(*v));
    }
    return out;
  });
}

// Builds a board from a store alone: the other services stay empty or null, so the engine has to
// work without them.
QuestBoard::QuestBoard(std::shared_ptr<rpg::QuestStore> store)
    : QuestBoard(MissionEngineServices{std::move(store), {}, nullptr, nullptr}) {}

// The campaign engine is built from engine_, so engine_ must be declared before campaigns_ in the
// class: members are initialised in declaration order, whatever the order written here.
QuestBoard::QuestBoard(MissionEngineServices services)
    : engine_(std::make_shared<MissionEngine>(std::move(services))),
      campaigns_(std::make_unique<CampaignEngine>(engine_)) {}

std::optional<relaunch::CampaignStartConflict> QuestBoard::campaign_start_conflict(const stdfs::path& workspace,
                                                                                   std::string_view session_id) {
  return campaigns_->pending_conductor_mission(workspace, session_id);
}

// The campaign engine's answer passes through next_runnable_step, which turns it into the result
// type the board's callers expect.
Result<relaunch::NextRunnable> QuestBoard::next_runnable_mission(const stdfs::path& workspace,
                                                                 std::string_view campaign_id) {
  return next_runnable_step(campaigns_->next_runnable_mission(workspace, campaign_id));
}

// Uses neither engine and takes no workspace: the draft is made from the arguments and the
// connected routes alone.
Result<std::string> QuestBoard::campaign_draft(const Json& args, const std::vector<agent::ConnectedRoute>& routes) {
  return campaign_draft_tool(args, routes);
}

Result<std::string> QuestBoard::campaign_action(relaunch::CampaignAction action, const agent::RunContext& ctx,
                                                const Json& args) {
  switch (action) {
    case relaunch::CampaignAction::Plan:
      return campaigns_->campaign_plan_tool(ctx, args);
    case relaunch::CampaignAction::Promote:
      return campaigns_->campaign_promote_tool(ctx, args);
    case relaunch::CampaignAction::ReviewComplete:
      return campaigns_->campaign_review_complete_tool(ctx, args);
    case relaunch::CampaignAction::Abort:
      return campaigns_->campaign_abort_tool(ctx, args);
  }
  // Reached only by an action value outside the four cases. The qualified name calls the base
  // class version directly; an unqualified call would come back to this method.
  return MissionBoard::campaign_action(action, ctx, args);
}

Result<std::string> QuestBoard::campaign_status(const stdfs::path& workspace, const Json& args) {
  return campaigns_->campaign_status_tool(workspace, args);
}

Result<std::vector<rpg::Quest>> QuestBoard::load_quests(const stdfs::path& workspace) {
  return engine_->load_quests(workspace);
}

std::optional<std::string> QuestBoard::find_claimed_mission(const stdfs::path& workspace,
                                                            std::string_view session_id) {
  return engine_->find_claimed_mission(workspace, session_id);
}

Result<rpg::Quest> QuestBoard::find_mission(const stdfs::path& workspace, std::string_view id) {
  return engine_->find_mission(workspace, id);
}

// Writes through the store directly, without an engine method in between, so the quest is handed
// over just as the caller built it.
Status QuestBoard::upsert_quest(const stdfs::path& workspace, const rpg::Quest& quest) {
  return store().upsert(workspace, quest);
}

Result<std::vector<memory::MemoryRecord>> QuestBoard::list_team_records(const stdfs::path& team_folder) {
  return team::list_team_records(team_folder);
}

Status QuestBoard::checkpoint_mission(const stdfs::path& workspace, std::string_view id, std::string_view summary,
                                      std::string_view next_action, const std::vector<std::string>& evidence) {
  // An empty next action is passed as none, so the engine can tell "not given" from a text.
  // Callers cannot use an empty text here to ask for an empty next action.
  return engine_->checkpoint_mission(workspace, id, summary,
                                    next_action.empty() ? std::nullopt : std::optional<std::string>(next_action),
                                    evidence);
}

Status QuestBoard::claim_mission(const stdfs::path& workspace, std::string_view id, std::string_view session_id,
                                 std::string_view agent_id, std::string_view agent_name, std::uint64_t lease_seconds) {
  // The final true is the force argument, so this path always makes a forced claim.
  // claim_mission_for_tool makes the same call but leaves that choice to its caller.
  auto claimed = engine_->claim_mission(workspace, id, session_id, agent_id, agent_name, lease_seconds, true);
  if (!claimed) return claimed.error();
  return {};
}

Result<std::vector<relaunch::Campaign>> QuestBoard::load_campaigns(const stdfs::path& workspace) {
  return campaign::load_campaigns(workspace, store().clock());
}

// Makes the flag match `armed_ids` exactly: listed campaigns are armed and the others disarmed, so
// an empty list disarms all of them. Ids that match no campaign are ignored.
Status QuestBoard::set_restart_resume_pending(const stdfs::path& workspace, const std::vector<std::string>& armed_ids) {
  // The lock is taken before the load and kept in a local until the method returns, so the list
  // read is the one changed and saved. Loading first could overwrite a campaign that another
  // writer saved in between.
  auto lock = BrainWriteLock::acquire(workspace, store().clock());
  if (!lock) return lock.error();
  std::vector<campaign::Campaign> campaigns = campaign::load_campaigns(workspace, store().clock());
  bool changed = false;
  for (campaign::Campaign& c : campaigns) {
    const bool armed = std::find(armed_ids.begin(), armed_ids.end(), c.id) != armed_ids.end();
    // The comparison must come before the assignment below, which would make both sides equal. If
    // A is armed, B is not and `armed_ids` holds only B, both flags flip and the list is saved; a
    // second call with the same ids writes nothing.
    changed = changed || c.restart_resume_pending != armed;
    c.restart_resume_pending = armed;
  }
  // Nothing to change is nothing to write: a project without campaigns
  // gets no file.
  if (!changed) return {};
  return campaign::save_campaigns(workspace, campaigns, store().clock(), store().notices());
}

std::optional<relaunch::Campaign> QuestBoard::find_campaign(const stdfs::path& workspace, std::string_view id) {
  return campaign::find_campaign(workspace, id, store().clock());
}

Result<std::vector<relaunch::Campaign>> QuestBoard::load_campaigns_newest_first(const stdfs::path& workspace) {
  return campaign::load_campaigns_newest_first(workspace, store().clock());
}

relaunch::CampaignMissionTally QuestBoard::count_campaign_missions(const stdfs::path& workspace,
                                                                   std::string_view campaign_id) {
  return campaign::tally_campaign_missions(store(), workspace, campaign_id);
}

Status QuestBoard::stage_team_memory_publication(const stdfs::path& team_folder, std::string_view id) {
  // Only an id that names one record file of the folder is staged.
  if (!memory::is_team_record_id(id)) {
    return Error(ErrorKind::InvalidInput, "Cannot enqueue " + std::string(id) + ": not a team memory id.");
  }
  return team::stage_team_memory(team_folder, id);
}

Status QuestBoard::record_team_publication_proposal(const stdfs::path& workspace, std::string_view id,
                                                    std::string_view rel_path, std::string_view kind) {
  auto staged = team::stage_team_proposal(workspace, id, rel_path, kind);
  if (!staged) return staged.error();
  return {};
}

Result<std::vector<relaunch::TeamPublicationProposal>> QuestBoard::load_team_outbox(const stdfs::path& workspace) {
  auto outbox = team::load_team_outbox(workspace);
  if (!outbox) return outbox.error();
  // The explicit move is needed because proposals is a member of a local object, which a plain
  // return would copy.
  return std::move(outbox->proposals);
}

Result<relaunch::PublishReport> QuestBoard::publish_to_team(const stdfs::path& workspace,
                                                            const std::optional<std::vector<std::string>>& ids,
                                                            bool push) {
  team::PublishOptions options;
  // Only delivery is set from the caller's choice; the other options keep their defaults. `ids` is
  // passed on as it came, so no list and an empty list stay distinct for the publisher.
  options.deliver = push;
  return team::publish_to_team(workspace, ids, options);
}

std::string QuestBoard::mission_board_prompt_section(const stdfs::path& workspace, std::string_view prompt) {
  return engine_->mission_board_prompt_section(workspace, prompt);
}

Status QuestBoard::claim_mission_for_tool(const stdfs::path& workspace, std::string_view id,
                                          std::string_view session_id, std::string_view agent_id,
                                          std::string_view agent_name, std::uint64_t lease_seconds, bool force) {
  auto claimed = engine_->claim_mission(workspace, id, session_id, agent_id, agent_name, lease_seconds, force);
  if (!claimed) return claimed.error();
  return {};
}

std::optional<std::string> QuestBoard::mission_card(const stdfs::path& workspace, std::string_view id) {
  return engine_->mission_card(workspace, id);
}

std::optional<std::string> QuestBoard::mission_checklist_prompt(const stdfs::path& workspace, std::string_view id) {
  return engine_->mission_checklist_prompt(workspace, id);
}

std::vector<relaunch::MissionMatch> QuestBoard::search_missions(const stdfs::path& workspace,
                                                                std::string_view query) {
  std::vector<relaunch::MissionMatch> out;
  // Moves each quest out of the engine's result rather than copying it, and keeps the engine's
  // order and scores.
  for (auto& [quest, score] : engine_->match_missions(workspace, query)) {
    out.push_back(relaunch::MissionMatch{std::move(quest), score});
  }
  return out;
}

Status QuestBoard::set_mission_todos(const stdfs::path& workspace, std::string_view id,
                                     const std::vector<rpg::TodoItem>& todos, const std::optional<std::string>& title) {
  return engine_->set_mission_todos(workspace, id, todos, title);
}

Status QuestBoard::block_mission(const stdfs::path& workspace, std::string_view id, std::string_view reason,
                                 const std::optional<std::string>& blocked_on) {
  return engine_->block_mission(workspace, id, reason, blocked_on);
}

Status QuestBoard::release_mission(const stdfs::path& workspace, std::string_view id,
                                   const std::optional<std::string>& next_action, std::string_view summary) {
  return engine_->release_mission(workspace, id, next_action, summary);
}

Result<std::string> QuestBoard::abort_mission(const stdfs::path& workspace, std::string_view id,
                                              std::string_view reason, std::string_view session_id, bool force) {
  // A campaign the board cannot read counts as missing: it holds no mission.
  auto campaigns = load_campaigns(workspace);
  // The campaigns are loaded before the engine is called and passed as a list, so the engine
  // judges the abort by the campaigns as they stood at that moment.
  return engine_->abort_mission(workspace, id, reason, session_id, force,
                               campaigns ? *campaigns : std::vector<relaunch::Campaign>{});
}

// Takes the same arguments as move_mission but calls a different engine method, so the two should
// not be swapped for each other.
Status QuestBoard::set_mission_column(const stdfs::path& workspace, std::string_view id, rpg::BoardColumn column) {
  return engine_->set_mission_column(workspace, id, column);
}

// Completion goes through the campaign engine and not straight to engine_, unlike the other
// mission changes here. Calling engine_ directly would leave the campaign side out of the step.
Result<std::vector<XpAward>> QuestBoard::finish_mission(const stdfs::path& workspace, std::string_view id,
                                                        const std::vector<std::string>& evidence) {
  return campaigns_->mission_complete(workspace, id, evidence);
}

// Each item comes back as a ready list line: "run tests" becomes "- run tests". An empty result
// means nothing is left unticked, while a failed lookup is returned as an error and must not be
// read as a finished checklist.
Result<std::vector<std::string>> QuestBoard::unticked_todos(const stdfs::path& workspace, std::string_view id) {
  auto items = engine_->unticked_checklist_items(workspace, id);
  if (!items) return items.error();
  for (std::string& item : *items) item = "- " + item;
  return items;
}

std::vector<std::string> QuestBoard::verification_commands(const stdfs::path& workspace, std::string_view id) {
  return engine_->verification_commands(workspace, id);
}

// The answer is the engine's decision on whether this mission and session need the code gate, so a
// change to that rule changes what this method reports.
bool QuestBoard::mission_mutated_workspace(const stdfs::path& workspace, std::string_view id,
                                           std::string_view session_id) {
  return engine_->needs_code_gate(workspace, id, session_id);
}

// Decided by whether the assigned agent is supervised, not by what the mission contains or has
// changed.
bool QuestBoard::mission_needs_review(const stdfs::path& workspace, std::string_view id) {
  return engine_->assigned_agent_is_supervised(workspace, id);
}

bool QuestBoard::has_artifact_backed_evidence(const stdfs::path& workspace, std::string_view id,
                                              const std::vector<std::string>& evidence) {
  return engine_->has_artifact_backed_evidence(workspace, id, evidence);
}

Result<relaunch::BoardHygieneReport> QuestBoard::board_hygiene(const stdfs::path& workspace,
                                                               std::uint64_t idle_seconds, bool clear_leases) {
  return engine_->board_hygiene(workspace, idle_seconds, clear_leases);
}

Status QuestBoard::move_mission(const stdfs::path& workspace, std::string_view id, rpg::BoardColumn column) {
  return engine_->move_mission(workspace, id, column);
}

std::vector<relaunch::CreditEvent> QuestBoard::load_credit_events(const stdfs::path& workspace) {
  std::vector<relaunch::CreditEvent> out;
  for (rpg::CreditRecord& r : rpg::read_credit_events(workspace)) {
    // The fields are filled by position, so this order must follow the members of
    // relaunch::CreditEvent. Swapping two texts such as `at` and `query` could still compile.
    out.push_back(relaunch::CreditEvent{std::move(r.memory_ids), std::move(r.at), std::move(r.query),
                                        std::move(r.mission_id)});
  }
  return out;
}

// The similarity arrives as a plain number and is only widened to double, so this method adds no
// error of its own and the Result holds a score.
Result<double> QuestBoard::mission_topic_score(const stdfs::path& workspace, std::string_view id,
                                               std::string_view prompt) {
  return static_cast<double>(engine_->mission_prompt_similarity(workspace, id, prompt));
}

Result<std::string> QuestBoard::create_run_mission(const stdfs::path& workspace, std::string_view prompt,
                                                   std::string_view session_id, std::string_view agent_id,
                                                   std::string_view agent_name, std::uint64_t lease_seconds) {
  return engine_->create_run_mission(workspace, prompt, session_id, agent_id, agent_name, lease_seconds);
}

}  // namespace vessarin::brain::missions
