// The brain activity feed: a bounded, in-memory queue of recent brain events
// per workspace (memories written, placed into a run's prompt, recalled by a
// tool), which the memory view drains to animate the touched memories.
// Nothing is written to disk.
//
// The Engine owns one feed (so two engines in one process share none); every
// producer is handed it: memory writes of the tools and of the MCP server,
// the recall recorders (recall_signals.hpp) and the prompt builder. All access
// goes through one mutex held only for the map lookup and the push; a push
// never waits for the consumer: a full queue refuses the new event and counts
// it. The "ring of pulses" and the brain-state registry other parts of the
// design name are this feed: a pulse's nodes are an event's touched items,
// its links the touched pairs.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vessarin {
class Clock;
}

namespace vessarin::agent::vessarin {

namespace stdfs = std::filesystem;

using WorkspaceText = std::shared_ptr<const std::string>;

// The workspace path as text, non-UTF-8 parts replaced (U+FFFD).
std::string activity_workspace_key(const stdfs::path& workspace);

// Origins of a touched memory; "mixed" when one event touched the same id in
// two brains.
inline constexpr std::uint8_t kOriginProject = 0;
inline constexpr std::uint8_t kOriginGlobal = 1;
inline constexpr std::uint8_t kOriginTeam = 2;
inline constexpr std::uint8_t kOriginMixed = 3;

enum class ActivityKind : std::uint8_t {
  MemoryWrite = 0,
  PromptPlacement = 1,  // memories placed into a run's prompt
  Recall = 2,           // memories recalled by a tool
};

// A touched memory as a producer names it.
struct ActivityNode {
  std::string id;
  std::uint8_t origin = kOriginProject;
  bool operator==(const ActivityNode&) const = default;
};

struct ActivityItem {
  std::string memory_id;
  WorkspaceText workspace;
  std::uint8_t origin = kOriginProject;
  std::uint8_t flag = 0;  // 0 for memory writes
};
// Same id, workspace text (byte for byte), origin and flag.
bool same_item(const ActivityItem& a, const ActivityItem& b);

struct BrainActivityEvent {
  std::string source_session;
  std::string event_session;
  std::vector<ActivityItem> touched;
  std::vector<std::pair<ActivityItem, ActivityItem>> touched_pairs;
  std::optional<std::string> claimed_mission;
  WorkspaceText workspace;
  std::uint64_t global_seq = 0;
  std::uint64_t workspace_seq = 0;  // set when queued (when 0)
  std::uint64_t feed_generation = 0;
  std::uint64_t created_unix_ms = 0;
  std::uint64_t queued_ms = 0;  // monotonic
  ActivityKind event_kind = ActivityKind::MemoryWrite;
};

struct LiveActivityItem {
  ActivityItem item;
  std::optional<ActivityItem> partner;
  ActivityKind event_kind = ActivityKind::MemoryWrite;
  std::uint64_t start_ms = 0;
  std::uint64_t expiry_ms = 0;
};

struct ActivityCounters {
  std::uint64_t queue_full = 0;
  std::uint64_t coalesced = 0;
  std::uint64_t stale_generation = 0;
  std::uint64_t workspace_mismatch = 0;
  std::uint64_t empty = 0;
  std::uint64_t items_cut = 0;
  std::uint64_t expired = 0;  // counted by the consumer
};

// One workspace's share of the feed, created on first use.
struct WorkspaceActivity {
  std::string feed_key;
  std::deque<BrainActivityEvent> event_queue;  // oldest first
  WorkspaceText workspace_key;
  std::uint64_t feed_generation = 1;
  std::uint64_t queue_capacity = 256;
  std::uint64_t max_touched = 32;
  std::uint64_t view_limit_a = 128;
  std::uint64_t view_limit_b = 32;
  std::uint64_t expiry_ms = 2000;
  std::uint64_t next_seq = 1;
  ActivityCounters counters;
  std::vector<LiveActivityItem> live_items;  // oldest first
  std::uint64_t live_refreshed = 0;
};

enum class PushOutcome : std::uint8_t { Pushed, Coalesced, QueueFull, StaleGeneration, WorkspaceMismatch, Empty };

// Queues the event, merges it into the newest queued event when that one has
// the same kind, source session, items and pairs (only its times and
// process-wide number move), or refuses it; every outcome but Pushed raises
// its counter. Items and pairs beyond `max_touched` are cut (and counted).
PushOutcome push_activity_event(WorkspaceActivity& activity, BrainActivityEvent event, std::uint64_t now_ms);

// Adds a live item, or refreshes the times of its twin (same item, kind and
// partner) without moving it.
void push_live_item(WorkspaceActivity& activity, LiveActivityItem item);

// The eight activity counters in the order the memory centre keeps and shows
// them: dropped (queue full, and live items evicted by the view), coalesced
// (and live items refreshed), stale generation, foreign workspace, empty,
// a spare that stays 0, truncated (items cut), expired.
struct BrainActivityStats {
  std::uint64_t dropped = 0;
  std::uint64_t coalesced = 0;
  std::uint64_t stale_generation = 0;
  std::uint64_t foreign_workspace = 0;
  std::uint64_t empty = 0;
  std::uint64_t spare = 0;
  std::uint64_t truncated = 0;
  std::uint64_t expired = 0;
  bool operator==(const BrainActivityStats&) const = default;
};
BrainActivityStats activity_stats(const ActivityCounters& counters);

// One drain of the view: at most `view_limit_b` events taken from the front;
// those queued longer than `expiry_ms` ago are counted as expired, each item
// and pair of the rest becomes a live item (start `now_ms`, expiry
// `expiry_ms` later, at least 1 ms) through push_live_item, a refreshed twin
// counted as coalesced; live items past their expiry go, and only the newest
// `view_limit_a` stay (the evicted counted as dropped).
struct DrainPass {
  std::uint64_t drained = 0;  // events taken from the queue
  std::uint64_t expired = 0;  // of them, expired before they were shown
};
DrainPass drain_activity(WorkspaceActivity& activity, std::uint64_t now_ms);

class BrainActivityFeed;

// What the view keeps of a drain: the pass, the live items as they stand
// after it and the counters.
struct DrainReport {
  bool found = false;  // the workspace had an entry
  DrainPass pass;
  std::vector<LiveActivityItem> live;
  BrainActivityStats stats;
};
DrainReport drain_brain_activity(BrainActivityFeed& feed, std::string_view workspace_key, std::uint64_t now_ms);

// The pass for frames on which nobody drains: live items whose expiry is
// before `now_ms` go, queued events that outlived `expiry_ms` (0 counts as
// 1) go and are counted as expired, the queue's storage is released when
// replaced; returns the counters. Creates no entry: a workspace without one
// gives eight zeros.
BrainActivityStats expire_brain_activity(BrainActivityFeed& feed, std::string_view workspace_key,
                                         std::uint64_t now_ms);

class BrainActivityFeed {
 public:
  // `clock`: wall time of events and the monotonic time of queueing; null:
  // the system clock. It must outlive the feed.
  explicit BrainActivityFeed(const Clock* clock = nullptr);
  BrainActivityFeed(const BrainActivityFeed&) = delete;
  BrainActivityFeed& operator=(const BrainActivityFeed&) = delete;

  // One memory-write event (kind 0) of one memory; a blank id records nothing.
  void record_memory_write_activity(const stdfs::path& workspace, std::uint8_t origin, std::string_view memory_id,
                                    std::string_view session_id, const std::optional<std::string>& mission_id);

  // An event of `kind` with the given items and pairs, stamped (sessions,
  // mission, times, the next process-wide number) and pushed. The items'
  // workspace texts are filled in here. An event without items and pairs is
  // still pushed (and refused as empty).
  PushOutcome record_event(const stdfs::path& workspace, ActivityKind kind, const std::vector<ActivityNode>& items,
                           const std::vector<std::pair<ActivityNode, ActivityNode>>& pairs,
                           std::string_view session_id, const std::optional<std::string>& mission_id);

  // Runs `fn` on the workspace's entry (created when missing) under the lock;
  // the consumer drains, expires and fills live items through it.
  void with_workspace(const stdfs::path& workspace, const std::function<void(WorkspaceActivity&)>& fn);

  // Runs `fn` on the entry of the workspace key (activity_workspace_key's
  // text, compared byte for byte) under the lock, only when it exists: a
  // look-up that never creates an entry. False when there is none.
  bool with_existing(std::string_view workspace_key, const std::function<void(WorkspaceActivity&)>& fn);

  // A copy of the workspace's entry; none when nothing was recorded for it.
  std::optional<WorkspaceActivity> snapshot(const stdfs::path& workspace) const;

  // Milliseconds on the feed's monotonic clock.
  std::uint64_t monotonic_now_ms() const;

 private:
  WorkspaceActivity& entry_locked(const std::string& key);

  const Clock* clock_;
  mutable std::mutex mu_;
  std::map<std::string, WorkspaceActivity, std::less<>> workspaces_;
  std::atomic<std::uint64_t> global_seq_{0};
  std::int64_t mono_origin_ = 0;
};

}  // namespace vessarin::agent::vessarin
