/*
 * Keeps, per workspace, a bounded queue of recent memory activity and a list of live items for
 * display. record_event stamps an event and push_activity_event checks, trims, merges or queues
 * it; drain_activity later moves queued events into the live list, where they stay until they
 * expire or are evicted. BrainActivityFeed holds the workspaces behind one mutex, and the free
 * functions that take a WorkspaceActivity do no locking themselves. Losses and merges are counted
 * and reported as stats.
 */
#include "agent/vessarin/activity_feed.hpp"

#include <algorithm>
#include <limits>

#include "util/text.hpp"
#include "util/time.hpp"

namespace vessarin::agent::vessarin {

namespace {

// The order inside a pair matters: (a, b) and (b, a) are different.
bool same_pair(const std::pair<ActivityItem, ActivityItem>& a, const std::pair<ActivityItem, ActivityItem>& b) {
  return same_item(a.first, b.first) && same_item(a.second, b.second);
}

bool carries(const ActivityItem& item, const std::string& workspace) {
  return item.workspace != nullptr && *item.workspace == workspace;
}

// Compares before adding, so the sum stops at the maximum instead of wrapping. A wrapped deadline
// would be a small number and make a fresh event look expired.
std::uint64_t feed_saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

std::uint64_t feed_saturating_inc(std::uint64_t a) { return feed_saturating_add(a, 1); }

std::uint64_t wall_ms_since_1970(const Clock& clock) {
  const std::int64_t now = clock.now_ms();
  return now < 0 ? 0 : static_cast<std::uint64_t>(now);
}

}  // namespace

std::string activity_workspace_key(const stdfs::path& workspace) { return text::lossy_utf8(workspace.native()); }

// Workspaces match by pointer or, failing that, by text; a null workspace matches only another
// null one.
bool same_item(const ActivityItem& a, const ActivityItem& b) {
  if (a.memory_id != b.memory_id || a.origin != b.origin || a.flag != b.flag) return false;
  if (a.workspace == b.workspace) return true;
  return a.workspace != nullptr && b.workspace != nullptr && *a.workspace == *b.workspace;
}

// The checks run from cheap to costly, and a refused event raises one counter and leaves the queue
// untouched. Sequence numbers are used up only after the checks have passed.
PushOutcome push_activity_event(WorkspaceActivity& activity, BrainActivityEvent event, std::uint64_t now_ms) {
  auto& counters = activity.counters;
  if (event.touched.empty() && event.touched_pairs.empty()) {
    ++counters.empty;
    return PushOutcome::Empty;
  }
  const std::string& key = activity.workspace_key != nullptr ? *activity.workspace_key : activity.feed_key;
  if (event.workspace == nullptr || *event.workspace != key) {
    ++counters.workspace_mismatch;
    return PushOutcome::WorkspaceMismatch;
  }
  // An event stamped under another generation of the feed is dropped, so activity from before a
  // generation change does not enter the queue.
  if (event.feed_generation != activity.feed_generation) {
    ++counters.stale_generation;
    return PushOutcome::StaleGeneration;
  }
  const bool foreign =
      std::any_of(event.touched.begin(), event.touched.end(), [&](const ActivityItem& i) { return !carries(i, key); }) ||
      std::any_of(event.touched_pairs.begin(), event.touched_pairs.end(),
                  [&](const auto& p) { return !carries(p.first, key) || !carries(p.second, key); });
  if (foreign) {
    ++counters.workspace_mismatch;
    return PushOutcome::WorkspaceMismatch;
  }
  // The limit applies separately to items and pairs, and a setting of 0 acts as 1. With a limit of
  // 4, an event with 6 items keeps the first 4 and adds 2 to items_cut.
  const std::size_t cap = static_cast<std::size_t>(std::max<std::uint64_t>(activity.max_touched, 1));
  if (event.touched.size() > cap) {
    counters.items_cut += event.touched.size() - cap;
    event.touched.resize(cap);
  }
  if (event.touched_pairs.size() > cap) {
    counters.items_cut += event.touched_pairs.size() - cap;
    event.touched_pairs.resize(cap);
  }
  event.queued_ms = now_ms;
  if (event.workspace_seq == 0) event.workspace_seq = activity.next_seq;
  // Advances even if the event is then merged or refused for a full queue, so gaps in the sequence
  // are normal.
  if (activity.next_seq < std::numeric_limits<std::uint64_t>::max()) ++activity.next_seq;

  if (!activity.event_queue.empty()) {
    // Only the newest queued event is compared, so A, A merges into one while A, B, A stays three.
    // The comparison comes after trimming, so events that differ only in the cut part also merge.
    BrainActivityEvent& newest = activity.event_queue.back();
    const bool twin = newest.event_kind == event.event_kind && newest.source_session == event.source_session &&
                      std::equal(newest.touched.begin(), newest.touched.end(), event.touched.begin(),
                                 event.touched.end(), same_item) &&
                      std::equal(newest.touched_pairs.begin(), newest.touched_pairs.end(),
                                 event.touched_pairs.begin(), event.touched_pairs.end(), same_pair);
    if (twin) {
      // The merged event gets a new lifetime but keeps its place and its workspace_seq.
      newest.queued_ms = event.queued_ms;
      newest.created_unix_ms = event.created_unix_ms;
      newest.global_seq = event.global_seq;
      ++counters.coalesced;
      return PushOutcome::Coalesced;
    }
  }
  // A full queue refuses the new event and keeps the older ones. Merging was tried first, so a
  // repeat of the newest event still succeeds when the queue is full.
  if (activity.event_queue.size() < std::max<std::uint64_t>(activity.queue_capacity, 1)) {
    activity.event_queue.push_back(std::move(event));
    return PushOutcome::Pushed;
  }
  ++counters.queue_full;
  return PushOutcome::QueueFull;
}

void push_live_item(WorkspaceActivity& activity, LiveActivityItem item) {
  for (LiveActivityItem& live : activity.live_items) {
    if (live.event_kind != item.event_kind || !same_item(live.item, item.item)) continue;
    if (live.partner.has_value() != item.partner.has_value()) continue;
    if (live.partner && !same_item(*live.partner, *item.partner)) continue;
    // A repeat renews the times in place, so the item keeps its position in the list, which
    // decides what is evicted first.
    live.start_ms = item.start_ms;
    live.expiry_ms = item.expiry_ms;
    ++activity.live_refreshed;
    return;
  }
  activity.live_items.push_back(std::move(item));
}

BrainActivityStats activity_stats(const ActivityCounters& c) {
  // The values are matched to fields by position, so their order must follow the declaration of
  // BrainActivityStats.
  return BrainActivityStats{c.queue_full, c.coalesced, c.stale_generation, c.workspace_mismatch,
                            c.empty,      0,           c.items_cut,        c.expired};
}

DrainPass drain_activity(WorkspaceActivity& activity, std::uint64_t now_ms) {
  DrainPass pass;
  const std::uint64_t lifetime = std::max<std::uint64_t>(activity.expiry_ms, 1);
  const std::uint64_t expiry = feed_saturating_add(now_ms, lifetime);
  // At least one event is taken if there is one; events beyond view_limit_b wait for a later pass.
  const std::uint64_t take = std::min<std::uint64_t>(std::max<std::uint64_t>(activity.view_limit_b, 1),
                                                     activity.event_queue.size());
  const std::uint64_t refreshed_before = activity.live_refreshed;
  for (std::uint64_t i = 0; i < take; ++i) {
    BrainActivityEvent event = std::move(activity.event_queue.front());
    activity.event_queue.pop_front();
    ++pass.drained;
    // An event still counts at its exact deadline: queued at 1000 with a lifetime of 500, it is
    // shown at 1500 and expired at 1501. Expired events are part of drained as well.
    if (feed_saturating_add(event.queued_ms, lifetime) < now_ms) {
      ++pass.expired;
      activity.counters.expired = feed_saturating_inc(activity.counters.expired);
      continue;
    }
    for (ActivityItem& item : event.touched) {
      push_live_item(activity, LiveActivityItem{std::move(item), std::nullopt, event.event_kind, now_ms, expiry});
    }
    for (auto& [a, b] : event.touched_pairs) {
      push_live_item(activity, LiveActivityItem{std::move(a), std::move(b), event.event_kind, now_ms, expiry});
    }
  }
  // live_refreshed is a running total, so only its growth during this pass is added to the
  // coalesced counter.
  activity.counters.coalesced = feed_saturating_add(activity.counters.coalesced,
                                                    activity.live_refreshed - refreshed_before);
  std::erase_if(activity.live_items, [&](const LiveActivityItem& live) { return live.expiry_ms < now_ms; });
  const std::size_t keep = static_cast<std::size_t>(
      std::min<std::uint64_t>(std::max<std::uint64_t>(activity.view_limit_a, 1), activity.live_items.size()));
  // Evicts from the front, where the earliest added items are: with a limit of 3 and 5 live items,
  // the first 2 go and queue_full rises by 2. Expired items were removed before, so they take no
  // room from current ones.
  const std::size_t evict = activity.live_items.size() - keep;
  if (evict > 0) {
    activity.live_items.erase(activity.live_items.begin(),
                              activity.live_items.begin() + static_cast<std::ptrdiff_t>(evict));
    activity.counters.queue_full = feed_saturating_add(activity.counters.queue_full, evict);
  }
  return pass;
}

DrainReport drain_brain_activity(BrainActivityFeed& feed, std::string_view workspace_key, std::uint64_t now_ms) {
  DrainReport report;
  // The items and stats are copied under the feed's lock, so the report stays valid after it is
  // released. An unknown workspace is not created; found is then false.
  report.found = feed.with_existing(workspace_key, [&](WorkspaceActivity& activity) {
    report.pass = drain_activity(activity, now_ms);
    report.live = activity.live_items;
    report.stats = activity_stats(activity.counters);
  });
  return report;
}

// Removes what is out of date without draining the queue. Only queued events raise the expired
// counter here; live items that run out are dropped uncounted.
BrainActivityStats expire_brain_activity(BrainActivityFeed& feed, std::string_view workspace_key,
                                         std::uint64_t now_ms) {
  BrainActivityStats stats;
  feed.with_existing(workspace_key, [&](WorkspaceActivity& activity) {
    std::erase_if(activity.live_items, [&](const LiveActivityItem& live) { return live.expiry_ms < now_ms; });
    const std::uint64_t ttl = std::max<std::uint64_t>(activity.expiry_ms, 1);
    std::deque<BrainActivityEvent> kept;
    for (BrainActivityEvent& event : activity.event_queue) {
      if (feed_saturating_add(event.queued_ms, ttl) < now_ms) {
        activity.counters.expired = feed_saturating_inc(activity.counters.expired);
      } else {
        kept.push_back(std::move(event));
      }
    }
    // The kept events in a fresh queue; the old one and its storage go.
    activity.event_queue.swap(kept);
    stats = activity_stats(activity.counters);
  });
  return stats;
}

BrainActivityFeed::BrainActivityFeed(const Clock* clock)
    : clock_(clock != nullptr ? clock : &system_clock()), mono_origin_(clock_->monotonic_ms()) {}

std::uint64_t BrainActivityFeed::monotonic_now_ms() const {
  // Times are counted from the feed's construction, so they can be compared only with times from
  // the same feed.
  const std::int64_t elapsed = clock_->monotonic_ms() - mono_origin_;
  return elapsed < 0 ? 0 : static_cast<std::uint64_t>(elapsed);
}

// The caller must hold mu_. A new entry gets its key both as feed_key and as the shared
// workspace_key that its events point to.
WorkspaceActivity& BrainActivityFeed::entry_locked(const std::string& key) {
  auto it = workspaces_.find(key);
  if (it != workspaces_.end()) return it->second;
  WorkspaceActivity fresh;
  fresh.feed_key = key;
  fresh.workspace_key = std::make_shared<const std::string>(key);
  return workspaces_.emplace(key, std::move(fresh)).first->second;
}

void BrainActivityFeed::record_memory_write_activity(const stdfs::path& workspace, std::uint8_t origin,
                                                     std::string_view memory_id, std::string_view session_id,
                                                     const std::optional<std::string>& mission_id) {
  const std::string_view id = text::trim(memory_id);
  // A blank id is ignored before an event is made, so it does not show up in the counters either.
  if (id.empty()) return;
  (void)record_event(workspace, ActivityKind::MemoryWrite, {ActivityNode{std::string(id), origin}}, {}, session_id,
                     mission_id);
}

PushOutcome BrainActivityFeed::record_event(const stdfs::path& workspace, ActivityKind kind,
                                            const std::vector<ActivityNode>& items,
                                            const std::vector<std::pair<ActivityNode, ActivityNode>>& pairs,
                                            std::string_view session_id,
                                            const std::optional<std::string>& mission_id) {
  const std::string key = activity_workspace_key(workspace);
  BrainActivityEvent event;
  event.source_session = std::string(session_id);
  event.event_session = std::string(session_id);
  event.claimed_mission = mission_id;
  event.event_kind = kind;
  event.created_unix_ms = wall_ms_since_1970(*clock_);
  // Taken before the lock: numbers are unique but may reach a queue out of order.
  event.global_seq = global_seq_.fetch_add(1, std::memory_order_relaxed) + 1;
  const std::uint64_t now = monotonic_now_ms();

  std::lock_guard lock(mu_);
  WorkspaceActivity& activity = entry_locked(key);
  // The pointer and generation are read under the same lock as the push, so an event built here
  // passes the workspace and generation checks. Sharing the pointer also lets same_item skip the
  // text comparison.
  event.workspace = activity.workspace_key;
  event.feed_generation = activity.feed_generation;
  event.touched.reserve(items.size());
  for (const ActivityNode& node : items) event.touched.push_back(ActivityItem{node.id, activity.workspace_key, node.origin, 0});
  event.touched_pairs.reserve(pairs.size());
  for (const auto& [a, b] : pairs) {
    event.touched_pairs.emplace_back(ActivityItem{a.id, activity.workspace_key, a.origin, 0},
                                     ActivityItem{b.id, activity.workspace_key, b.origin, 0});
  }
  return push_activity_event(activity, std::move(event), now);
}

void BrainActivityFeed::with_workspace(const stdfs::path& workspace,
                                       const std::function<void(WorkspaceActivity&)>& fn) {
  const std::string key = activity_workspace_key(workspace);
  std::lock_guard lock(mu_);
  // Creates the workspace if it is new. fn runs with the lock held, so it must not call back into
  // the feed.
  fn(entry_locked(key));
}

bool BrainActivityFeed::with_existing(std::string_view workspace_key,
                                      const std::function<void(WorkspaceActivity&)>& fn) {
  std::lock_guard lock(mu_);
  auto it = workspaces_.find(workspace_key);
  if (it == workspaces_.end()) return false;
  fn(it->second);
  return true;
}

std::optional<WorkspaceActivity> BrainActivityFeed::snapshot(const stdfs::path& workspace) const {
  const std::string key = activity_workspace_key(workspace);
  std::lock_guard lock(mu_);
  auto it = workspaces_.find(key);
  if (it == workspaces_.end()) return std::nullopt;
  // Returns a copy made under the lock; later changes to the feed do not reach it.
  return it->second;
}

}  // namespace vessarin::agent::vessarin
