// What the rest of the engine uses of brain maintenance (consolidation, the
// memory graph, the review passes): one set of optional services, owned by
// the Engine and handed to the code that needs them. Each member is absent
// (empty) until maintenance provides it; a caller says at its use what it
// skips then. Later maintenance services join this struct.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brain/automations.hpp"
#include "brain/edge.hpp"
#include "util/result.hpp"

// The records are the memory store's; only their type is named here (the
// store sits above this folder).
namespace vessarin::memory {
struct MemoryRecord;
}

namespace vessarin::brain {

// What happened to the memories of a memory-use event, in the order of the
// use tally's counters ("surfaced", "explicit-recall", "evidence-linked",
// "completion-credited").
enum class MemoryUseKind : std::uint8_t { Surfaced, ExplicitRecall, EvidenceLinked, CompletionCredited };

// One memory-use event as its writer hands it over. The writer keeps the
// mission id and the source to 120 characters and the query to 2000.
struct MemoryUse {
  MemoryUseKind kind = MemoryUseKind::ExplicitRecall;
  std::vector<std::string> memory_ids;
  std::optional<std::string> mission_id;
  std::optional<std::string> query;
  std::string source;  // the tool or component: "MemoryRecall", "prompt-brief", ...
};

// What one consolidation pass did.
struct ConsolidationReport {
  std::uint64_t clusters = 0;           // duplicate clusters handled
  std::uint64_t retired = 0;            // memories retired
  std::uint64_t deprecated_skills = 0;  // unused skills deprecated
  bool smart_merged = false;            // a maintenance model merged the clusters
};

// One usefulness row of the maintenance report, as the report prints it.
struct ReviewUsefulnessRow {
  std::string id;
  std::string verdict;  // "proven/useful", ..., "some evidence"
  std::uint32_t recall_count = 0;
  std::uint32_t outcome_count = 0;
  float strength = 0.0F;
  std::uint64_t earned_links = 0;
  std::uint64_t inferred_links = 0;
  bool pinned = false;
  std::string explanation;
};

// The review data of the maintenance report: the counts, then the ten lists
// (`candidates_empty` tests all of them but the usefulness rows).
struct ReviewCandidates {
  std::uint64_t total = 0, visible_active = 0, hidden = 0, episode = 0, dormant = 0, archived = 0, superseded = 0;
  std::uint64_t proven = 0, frequently_recalled = 0, stale_but_strong = 0, never_recalled = 0;
  std::vector<std::vector<std::string>> duplicate_clusters;  // memory ids
  std::vector<std::vector<std::string>> episode_clusters;    // memory ids
  std::vector<std::pair<std::string, std::string>> supersession_pairs;  // (newer, older)
  // Kept for the memory tab; the report does not print it.
  std::vector<std::string> conflict_candidates;
  std::vector<std::string> archive_candidates;
  std::vector<std::string> dormant_candidates;
  std::vector<std::string> retrospective_artifacts;  // artifact ids
  std::vector<std::string> proven_memories;
  std::vector<ReviewUsefulnessRow> usefulness_rows;
  std::vector<std::string> unused_skills;  // slugs
};

// True when every list but the usefulness rows is empty (the counts do not count).
bool review_report_is_empty(const ReviewCandidates& review);

// The usefulness scorecard's rows and counts.
struct ScoreRow {
  std::string id;
  std::string tier;  // "working", "durable", "episode", "dormant", "archived", "superseded"
  std::uint32_t recall_count = 0;
  std::uint32_t outcome_count = 0;
  float strength = 0.0F;
  std::uint64_t tokens = 0;
  std::optional<std::uint64_t> age_days;  // none: unknown age
};
struct PassiveCreditHub {
  std::string id;
  std::string reason;
  std::uint64_t surfaced = 0, explicit_recall = 0, evidence = 0, completion = 0;
  std::uint32_t recall_count = 0;
  std::uint32_t outcome_count = 0;
};
struct MemoryScorecard {
  std::uint64_t total = 0, active = 0, visible_active = 0, hidden = 0, episode = 0, dormant = 0, archived = 0,
                superseded = 0;
  std::uint64_t proven = 0, frequently_recalled_count = 0, stale_but_strong = 0, never_recalled = 0;
  std::uint64_t tokens_all = 0, tokens_active = 0, tokens_visible_active = 0, tokens_dormant = 0, tokens_episode = 0;
  std::vector<PassiveCreditHub> passive_credit_hubs;
  std::vector<ScoreRow> frequently_recalled;
  std::vector<ScoreRow> aged_never_recalled;
  std::vector<ScoreRow> top_token_cost;
  std::vector<std::string> ready_retrospective_artifacts;
  std::vector<std::vector<std::string>> episode_clusters;
  std::uint64_t distillation_backlog() const { return ready_retrospective_artifacts.size() + episode_clusters.size(); }
};

struct MaintenanceServices {
  // Runs the memory consolidation pass for a brain root (a workspace or the
  // global brain) and returns only its error. Callers run it after a memory
  // was added or retired, while they still hold the root's brain write lock,
  // and ignore the result: their own outcome never depends on it.
  std::function<Status(const std::filesystem::path& root)> consolidate_memories_quietly;
  // The edges of a workspace's memory graph ("edges.json" in its brain
  // folder); an empty list when the file is missing or unreadable. Absent:
  // recall ranks without the graph (no activation, no superseded damping).
  std::function<std::vector<Edge>(const std::filesystem::path& workspace)> load_edges;
  // Writes the whole list as the workspace's "edges.json"; the caller holds
  // the brain write lock. Absent: recall reinforcement changes nothing.
  std::function<Status(const std::filesystem::path& workspace, const std::vector<Edge>& edges)> save_edges;
  // Strengthens the edge (from, to, relation) of the list in memory by
  // `delta` after decaying its weight to `now` (RFC 3339), or appends it;
  // the weight stays at or below 5.
  std::function<void(std::vector<Edge>& edges, const std::string& from, const std::string& to,
                     EdgeRelation relation, float delta, const std::string& now)>
      reinforce_edge;
  // Appends one memory-use event to the workspace's memory-use log (under
  // the brain write lock). Best effort: failures are the writer's to drop.
  // Absent: no event is logged.
  std::function<void(const std::filesystem::path& workspace, const MemoryUse& use)> record_memory_use;
  // The memory closeout review appended to a mission completion's answer
  // (its own leading separator included); empty when there is nothing to
  // report. Absent: completions carry no review.
  std::function<std::string(const std::filesystem::path& workspace, std::string_view mission_id)>
      memory_closeout_review;
  // The automations of a workspace's .vessarin/brain/automations.json in
  // file order; a missing file is none. A file that does not parse is moved
  // aside (fs::load_json_state) and reported in `moved_aside`, so no caller
  // saves over it; a file that cannot be read is an error. Absent: the
  // scheduler is not built, and the automation tools say so.
  std::function<Result<AutomationsLoad>(const std::filesystem::path& workspace)> load_automations;
  // Writes the whole list atomically (after ensuring the brain layout); the
  // caller holds the brain write lock. Absent: as load_automations.
  std::function<Status(const std::filesystem::path& workspace, const std::vector<Automation>& automations)>
      save_automations;
  // The run performance report for the agent, built from the workspace's
  // perf records; the empty text when there are none. Absent: the system
  // prompt carries no performance report.
  std::function<std::string(const std::filesystem::path& workspace)> format_run_perf_report;
  // Runs one consolidation pass over the workspace's brain (duplicate
  // clusters merged or deduplicated, superseded and unused records retired,
  // unused skills deprecated). Absent: MemoryConsolidate says so.
  std::function<Result<ConsolidationReport>(const std::filesystem::path& workspace)> consolidate_brain;
  // The review data of the maintenance report over the project brain.
  // Absent: MemoryReviewCandidates says so.
  std::function<ReviewCandidates(const std::filesystem::path& workspace)> build_review_candidates;
  // The usefulness scorecard of the given project records. Absent:
  // MemoryScorecard says so.
  std::function<MemoryScorecard(const std::filesystem::path& workspace,
                                const std::vector<memory::MemoryRecord>& records)>
      memory_scorecard;
  // The events of the memory-use log, bad lines skipped. Absent: no events.
  std::function<std::vector<MemoryUse>(const std::filesystem::path& workspace)> read_memory_use_events;
};

// Runs consolidate_memories_quietly when `services` has it; absent (no
// services, or no consolidation yet): nothing runs, the derived data simply
// waits for the next pass that can run.
void consolidate_memories_quietly(const MaintenanceServices* services, const std::filesystem::path& root);

}  // namespace vessarin::brain
