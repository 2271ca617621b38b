// What a relaunch needs from the mission board: the missions and campaigns of
// a workspace as far as the relaunch reads them, the board-column rule, and
// the seam through which it checkpoints and re-claims a mission and arms a
// campaign. The mission board implements MissionBoard; tests use fakes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/model/connected_route.hpp"
#include "brain/base/xp_award.hpp"
#include "brain/campaign/campaign.hpp"
#include "brain/campaign/campaign_status.hpp"
#include "brain/rpg/quest_records.hpp"
#include "memory/record.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace vessarin {
class Clock;
}
namespace vessarin::agent {
struct RunContext;
}

namespace vessarin::relaunch {

namespace stdfs = std::filesystem;

// The mission records are the quest file's (brain/rpg/quest_records.hpp).
using brain::rpg::BoardColumn;
using brain::rpg::board_column_display_name;
using brain::rpg::board_column_name;
using brain::rpg::MissionClaim;
using brain::rpg::MissionEvent;
using brain::rpg::Quest;
using brain::rpg::QuestStatus;
using brain::rpg::TodoItem;
using brain::rpg::TodoStatus;
using brain::rpg::VerificationStep;
using brain::XpAward;

// The campaign records are the campaign file's (brain/campaign/campaign.hpp).
using brain::campaign::Campaign;
using brain::campaign::campaign_state_name;
using brain::campaign::CampaignMissionTally;
using brain::campaign::CampaignState;

// What a campaign does next: run a mission (`text` is its name), wait while
// paused or stuck (`text` is the reason), wait for review, or nothing yet.
struct NextRunnable {
  enum class Kind { Runnable, Paused, ReadyForReview, Stuck, NoMissions };
  Kind kind = Kind::NoMissions;
  std::string text;
};

// A campaign that is starting and the mission its conductor will run next.
struct CampaignStartConflict {
  std::string campaign_title;
  std::string mission_title;
};

inline constexpr std::size_t kMissionMemoryLinksMax = brain::rpg::kRecalledMemoriesMax;

// Appends each of `ids` that `links` does not hold yet (in order; an id
// repeated in `ids` is added once), then keeps only the newest `max` links.
// True when anything was added.
bool merge_memory_links(std::vector<std::string>& links, const std::vector<std::string>& ids,
                        std::size_t max = kMissionMemoryLinksMax);

// A mission found by the board's search, with its match score (best first).
struct MissionMatch {
  Quest quest;
  double score = 0;
};

// The campaign engine's entries that act for the calling run.
enum class CampaignAction { Plan, Promote, ReviewComplete, Abort };

// The planners' allowlist of the run's connected routes: sorted by route
// text, each route once, one line each with its cost and capability texts;
// with no routes, the sentence telling the planner to name none.
std::string connected_routes_block(const std::vector<agent::ConnectedRoute>& routes);

// One staged item of the team outbox (.vessarin/brain/team-outbox.json):
// id "mem_..." or "skill:<slug>", the path of the staged file relative to the
// workspace, the revision it was staged at, its kind and when it was staged.
struct TeamPublicationProposal {
  std::string id;
  std::string rel_path;
  std::string revision;
  std::string kind;
  std::string created_at;
};

// What a team publication did.
struct PublishReport {
  std::string summary;
  std::uint64_t files_committed = 0;
  bool pushed = false;
};

// One outcome-credit event of the brain's "credit-events.jsonl": when, the
// credited mission's name (clipped), the memories it credited (an id may
// repeat) and the mission.
struct CreditEvent {
  std::vector<std::string> memory_ids;
  std::string at;
  std::string query;
  std::optional<std::string> mission_id;
};

// Why a record may not be published to a team folder, first matching rule
// (not active; a kind other than lesson, fact, warning or skill; an episode;
// private; sensitive); none when it may. Pure.
std::optional<std::string> team_publish_policy(const memory::MemoryRecord& record);

// What one board sweep did, by rule.
struct BoardHygieneReport {
  std::uint64_t aborted_shells = 0;
  std::uint64_t auto_completed = 0;
  std::uint64_t campaign_leftovers = 0;
  std::uint64_t archived = 0;
  std::uint64_t leases_cleared = 0;
  bool operator==(const BoardHygieneReport&) const = default;
};

class MissionBoard {
 public:
  virtual ~MissionBoard() = default;

  // The parts of the mission engine a board may carry beyond storing and
  // looking up missions (`load_quests`, `find_mission`,
  // `find_claimed_mission`, `upsert_quest`, `list_team_records`) and reading
  // the campaigns with their restart flag (`load_campaigns`,
  // `set_restart_resume_pending` and the lookups derived from them):
  //   - MissionWork: claims (forced ones too) and checkpoints, the board's
  //     prompt section and card, checklists, search, blockers, releases,
  //     aborts, column moves, completion, the board's tidy, topic scores and
  //     missions made from a prompt;
  //   - CampaignPlanning: campaign drafts and plans made into campaigns
  //     (CampaignDraft, CampaignPlan), the next runnable mission of a
  //     campaign and the start conflict Dispatch asks about;
  //   - Campaigns: the rest of the campaign engine (status, promote,
  //     review, abort);
  //   - TeamPublication: staging in the team outbox, the outbox, its
  //     publication and the credit events.
  // A board that does not carry a part answers its operations as the
  // defaults below do (mostly `not_provided`), and the engine withholds the
  // tools that need the part (engine/capabilities.hpp).
  enum class Part : std::uint8_t { MissionWork, CampaignPlanning, Campaigns, TeamPublication };
  virtual bool carries(Part part) const {
    (void)part;
    return false;
  }

  virtual Result<std::vector<Quest>> load_quests(const stdfs::path& workspace) = 0;
  // The mission whose live claim belongs to the session (the latest), if any.
  virtual std::optional<std::string> find_claimed_mission(const stdfs::path& workspace,
                                                          std::string_view session_id) = 0;
  // The mission with exactly this id, else the one mission whose id begins
  // with the (non-empty) text; titles are not searched. Fails with
  // "Mission not found." when none or several match.
  virtual Result<Quest> find_mission(const stdfs::path& workspace, std::string_view id) = 0;
  // Replaces the mission with the same id in the workspace's missions (or
  // appends it) and saves them. The caller holds the brain write lock.
  virtual Status upsert_quest(const stdfs::path& workspace, const Quest& quest) = 0;
  // Appends a checkpoint event to the mission (under the brain write lock).
  virtual Status checkpoint_mission(const stdfs::path& workspace, std::string_view id, std::string_view summary,
                                    std::string_view next_action, const std::vector<std::string>& evidence) = 0;
  // Sets the mission's claim for `lease_seconds` (under the brain write lock).
  virtual Status claim_mission(const stdfs::path& workspace, std::string_view id, std::string_view session_id,
                               std::string_view agent_id, std::string_view agent_name,
                               std::uint64_t lease_seconds) = 0;

  virtual Result<std::vector<Campaign>> load_campaigns(const stdfs::path& workspace) = 0;
  // Loads the campaigns, sets restartResumePending on exactly `armed_ids`
  // (clearing it on every other campaign, keeping all their other fields)
  // and saves them. The caller holds the brain write lock.
  virtual Status set_restart_resume_pending(const stdfs::path& workspace,
                                            const std::vector<std::string>& armed_ids) = 0;

  // The team outbox. The memory records of a team folder (a workspace's
  // ".vessarin-team"), or the error that kept them from being read.
  virtual Result<std::vector<memory::MemoryRecord>> list_team_records(const stdfs::path& team_folder) = 0;
  // Records the proposal to publish the team record `id` (its file
  // "<team folder>/<id>.json") in the outbox of the folder's workspace.
  virtual Status stage_team_memory_publication(const stdfs::path& team_folder, std::string_view id) = 0;
  // Team publication. The board's outbox and history, with defaults for a
  // board that keeps none: the policy is the pure rule above; no proposal
  // can be recorded, the outbox reads empty, publishing fails, and no
  // credit events exist.
  virtual std::optional<std::string> team_publish_policy(const memory::MemoryRecord& record) {
    return relaunch::team_publish_policy(record);
  }
  // Stages a file of the team folder (`rel_path` relative to the workspace)
  // in the workspace's outbox under the proposal id.
  virtual Status record_team_publication_proposal(const stdfs::path& workspace, std::string_view id,
                                                  std::string_view rel_path, std::string_view kind) {
    (void)workspace;
    (void)id;
    (void)rel_path;
    (void)kind;
    return not_provided("a team outbox");
  }
  // The outbox's proposals in file order; a missing file is an empty outbox,
  // any other failure "Team outbox is unreadable: {}".
  virtual Result<std::vector<TeamPublicationProposal>> load_team_outbox(const stdfs::path& workspace) {
    (void)workspace;
    return std::vector<TeamPublicationProposal>{};
  }
  // Commits exactly the staged files (`ids`, or every fresh proposal when
  // none) into the team history and, when `push` and it is safe, pushes.
  virtual Result<PublishReport> publish_to_team(const stdfs::path& workspace,
                                                const std::optional<std::vector<std::string>>& ids, bool push) {
    (void)workspace;
    (void)ids;
    (void)push;
    return Error(ErrorKind::Other, "This mission board keeps no team history to publish to.");
  }
  // The brain's credit events; a missing or unreadable file has none.
  virtual std::vector<CreditEvent> load_credit_events(const stdfs::path& workspace) {
    (void)workspace;
    return {};
  }

  // A campaign of the workspace that is starting, with the mission its
  // conductor will run, when this session holds no live claim on that
  // mission; none otherwise. A board without campaign runs has none.
  virtual std::optional<CampaignStartConflict> campaign_start_conflict(const stdfs::path& workspace,
                                                                       std::string_view session_id) {
    (void)workspace;
    (void)session_id;
    return std::nullopt;
  }
  // The campaign with exactly this id, or none (also when the campaigns
  // cannot be loaded).
  virtual std::optional<Campaign> find_campaign(const stdfs::path& workspace, std::string_view id);
  // The campaigns, newest first. The stored list keeps them in the order they
  // were made, so a board without creation times of its own reverses it.
  virtual Result<std::vector<Campaign>> load_campaigns_newest_first(const stdfs::path& workspace);
  // The campaign's missions in total and by status (archived ones included).
  virtual CampaignMissionTally count_campaign_missions(const stdfs::path& workspace, std::string_view campaign_id);
  // The campaign's next step, as its conductor would take it; a board
  // without a conductor answers `not_provided`.
  virtual Result<NextRunnable> next_runnable_mission(const stdfs::path& workspace, std::string_view campaign_id);
  // Tidies the board (idle empty mission shells and leftovers aborted,
  // finished work completed, done and aborted cards archived; with
  // `clear_leases` the claims of earlier sessions released) under the brain
  // write lock; gives what it did. A board without upkeep answers
  // `not_provided`.
  virtual Result<BoardHygieneReport> board_hygiene(const stdfs::path& workspace, std::uint64_t idle_seconds,
                                                   bool clear_leases);

  // The text PlanningModelCatalog answers with.
  virtual std::string connected_routes_block(const std::vector<agent::ConnectedRoute>& routes) {
    return relaunch::connected_routes_block(routes);
  }

  // -- What the mission and campaign tools ask of the board. Each operation
  // writes under the brain write lock itself. A board that does not carry an
  // operation answers with `not_provided` naming it, so a tool reports the
  // gap instead of pretending it acted.

  // The "## Mission board" section for the operator's prompt; empty when the
  // board has no open mission.
  virtual std::string mission_board_prompt_section(const stdfs::path& workspace, std::string_view prompt);
  // Claims the mission for the session (lease in seconds, at least 1);
  // `force` takes it over from another live claim.
  virtual Status claim_mission_for_tool(const stdfs::path& workspace, std::string_view id,
                                        std::string_view session_id, std::string_view agent_id,
                                        std::string_view agent_name, std::uint64_t lease_seconds, bool force);
  // The mission's briefing card, or none.
  virtual std::optional<std::string> mission_card(const stdfs::path& workspace, std::string_view id);
  // The mission's checklist text ("## Where we are — mission" ...), or none.
  virtual std::optional<std::string> mission_checklist_prompt(const stdfs::path& workspace, std::string_view id);
  virtual std::vector<MissionMatch> search_missions(const stdfs::path& workspace, std::string_view query);
  // Replaces the checklist, and the title when one is given.
  virtual Status set_mission_todos(const stdfs::path& workspace, std::string_view id,
                                   const std::vector<TodoItem>& todos, const std::optional<std::string>& title);
  // Moves the mission to Blocked with the reason (and the mission it waits on).
  virtual Status block_mission(const stdfs::path& workspace, std::string_view id, std::string_view reason,
                               const std::optional<std::string>& blocked_on);
  // Drops the claim, leaving the next action and summary for the next agent.
  virtual Status release_mission(const stdfs::path& workspace, std::string_view id,
                                 const std::optional<std::string>& next_action, std::string_view summary);
  // Aborts and archives the mission; the value is the board's success text.
  virtual Result<std::string> abort_mission(const stdfs::path& workspace, std::string_view id,
                                            std::string_view reason, std::string_view session_id, bool force);
  // The completion gate's queries. Unticked items, one line each.
  virtual Result<std::vector<std::string>> unticked_todos(const stdfs::path& workspace, std::string_view id);
  // The mission's executable checks, in order (by default its gate commands).
  virtual std::vector<std::string> verification_commands(const stdfs::path& workspace, std::string_view id);
  // The session changed files of the workspace while working on the mission.
  virtual bool mission_mutated_workspace(const stdfs::path& workspace, std::string_view id,
                                         std::string_view session_id);
  // The mission must pass a reviewer before it completes.
  virtual bool mission_needs_review(const stdfs::path& workspace, std::string_view id);
  // Evidence that points at something checkable (a file path, a URL, a
  // memory id); by default only this call's evidence is looked at.
  virtual bool has_artifact_backed_evidence(const stdfs::path& workspace, std::string_view id,
                                            const std::vector<std::string>& evidence);
  virtual Status set_mission_column(const stdfs::path& workspace, std::string_view id, BoardColumn column);
  // The board view's move of a card: "done" completes the mission with its
  // credit, "aborted" fails it, other columns only move it.
  virtual Status move_mission(const stdfs::path& workspace, std::string_view id, BoardColumn column);
  // Completes the mission with the evidence and awards experience. On a
  // mission already durably completed with no evidence it only verifies the
  // handoff cleanup and awards nothing.
  virtual Result<std::vector<XpAward>> finish_mission(const stdfs::path& workspace, std::string_view id,
                                                      const std::vector<std::string>& evidence);

  // -- What a run's start and its prompt-usage recorder ask of the board.

  // How closely the prompt stays on the mission's topic (0 to 1). A board
  // without a topic measure answers `not_provided`; the caller then keeps
  // the mission.
  virtual Result<double> mission_topic_score(const stdfs::path& workspace, std::string_view id,
                                             std::string_view prompt);
  // Creates a mission from the operator's prompt and claims it for the
  // session for `lease_seconds` (under the brain write lock); gives its id.
  virtual Result<std::string> create_run_mission(const stdfs::path& workspace, std::string_view prompt,
                                                 std::string_view session_id, std::string_view agent_id,
                                                 std::string_view agent_name, std::uint64_t lease_seconds);
  // Links the recalled memories to the mission (merge_memory_links) and
  // saves the missions when anything was added. The caller holds the brain
  // write lock. By default through load_quests and upsert_quest.
  virtual Status add_mission_memory_links(const stdfs::path& workspace, std::string_view id,
                                          const std::vector<std::string>& memory_ids);

  // The campaign engine. Each answers with the tool's success text or error.
  virtual Result<std::string> campaign_draft(const Json& args, const std::vector<agent::ConnectedRoute>& routes);
  virtual Result<std::string> campaign_status(const stdfs::path& workspace, const Json& args);
  virtual Result<std::string> campaign_action(CampaignAction action, const agent::RunContext& ctx, const Json& args);

  // "The mission board here does not provide <operation>."
  static Error not_provided(std::string_view operation);
  // True for an answer of not_provided: callers with a path for a program
  // without a board (the team capture stages nothing) take it there.
  static bool is_not_provided(const Error& error);
};

// Evidence a non-code campaign mission can complete on: an item that is a
// URL, a memory id ("mem_..."), or a file path (holds a slash or ends in a
// file extension).
bool has_artifact_evidence(const std::vector<std::string>& evidence);

// The workspace's missions that belong to the campaign, in stored order
// (none when the missions cannot be loaded).
std::vector<Quest> missions_of_campaign(MissionBoard& board, const stdfs::path& workspace,
                                                std::string_view campaign_id);

// The commands of the mission's gate: the trimmed values of its steps of kind
// "command" (any ASCII letter case), in order, blank ones skipped; empty when
// the mission is not found.
std::vector<std::string> mission_gate_commands(MissionBoard& board, const stdfs::path& workspace,
                                               std::string_view mission_id);

// The mission a tool call targets. The explicit keys "mission_id",
// "missionId" and "id" are read in that order: a present key whose value is
// not a text that is non-empty after trimming, a value the board cannot
// resolve, or two keys naming different missions are errors, and nothing
// falls back to the session's claim then. Without an explicit key: the
// mission the session (when it has an id) holds a live claim on, or none.
// Without a board no mission resolves (an explicit target then fails).
Result<std::optional<std::string>> resolve_tool_mission(MissionBoard* board, const stdfs::path& project,
                                                        std::string_view session_id, const Json& args);

}  // namespace vessarin::relaunch
