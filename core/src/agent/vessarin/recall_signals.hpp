// Recall and use signals. Whenever memories are recalled or used (MemoryRecall,
// VessarinPrepare, the project briefing, the end of a run) the brain records
// it in four places: recall stamps on the records, weight on the "related-to"
// edges between memories used together, use counts on recalled artifacts,
// and an event in the brain activity feed. Also here: the query recall that
// MemoryRecall uses, the flag words of a memory and MemoryRecall's lines.
//
// Every recorder is best effort: lock, load and save failures are swallowed,
// so a failed stamp or reinforcement is lost and its caller carries on. Each
// store change is one load-change-save under the brain write lock of the
// store's root.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/vessarin/activity_feed.hpp"
#include "brief/hydrate.hpp"
#include "memory/store.hpp"

namespace vessarin {
class Clock;
}
namespace vessarin::brain {
struct MaintenanceServices;
}
namespace vessarin::brain::index {
class RecallService;
}
namespace vessarin::relaunch {
class MissionBoard;
}

namespace vessarin::agent::vessarin {

// A memory that was recalled or used: its id, its brain and, where the caller
// has them, the ids of memories related to it.
struct UsedMemory {
  std::string id;
  memory::MemoryOrigin origin = memory::MemoryOrigin::Project;
  std::vector<std::string> related;
};

// What the recorders are handed by their owner (the Engine, a test). Each
// pointer may be null: that trace is then not left (no maintenance: no
// edges; no board: no mission on activity events; no feed: no activity).
struct RecallSignalServices {
  const Clock* clock = nullptr;  // null: the system clock
  const brain::MaintenanceServices* maintenance = nullptr;
  std::optional<stdfs::path> global_brain;
  relaunch::MissionBoard* board = nullptr;
  BrainActivityFeed* feed = nullptr;

  const Clock& clock_ref() const;
};

// Under the root's brain write lock, raises recallCount (held at its maximum)
// and sets lastRecalledAt of every active record whose id is listed, saving
// when one changed. No ids: nothing is loaded. Inactive records are not stamped.
void stamp_recall(const stdfs::path& root, const std::vector<std::string>& ids, const Clock& clock);

// Stamps the project entries in the workspace's store and the global ones in
// the global brain's store (when there is one); team memories are not stamped.
void stamp_recalled_memories(const RecallSignalServices& services, const stdfs::path& workspace,
                             const std::vector<UsedMemory>& entries);

// With entries: a recall event (kind 2) for them, with the mission the
// session has claimed, in the activity feed.
void note_memory_use_activity(const RecallSignalServices& services, const stdfs::path& workspace,
                              const std::vector<UsedMemory>& entries, std::string_view session_id);

// The memories placed into a run's prompt (the system prompt builder,
// delegated runs): an activity event of kind 1 with the session's mission.
void record_prompt_activity(const RecallSignalServices& services, const stdfs::path& workspace,
                            std::string_view session_id, const std::vector<UsedMemory>& entries);

// One activity event: nodes are the entries' trimmed ids in order (an id met
// again with another origin turns mixed); links join an entry to each of its
// related ids that is a node of this event and not mixed, each link once.
void record_brain_activity(BrainActivityFeed* feed, const stdfs::path& workspace, ActivityKind kind,
                           const std::vector<UsedMemory>& entries, std::string_view session_id,
                           const std::optional<std::string>& mission_id);

// Strengthens "related-to" by 0.1 from each recalled id to every later one
// and by 0.15 from each entry's related id to the entry, under the brain
// write lock, saving when anything was reinforced. Fewer than two ids and no
// entry with a related id: nothing is read or locked.
void reinforce_recall_edges(const RecallSignalServices& services, const stdfs::path& workspace,
                            const std::vector<std::string>& ids, const std::vector<UsedMemory>& entries);

// Under the brain write lock, raises usageCount (held at its maximum) of every
// listed artifact and saves when one changed. An empty list only takes and
// releases the lock.
void bump_artifact_usage(const stdfs::path& workspace, const std::vector<std::string>& artifact_ids,
                         const Clock& clock);

// "uncertain" or "contested"; "conflict" (with conflicts and not contested);
// "sensitive"; in that order (one definition, the briefing's).
using brief::memory_flag_words;

// "- [kind] text", then "  (tags: a, b)" when the record has tags and
// "  (recalled Nx, helped Mx)" when it was recalled more than once or helped.
std::vector<std::string> render_recall_lines(const std::vector<brief::HydratedHit>& hits);

// The query recall of MemoryRecall: the workspace's shared index, the query
// scored and the memory hits ranked (k = limit), then joined to their records.
// None for a query without keyword tokens or vector.
std::vector<brief::HydratedHit> recall_memories_for_query(brain::index::RecallService& recall,
                                                          const stdfs::path& workspace, std::string_view query,
                                                          std::size_t limit);

}  // namespace vessarin::agent::vessarin
