// The programs' mission board: the relaunch's board interface over the
// workspace's quest store and the mission engine (mission_engine.hpp). It
// answers the lookups from the shared snapshot, stores a mission with
// `upsert_quest` (logging "mission-started" for a new one), lists the team
// folder's records, reads and arms the project's campaigns (campaigns.json:
// the list, newest first, the lookup, the restart flag and the tally of a
// campaign's missions), so a relaunch arms real campaigns and a run's start
// sees them, and carries the board's mission work: claims (forced ones too),
// checkpoints, the prompt section, cards and checklists, search by meaning,
// blockers, releases, aborts (a mission of a live campaign is refused),
// column moves (the "done" move completes with credit, the "aborted" one
// fails the mission), topic scores, missions made from a prompt and the
// credit events. Its completion (`CampaignEngine::mission_complete`) gives
// experience and credit and, for a campaign mission, commits its work and
// advances its campaign; it answers the completion gates' queries. It plans campaigns through its
// `CampaignEngine` (campaign_engine.hpp): CampaignDraft, CampaignPlan, a
// campaign's next runnable mission and the start conflict Dispatch asks
// about, and the campaign tools: status, promotion, review and abort
// (campaign_tools.hpp). It carries the team publication: staging in the
// team outbox, the outbox itself (read strictly) and the exact-content
// publication with its guarded delivery (brain/team).
//
// What the area holds (core/ARCHITECTURE.md points here):
// Beside this board: the mission engine (`mission_engine.hpp`, with the completion gates of mission_gates.cpp and
// the tidy of board_hygiene.cpp); the change log `changes.jsonl` and the completion helpers (`change_records.hpp`);
// campaign drafts (`campaign_draft.hpp`), creation and advancement (`campaign_engine.hpp`) and tools
// (`campaign_tools.hpp`); scheduling and settings (`campaign_scheduling.hpp`: `ready_campaign_missions`,
// `admit_campaign_missions`, `decide_mission_retry`, `record_repair_attempt`, `delete_campaign` and the rest); the
// campaign a relaunch armed, recovered at a project's open (`campaign_recovery.hpp`); what the window's conductor
// asks besides (`campaign_conductor.hpp`: the workspace fingerprint, `take_agent_by_id`,
// `campaign_missions_settled`, `claim_may_be_taken`); a run's mission upkeep (`run_upkeep.hpp`: `RunMissionUpkeep`)
// and the run-end checkpoint commit (`workspace_checkpoint.hpp`).
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brain/embed/link.hpp"
#include "brain/missions/campaign_engine.hpp"
#include "brain/missions/mission_engine.hpp"
#include "brain/rpg/quest_store.hpp"
#include "relaunch/mission_board.hpp"

namespace vessarin::brain::missions {

namespace stdfs = std::filesystem;

// The mission whose id is `reference`, else the one mission whose id begins
// with it (an empty reference never matches by prefix); titles are not
// searched. None when no mission or several match.
const rpg::Quest* find_mission_in(const std::vector<rpg::Quest>& quests, std::string_view reference);

// The id of the mission the session holds a live claim on: of several, the
// greatest `claimedAt` (text order), and of equal ones the later in the list.
// The empty session holds nothing.
std::optional<std::string> claimed_mission_in(const std::vector<rpg::Quest>& quests, std::string_view session_id,
                                              const Clock& clock);

// Mission texts embedded by the operator's embedding service as the engine
// publishes it (recall's remote query embeddings): nothing while none is
// published or configured, and the vectors up to the first text it gave
// none for.
class PublishedEmbeddings final : public MissionTextEmbedder {
 public:
  explicit PublishedEmbeddings(std::shared_ptr<const embed::RemoteEmbeddingsLink> link) : link_(std::move(link)) {}
  std::vector<std::vector<float>> embed(const std::vector<std::string>& texts) override;

 private:
  std::shared_ptr<const embed::RemoteEmbeddingsLink> link_;
};

class QuestBoard final : public relaunch::MissionBoard {
 public:
  explicit QuestBoard(std::shared_ptr<rpg::QuestStore> store);
  explicit QuestBoard(MissionEngineServices services);

  rpg::QuestStore& store() { return engine_->store(); }
  MissionEngine& engine() { return *engine_; }
  // The engine itself, for the callers that act on the board beyond the
  // board interface (the autonomy switch).
  const std::shared_ptr<MissionEngine>& shared_engine() const { return engine_; }

  CampaignEngine& campaigns() { return *campaigns_; }

  bool carries(Part part) const override {
    return part == Part::MissionWork || part == Part::CampaignPlanning || part == Part::Campaigns ||
           part == Part::TeamPublication;
  }

  Result<std::vector<rpg::Quest>> load_quests(const stdfs::path& workspace) override;
  std::optional<std::string> find_claimed_mission(const stdfs::path& workspace, std::string_view session_id) override;
  Result<rpg::Quest> find_mission(const stdfs::path& workspace, std::string_view id) override;
  // Takes the brain write lock itself (re-entrant: a caller may hold it).
  Status upsert_quest(const stdfs::path& workspace, const rpg::Quest& quest) override;
  Result<std::vector<memory::MemoryRecord>> list_team_records(const stdfs::path& team_folder) override;

  Status checkpoint_mission(const stdfs::path& workspace, std::string_view id, std::string_view summary,
                            std::string_view next_action, const std::vector<std::string>& evidence) override;
  // The relaunch and a hand-off re-claim the session's own mission: forced.
  Status claim_mission(const stdfs::path& workspace, std::string_view id, std::string_view session_id,
                       std::string_view agent_id, std::string_view agent_name, std::uint64_t lease_seconds) override;
  // The campaigns never fail to load: a missing or damaged file is none.
  Result<std::vector<relaunch::Campaign>> load_campaigns(const stdfs::path& workspace) override;
  // The caller holds the brain write lock (it is taken again, re-entrant).
  Status set_restart_resume_pending(const stdfs::path& workspace, const std::vector<std::string>& armed_ids) override;
  std::optional<relaunch::Campaign> find_campaign(const stdfs::path& workspace, std::string_view id) override;
  Result<std::vector<relaunch::Campaign>> load_campaigns_newest_first(const stdfs::path& workspace) override;
  relaunch::CampaignMissionTally count_campaign_missions(const stdfs::path& workspace,
                                                         std::string_view campaign_id) override;
  Status stage_team_memory_publication(const stdfs::path& team_folder, std::string_view id) override;
  Status record_team_publication_proposal(const stdfs::path& workspace, std::string_view id,
                                          std::string_view rel_path, std::string_view kind) override;
  Result<std::vector<relaunch::TeamPublicationProposal>> load_team_outbox(const stdfs::path& workspace) override;
  Result<relaunch::PublishReport> publish_to_team(const stdfs::path& workspace,
                                                  const std::optional<std::vector<std::string>>& ids,
                                                  bool push) override;

  std::string mission_board_prompt_section(const stdfs::path& workspace, std::string_view prompt) override;
  Status claim_mission_for_tool(const stdfs::path& workspace, std::string_view id, std::string_view session_id,
                                std::string_view agent_id, std::string_view agent_name, std::uint64_t lease_seconds,
                                bool force) override;
  std::optional<std::string> mission_card(const stdfs::path& workspace, std::string_view id) override;
  std::optional<std::string> mission_checklist_prompt(const stdfs::path& workspace, std::string_view id) override;
  std::vector<relaunch::MissionMatch> search_missions(const stdfs::path& workspace, std::string_view query) override;
  Status set_mission_todos(const stdfs::path& workspace, std::string_view id, const std::vector<rpg::TodoItem>& todos,
                           const std::optional<std::string>& title) override;
  Status block_mission(const stdfs::path& workspace, std::string_view id, std::string_view reason,
                       const std::optional<std::string>& blocked_on) override;
  Status release_mission(const stdfs::path& workspace, std::string_view id,
                         const std::optional<std::string>& next_action, std::string_view summary) override;
  Result<std::string> abort_mission(const stdfs::path& workspace, std::string_view id, std::string_view reason,
                                    std::string_view session_id, bool force) override;
  Status set_mission_column(const stdfs::path& workspace, std::string_view id, rpg::BoardColumn column) override;
  Status move_mission(const stdfs::path& workspace, std::string_view id, rpg::BoardColumn column) override;
  std::vector<relaunch::CreditEvent> load_credit_events(const stdfs::path& workspace) override;
  // The whole completion with a campaign mission's commit and advancement
  // (CampaignEngine::mission_complete).
  Result<std::vector<XpAward>> finish_mission(const stdfs::path& workspace, std::string_view id,
                                              const std::vector<std::string>& evidence) override;
  // The completion gates' queries over the mission engine; each item of the
  // checklist as "- {text}".
  Result<std::vector<std::string>> unticked_todos(const stdfs::path& workspace, std::string_view id) override;
  std::vector<std::string> verification_commands(const stdfs::path& workspace, std::string_view id) override;
  bool mission_mutated_workspace(const stdfs::path& workspace, std::string_view id,
                                 std::string_view session_id) override;
  bool mission_needs_review(const stdfs::path& workspace, std::string_view id) override;
  bool has_artifact_backed_evidence(const stdfs::path& workspace, std::string_view id,
                                    const std::vector<std::string>& evidence) override;
  Result<double> mission_topic_score(const stdfs::path& workspace, std::string_view id,
                                     std::string_view prompt) override;
  Result<std::string> create_run_mission(const stdfs::path& workspace, std::string_view prompt,
                                         std::string_view session_id, std::string_view agent_id,
                                         std::string_view agent_name, std::uint64_t lease_seconds) override;

  Result<relaunch::BoardHygieneReport> board_hygiene(const stdfs::path& workspace, std::uint64_t idle_seconds,
                                                     bool clear_leases) override;
  std::optional<relaunch::CampaignStartConflict> campaign_start_conflict(const stdfs::path& workspace,
                                                                         std::string_view session_id) override;
  Result<relaunch::NextRunnable> next_runnable_mission(const stdfs::path& workspace,
                                                       std::string_view campaign_id) override;
  Result<std::string> campaign_draft(const Json& args, const std::vector<agent::ConnectedRoute>& routes) override;
  // CampaignStatus, and the campaign engine's CampaignPlan, CampaignPromote,
  // CampaignReviewComplete and CampaignAbort (campaign_tools.cpp).
  Result<std::string> campaign_status(const stdfs::path& workspace, const Json& args) override;
  Result<std::string> campaign_action(relaunch::CampaignAction action, const agent::RunContext& ctx,
                                      const Json& args) override;

 private:
  std::shared_ptr<MissionEngine> engine_;
  std::unique_ptr<CampaignEngine> campaigns_;
};

}  // namespace vessarin::brain::missions
