// What the rest of the engine uses of brain maintenance: a few typed
// services, each absent (null) until maintenance provides it, held together
// by the Engine and handed to the code that needs them. A caller says at its
// use what it skips without one; the engine withholds the tools that cannot
// work without one (engine/capabilities.hpp).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brain/base/automations.hpp"
#include "brain/base/edge.hpp"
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
  // When it happened (RFC 3339 UTC with milliseconds): the log stamps it as
  // it writes, and its reader fills it.
  std::string at;
};

// What one consolidation pass did.
struct ConsolidationOutcome {
  // Every memory the pass changed: per applied model merge the keeper, then
  // its losers; then the ones retired by dedup and supersession (a
  // maintenance job keeps them to undo the pass).
  std::vector<std::string> changed_ids;
  std::uint64_t clusters = 0;           // duplicate clusters handled
  std::uint64_t retired = 0;            // memories retired
  std::uint64_t deprecated_skills = 0;  // unused skills deprecated
  bool smart_merged = false;            // a maintenance model was configured for the pass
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

// The memory graph of a brain root ("edges.json" in its brain folder) and
// the inferred edges derived from its memory records. Absent: recall ranks
// without the graph (no activation, no superseded damping), reinforces no
// edges, and no memory change refreshes the inferred edges.
class MemoryGraph {
 public:
  virtual ~MemoryGraph() = default;
  // The edges; an empty list when the file is missing or unreadable.
  virtual std::vector<Edge> load_edges(const std::filesystem::path& workspace) = 0;
  // Writes the whole list; the caller holds the brain write lock. A current
  // file that does not parse is moved aside (and the operator told) first.
  virtual Status save_edges(const std::filesystem::path& workspace, const std::vector<Edge>& edges) = 0;
  // Strengthens the edge (from, to, relation) of the list in memory by
  // `delta` after decaying its weight to `now` (RFC 3339), or appends it;
  // the weight stays at or below 5.
  virtual void reinforce_edge(std::vector<Edge>& edges, const std::string& from, const std::string& to,
                              EdgeRelation relation, float delta, const std::string& now) = 0;
  // Derives the inferred edges of a brain root (a workspace or the global
  // brain) anew from its memory records, keeping the explicit ones; run
  // after every change of the records while the caller still holds the
  // root's brain write lock (the pass takes it again, nested). The number
  // of inferred edges written, 0 when the pass failed: callers carry on
  // whatever it returns.
  virtual std::uint64_t consolidate_memories_quietly(const std::filesystem::path& root) = 0;
};

// The workspace's memory-use log. Absent: no event is logged, and the
// scorecard counts none.
class MemoryUseLog {
 public:
  virtual ~MemoryUseLog() = default;
  // Appends one event (under the brain write lock). Best effort: failures
  // are the writer's to drop.
  virtual void record_memory_use(const std::filesystem::path& workspace, const MemoryUse& use) = 0;
  // The events of the log, bad lines skipped.
  virtual std::vector<MemoryUse> read_memory_use_events(const std::filesystem::path& workspace) = 0;
};

// The consolidation pass that acts on the review. Absent: the engine
// withholds MemoryConsolidate.
class BrainConsolidation {
 public:
  virtual ~BrainConsolidation() = default;
  // One consolidation pass over the workspace's brain (duplicate clusters
  // merged or deduplicated, superseded and unused records retired, unused
  // skills deprecated).
  virtual Result<ConsolidationOutcome> consolidate_brain(const std::filesystem::path& workspace) = 0;
};

// The maintenance reports, which only read. Absent: completions carry no
// memory review, and the engine withholds MemoryReviewCandidates and
// MemoryScorecard.
class BrainMaintenance {
 public:
  virtual ~BrainMaintenance() = default;
  // The review data of the maintenance report over the project brain.
  virtual ReviewCandidates build_review_candidates(const std::filesystem::path& workspace) = 0;
  // The usefulness scorecard of the given project records.
  virtual MemoryScorecard memory_scorecard(const std::filesystem::path& workspace,
                                           const std::vector<memory::MemoryRecord>& records) = 0;
  // The memory closeout review appended to a mission completion's answer
  // (its own leading separator included); empty when there is nothing to
  // report.
  virtual std::string memory_closeout_review(const std::filesystem::path& workspace,
                                             std::string_view mission_id) = 0;
};

// How the window performed in the workspace's last runs, told to agents in
// the system prompt and VessarinPrepare's answer. Absent: neither carries it.
class RunPerfReport {
 public:
  virtual ~RunPerfReport() = default;
  // The Markdown block from the workspace's run performance records; empty
  // when there is no readable record.
  virtual std::string format_run_perf_report(const std::filesystem::path& workspace) = 0;
};

// The automations of a workspace's .vessarin/brain/automations.json
// (brain/base/automation_store.hpp). Absent: the engine withholds AutomationCreate
// and AutomationList.
class AutomationStore {
 public:
  virtual ~AutomationStore() = default;
  // In file order; a missing file is none. A file that does not parse is
  // moved aside (fs::load_json_state) and reported in `moved_aside`, so no
  // caller saves over it; a file that cannot be read is an error.
  virtual Result<AutomationsLoad> load_automations(const std::filesystem::path& workspace) = 0;
  // Writes the whole list atomically (after ensuring the brain layout); the
  // caller holds the brain write lock.
  virtual Status save_automations(const std::filesystem::path& workspace,
                                  const std::vector<Automation>& automations) = 0;
};

// The maintenance model: the one model the maintenance jobs and a run's
// compaction ask for a short text (the operator names it in the per-user
// maintenance-provider.json). Absent: no model-assisted work is attempted; a
// compaction that cannot clear enough cuts and drops turns instead of
// summarising them, and a run starts no background memory job.
class MaintenanceModel {
 public:
  virtual ~MaintenanceModel() = default;
  // Whether a maintenance model is configured now; asked before every job,
  // as the operator may put the file in place while the program runs.
  virtual bool configured() = 0;
  // One system and one user message in, the trimmed reply out; nullopt for
  // every failure (none configured, unknown account, network, bad reply).
  virtual std::optional<std::string> ask(std::string_view system_prompt, std::string_view user_text) = 0;
};

// The sleep-time memory work a lead run starts in the background after a
// local compaction and at its end (agent/context/memory_jobs.hpp). Absent:
// neither job is attempted.
class SleepTimeMemory {
 public:
  virtual ~SleepTimeMemory() = default;
  // Consolidation over the project's learned memories, with the run's
  // transcript (if any) as recent context: the changes it applied, one
  // text each ("rewrote: …", "archived: …", "merged: …"), or nullopt when it
  // did nothing (switched off, no model, another consolidation running).
  virtual std::optional<std::vector<std::string>> consolidate_memories(
      const std::filesystem::path& project_root, std::optional<std::string> transcript) = 0;
  // Extraction of durable project knowledge from a finished run's
  // transcript, stored in the project brain, then the consolidation above
  // with the same transcript: the operator's notices, in order (what was
  // kept, "Sleep-time memory: stored …", then the consolidation's changes);
  // empty when neither did anything.
  virtual std::vector<std::string> extract_run_knowledge(const std::filesystem::path& project_root,
                                                         std::string transcript) = 0;
};

// The brain maintenance services an engine holds; each null when absent.
struct MaintenanceServices {
  std::shared_ptr<MemoryGraph> graph;
  std::shared_ptr<MemoryUseLog> use_log;
  std::shared_ptr<BrainMaintenance> maintenance;
  std::shared_ptr<BrainConsolidation> consolidation;
  std::shared_ptr<AutomationStore> automations;
  std::shared_ptr<MaintenanceModel> model;
  std::shared_ptr<SleepTimeMemory> sleep_time;
  std::shared_ptr<RunPerfReport> perf_report;
};

// The on/off switch of the background memory work (on when unset).
inline constexpr const char* kSleepMemoryEnv = "VESSARIN_SLEEP_MEMORY";
// Read at every call: true when the switch is set to an off value (env::flag:
// "", "0", "false", "off", "no").
bool sleep_memory_disabled_by_env();

// The Notice after a consolidation that applied `changes` (one text each,
// "rewrote: …", "merged: …", "archived: …"): "Sleep-time dream: applied {n}
// reviewable change(s). {changes joined by "; "}".
std::string dream_notice_text(const std::vector<std::string>& changes);

// Runs the memory graph's consolidate_memories_quietly when `services` has
// a graph; absent (no services, or no graph): nothing runs, the derived
// edges simply wait for the next pass that can run.
void consolidate_memories_quietly(const MaintenanceServices* services, const std::filesystem::path& root);

}  // namespace vessarin::brain
