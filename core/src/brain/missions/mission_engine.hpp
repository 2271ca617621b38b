// The mission engine behind the programs' board: it finds missions, leases
// them to agent sessions, records their progress (checkpoints, the
// checklist), releases, blocks, aborts and archives them, moves them between
// columns, builds the texts agents read of them (the card, the checklist
// prompt, the board's prompt section), ranks them by meaning, and turns an
// operator's prompt into a new mission (hailing) with its thread and, when
// the board's autonomy runs, its recommended agent.
//
// Every change is one read-modify-write under the brain write lock: take the
// lock, read the missions, change one copy, store it with the quest store's
// upsert, release. The lock is re-entrant per thread, so an operation may
// call another that takes it, and two processes claiming one mission are
// ordered by it: the second sees the first one's live claim. Lookups read
// the store's shared snapshot without the lock. Nothing is kept between
// calls; errors are texts for the agent or operator, passed on unchanged.
//
// What the area holds (core/ARCHITECTURE.md points here):
// Mission engine: lookups, `claim_mission` (lease below 1 s = 3600 s; above 9223372036854775 s refused),
// `checkpoint_mission`, `set_mission_todos`, `release_mission`, `block_mission` (with its lesson memory),
// `abort_mission`, `mark_mission_aborted`, `archive_mission`, `set_mission_column`, `complete_mission` (completion
// with its rewards through rpg::assign_mission_credit and the change record of change_records.hpp), `move_mission`,
// `mission_card`, `mission_checklist_prompt`, `embed_mission_texts` (the operator's embedding service, else the
// hashed embedding), `match_missions`, `mission_board_prompt_section`,
// `mission_prompt_similarity`, `hail_mission`, `assign_mission_agent`, `toggle_autonomy`; the pure texts in
// mission_texts.hpp, threads and autonomy settings in mission_threads.hpp.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agent/roster/roster_services.hpp"
#include "brain/base/maintenance_services.hpp"
#include "brain/missions/mission_threads.hpp"
#include "brain/rpg/mission_credit.hpp"
#include "brain/rpg/quest_store.hpp"
#include "relaunch/mission_board.hpp"
#include "util/result.hpp"

namespace vessarin::agent::roster {
struct Agent;
}

namespace vessarin::brain::missions {

namespace stdfs = std::filesystem;
using rpg::BoardColumn;
using rpg::Quest;
using rpg::TodoItem;

// The default lease, and the longest one whose milliseconds fit a signed
// 64-bit count.
inline constexpr std::uint64_t kDefaultLeaseSeconds = 3600;
inline constexpr std::uint64_t kMaxLeaseSeconds = 9'223'372'036'854'775;

// The embedding service mission texts are ranked with: the vectors of the
// texts in order as far as it gave one, so shorter than `texts` from the
// first text it gave none for (empty without a configured service). The
// engine checks what it gets and falls back to the hashed embedding for
// every text.
class MissionTextEmbedder {
 public:
  virtual ~MissionTextEmbedder() = default;
  virtual std::vector<std::vector<float>> embed(const std::vector<std::string>& texts) = 0;
};

struct MissionEngineServices {
  std::shared_ptr<rpg::QuestStore> store;  // required
  // The memory graph's pass after a lesson is remembered, and the
  // memory-use log the evidence lines go to (each optional).
  MaintenanceServices maintenance;
  // What hailing's agent recommendation reads the roster with; null: the
  // operator's own (per-user acceptances).
  std::shared_ptr<const agent::roster::RosterServices> roster;
  // Null: every text takes the hashed embedding.
  std::shared_ptr<MissionTextEmbedder> embedder;
};

// How far an agent's work is trusted: tier 2 with a success rate of at least
// 0.75 above level 2, tier 1 from a rate of 0.5, tier 0 (supervised) below.
struct AgentTrust {
  int tier = 0;
  float success_rate = 0;
};
AgentTrust trust_tier_for(float success_rate, std::uint32_t level);

// A mission with exactly this id and status completed is in the list.
bool mission_is_completed(const std::vector<Quest>& quests, std::string_view mission_id);

// Campaign work whose name and description name research or writing (no
// code), so artifact evidence may stand in for a command.
bool reads_as_non_code_work(std::string_view name, std::string_view description);

// Board hygiene's rules (board_hygiene.cpp). Idle: the last activity does
// not parse, or lies more than `seconds` back (a future time is not idle).
bool idle_longer_than(const Quest& quest, std::uint64_t seconds, const Clock& clock);
// Created and never planned: no campaign, to-dos or command step, and only
// claim, abort, checkpoint and completion events.
bool is_empty_mission_shell(const Quest& quest);
// Finished but never closed: outside campaigns, open, unblocked, unclaimed,
// with every to-do done, or without to-dos some evidence recorded.
bool work_looks_done(const Quest& quest, const Clock& clock);
// The evidence a hygiene completion records: the mission's own evidence
// lines (blank and repeated ones dropped), else a stand-in, then the
// hygiene line.
std::vector<std::string> hygiene_evidence_lines(const Quest& quest);

class MissionEngine {
 public:
  explicit MissionEngine(MissionEngineServices services);

  const Clock& clock() const { return services_.store->clock(); }
  rpg::QuestStore& store() { return *services_.store; }

  // -- Lookups (no lock) --------------------------------------------------
  std::vector<Quest> load_quests(const stdfs::path& workspace);
  // Exact id, else the one mission whose id begins with the (non-empty)
  // reference; "Mission not found." otherwise.
  Result<Quest> find_mission(const stdfs::path& workspace, std::string_view reference);
  std::optional<std::string> find_claimed_mission(const stdfs::path& workspace, std::string_view session_id);

  // -- Claims and progress ------------------------------------------------
  Result<Quest> claim_mission(const stdfs::path& workspace, std::string_view reference, std::string_view session_id,
                              std::string_view agent_id, std::string_view agent_name, std::uint64_t lease_seconds,
                              bool force);
  Status checkpoint_mission(const stdfs::path& workspace, std::string_view reference, std::string_view summary,
                            const std::optional<std::string>& next_action, const std::vector<std::string>& evidence);
  Status set_mission_todos(const stdfs::path& workspace, std::string_view reference,
                           const std::vector<TodoItem>& todos, const std::optional<std::string>& title);
  Status release_mission(const stdfs::path& workspace, std::string_view reference,
                         const std::optional<std::string>& next_action, std::string_view summary);
  Status block_mission(const stdfs::path& workspace, std::string_view reference, std::string_view reason,
                       const std::optional<std::string>& blocked_on);
  // Appends one memory-use line (nothing without memory ids or a log).
  void record_memory_use(const stdfs::path& workspace, MemoryUseKind kind, const std::vector<std::string>& memory_ids,
                         std::optional<std::string> mission_id, std::optional<std::string> query,
                         std::string_view source);
  // Remembers the "lesson" fact of a mission that ended badly; failures are
  // dropped.
  void record_mission_lesson(const stdfs::path& workspace, std::string_view mission_id, std::string_view name,
                             std::string_view outcome, std::string_view reason);

  // -- Aborts, archiving, columns ------------------------------------------
  // `campaigns`: the workspace's campaigns (a mission of a live one is not
  // aborted); a campaign not in the list counts as missing.
  Result<std::string> abort_mission(const stdfs::path& workspace, std::string_view mission_id,
                                    std::string_view reason, std::string_view session_id, bool force,
                                    const std::vector<relaunch::Campaign>& campaigns);
  Status mark_mission_aborted(const stdfs::path& workspace, std::string_view reference, std::string_view summary);
  Status archive_mission(const stdfs::path& workspace, std::string_view mission_id, bool archived);
  Status set_mission_column(const stdfs::path& workspace, std::string_view mission_id, BoardColumn column);
  // A completion: the evidence gate, the "verified" event with its memory
  // links and evidence line, the claim dropped, the column done, the
  // "completed" event; a mission already completed only has its handoff
  // clean-up retried and gets no awards.
  // The credit (rpg::assign_mission_credit) then completes the mission and
  // gives its awards, after the change record is appended.
  Result<std::vector<XpAward>> complete_mission(const stdfs::path& workspace, std::string_view mission_id,
                                                const std::vector<std::string>& evidence);
  // -- Completion gates (no lock; mission_gates.cpp) -------------------------
  // The trimmed, non-empty texts of the to-dos not done, in order; exact id.
  Result<std::vector<std::string>> unticked_checklist_items(const stdfs::path& workspace,
                                                            std::string_view mission_id);
  // The mission's trimmed, non-empty "command" steps in plan order; exact id.
  std::vector<std::string> verification_commands(const stdfs::path& workspace, std::string_view mission_id);
  // Whether completing the mission needs an executable verification command:
  // the session edited files, the change log names files, the mission reads
  // as code work, or it is campaign work not plainly research or writing.
  bool needs_code_gate(const stdfs::path& workspace, std::string_view mission_id, std::string_view session_id);
  bool is_campaign_mission(const stdfs::path& workspace, std::string_view mission_id);
  // Some evidence text of this call, else of the mission's events, points at
  // a file path, a URL or a memory id.
  bool has_artifact_backed_evidence(const stdfs::path& workspace, std::string_view mission_id,
                                    const std::vector<std::string>& evidence);
  // The mission's assigned agent is in the roster with trust tier 0.
  bool assigned_agent_is_supervised(const stdfs::path& workspace, std::string_view mission_id);
  AgentTrust agent_trust_tier(const stdfs::path& workspace, const agent::roster::Agent& agent);

  // The board's move: "done" completes the mission through its credit,
  // "aborted" fails a mission that is not completed (one more attempt on
  // each of its skills, "quest-failed" in the log, its lesson) before the
  // column is set; other columns are only set.
  Status move_mission(const stdfs::path& workspace, std::string_view mission_id, BoardColumn column);
  rpg::MissionCreditServices credit_services();

  // -- Board hygiene (board_hygiene.cpp) ------------------------------------
  // The sweep, under the brain write lock: idle empty shells aborted,
  // finished work without a registered command completed and archived
  // (after two idle hours), missions of ended or missing campaigns aborted,
  // done and aborted cards archived; with `clear_leases` first every claim
  // not held by a campaign conductor released. The lock's error, or the
  // first failed store of the archiving.
  Result<relaunch::BoardHygieneReport> board_hygiene(const stdfs::path& workspace, std::uint64_t idle_seconds,
                                                     bool clear_leases);
  // Releases every claim of a session that is not a campaign conductor's;
  // the number released (none when the lock cannot be taken).
  std::uint64_t clear_stale_leases(const stdfs::path& workspace);
  // The campaign's failed missions made active again with a derived column;
  // the caller holds the brain write lock; store errors are dropped.
  void reopen_failed_campaign_missions(const stdfs::path& workspace, std::string_view campaign_id);

  // -- Texts and ranking (no lock) -----------------------------------------
  std::optional<std::string> mission_card(const stdfs::path& workspace, std::string_view mission_id);
  std::optional<std::string> mission_checklist_prompt(const stdfs::path& workspace, std::string_view mission_id);
  // One vector per text, in order: all from the embedding service, or all
  // hashed (no service, or its first missing or unusable vector).
  std::vector<std::vector<float>> embed_mission_texts(const std::vector<std::string>& texts);
  // At most five missions (every status and column) with their scores, best
  // first; equal scores keep the list order.
  std::vector<std::pair<Quest, float>> match_missions(const stdfs::path& workspace, std::string_view query);
  std::string mission_board_prompt_section(const stdfs::path& workspace, std::string_view prompt);
  // 0 when the mission is not found.
  float mission_prompt_similarity(const stdfs::path& workspace, std::string_view reference, std::string_view prompt);

  // -- Hailing and assignment ---------------------------------------------
  Result<Quest> hail_mission(const stdfs::path& workspace, std::string_view prompt);
  // Hailing and the session's claim (3600 s-style lease, no force) in one
  // hold of the lock; the new mission's id.
  Result<std::string> create_run_mission(const stdfs::path& workspace, std::string_view prompt,
                                         std::string_view session_id, std::string_view agent_id,
                                         std::string_view agent_name, std::uint64_t lease_seconds);
  Status assign_mission_agent(const stdfs::path& workspace, std::string_view mission_id, std::string_view agent_id);
  // The agent set as a campaign mission's owner: the mission must belong to
  // a campaign that exists and the agent must be in the roster (what
  // assign_mission_agent does, under the same lock).
  Status update_campaign_agents(const stdfs::path& workspace, std::string_view mission_id,
                                const agent::roster::Agent& agent);
  // The board's Pause/Resume: the settings with `paused` flipped, written
  // and logged ("autonomy"); the new settings.
  Result<AutonomyConfig> toggle_autonomy(const stdfs::path& workspace);

  // What agent recommendations read the roster with (campaign creation too).
  const agent::roster::RosterServices& roster_services() const { return roster(); }

 private:
  const agent::roster::RosterServices& roster() const;
  // The "aborted" move's first half: status failed, the skills' attempts,
  // the log entry and the lesson; a completed or unknown mission is kept.
  void fail_mission(const stdfs::path& workspace, std::string_view mission_id);

  MissionEngineServices services_;
  std::shared_ptr<const agent::roster::RosterServices> own_roster_;
};

}  // namespace vessarin::brain::missions
