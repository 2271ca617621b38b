// The memory centre's side of the brain activity feed: the drain into live
// items and the expiry pass of the frames nobody drains.
#include <gtest/gtest.h>

#include <limits>

#include "agent/vessarin/activity_feed.hpp"
#include "util/time.hpp"

namespace vessarin::agent::vessarin {
namespace {

// The tests hand this path to the recorders and its key text to the expiry and drain calls, so
// both have to lead to the same entry.
const stdfs::path kDrainWorkspace = "/work/drained";

// Built through the feed's own key function, so the text matches what the recorders store.
std::string drain_key() { return activity_workspace_key(kDrainWorkspace); }

// An entry made the way the recorders make one, with events queued at the
// given monotonic times (each a distinct memory).
WorkspaceActivity entry_with_events(std::initializer_list<std::uint64_t> queued) {
  // The entry stands alone, outside any feed, and a push checks an event against it: the workspace
  // text and the generation must both match. The value 1 set below is the generation a new entry
  // accepts.
  WorkspaceActivity a;
  a.feed_key = drain_key();
  a.workspace_key = std::make_shared<const std::string>(a.feed_key);
  int i = 0;
  for (const std::uint64_t at : queued) {
    BrainActivityEvent e;
    e.workspace = a.workspace_key;
    e.feed_generation = 1;
    e.source_session = "s" + std::to_string(i);
    // The session and the memory share one index, since i moves on only here: the first event is
    // s0 with m0, the next s1 with m1. As no two are alike, none coalesces and the queue is as
    // long as the list.
    e.touched.push_back(ActivityItem{"m" + std::to_string(i++), a.workspace_key, kOriginProject, 0});
    EXPECT_EQ(push_activity_event(a, e, at), PushOutcome::Pushed);
  }
  return a;
}

// An event ends at its queued time plus the ttl and goes only once now is greater. Queued at 100
// with ttl 2000 it ends at 2100, so it stays at 2100 and goes at 2101. The row {5000, 100} puts
// the older event second, which a pass that stops at the first fresh event would miss. In the last
// row max - 5 + 2000 has to stop at max; if it wrapped round to a small number, the event would
// expire at once.
TEST(ExpireBrainActivity, EdgeCases) {
  struct Case {
    const char* name;
    std::initializer_list<std::uint64_t> queued;
    std::uint64_t ttl;
    std::uint64_t now;
    std::size_t events_left;
    std::uint64_t expired;
  };
  const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  for (const Case c : {
           Case{"nothing expired", {100, 200}, 2000, 2100, 2, 0},
           Case{"end equal to now stays", {100}, 2000, 2100, 1, 0},
           Case{"one past its end", {100, 200}, 2000, 2101, 1, 1},
           Case{"every event tested, not only the front", {5000, 100}, 2000, 3000, 1, 1},
           Case{"all expired", {1, 2, 3}, 2000, 10'000, 0, 3},
           Case{"ttl 0 counts as 1", {100}, 0, 102, 0, 1},
           Case{"ttl 0 at the edge", {100}, 0, 101, 1, 0},
           Case{"saturating end never expires", {max - 5}, 2000, max, 1, 0},
       }) {
    ManualClock clock;
    BrainActivityFeed feed(&clock);
    // Expiry does not create an entry, so this write makes one to work on. Its own event goes when
    // the queue is replaced below.
    feed.record_memory_write_activity(kDrainWorkspace, kOriginProject, "seed", "s", std::nullopt);
    feed.with_workspace(kDrainWorkspace, [&](WorkspaceActivity& a) {
      WorkspaceActivity made = entry_with_events(c.queued);
      // Replaces the whole queue, so the seed event cannot disturb the expected counts.
      a.event_queue = made.event_queue;
      a.expiry_ms = c.ttl;
      // One live item is a millisecond past its deadline and the next is exactly on it, so each
      // row also tests the edge for live items.
      a.live_items.push_back(LiveActivityItem{ActivityItem{"old", a.workspace_key}, std::nullopt,
                                              ActivityKind::Recall, 0, c.now - 1});
      a.live_items.push_back(LiveActivityItem{ActivityItem{"edge", a.workspace_key}, std::nullopt,
                                              ActivityKind::Recall, 0, c.now});
    });
    const BrainActivityStats stats = expire_brain_activity(feed, drain_key(), c.now);
    // Only queued events count here: the first row drops the live item "old" and still expects 0.
    EXPECT_EQ(stats.expired, c.expired) << c.name;
    const auto snap = feed.snapshot(kDrainWorkspace);
    ASSERT_TRUE(snap) << c.name;
    EXPECT_EQ(snap->event_queue.size(), c.events_left) << c.name;
    ASSERT_EQ(snap->live_items.size(), 1u) << c.name;  // a deadline equal to now stays
    EXPECT_EQ(snap->live_items[0].item.memory_id, "edge") << c.name;
  }
}

TEST(ExpireBrainActivity, NeverCreatesAnEntryAndKeysAreExactText) {
  ManualClock clock;
  BrainActivityFeed feed(&clock);
  // An unknown key gives all-zero stats, and the lookup leaves no entry behind.
  EXPECT_EQ(expire_brain_activity(feed, drain_key(), 10), BrainActivityStats{});
  EXPECT_FALSE(feed.snapshot(kDrainWorkspace).has_value());

  feed.record_memory_write_activity(kDrainWorkspace, kOriginProject, "m", "s", std::nullopt);
  // The planted 3 comes back as dropped, which tells a key that finds the entry from one that
  // misses and gets zeros.
  feed.with_workspace(kDrainWorkspace, [](WorkspaceActivity& a) { a.counters.queue_full = 3; });
  // The same folder written differently is another key.
  EXPECT_EQ(expire_brain_activity(feed, drain_key() + "/", 10), BrainActivityStats{});
  EXPECT_FALSE(feed.snapshot("/WORK/drained").has_value());
  EXPECT_EQ(expire_brain_activity(feed, drain_key(), 10).dropped, 3u);

  // A key that is not UTF-8 is stored as its lossy text.
  const stdfs::path odd = std::string("/work/\xff\xfe");
  feed.record_memory_write_activity(odd, kOriginProject, "m", "s", std::nullopt);
  // Each of the two bad bytes becomes its own three-byte replacement character.
  EXPECT_EQ(activity_workspace_key(odd), "/work/\xEF\xBF\xBD\xEF\xBF\xBD");
  // One expired event proves that the recorder stored the entry under this same lossy text.
  EXPECT_EQ(expire_brain_activity(feed, activity_workspace_key(odd), 1'000'000).expired, 1u);
}

TEST(ActivityStats, CountersInTheCentresOrder) {
  // The values are all different, so two counters swapped in the positional copy would show. The
  // sixth stats field stays 0, and the last two counters land in fields seven and eight.
  ActivityCounters c{1, 2, 3, 4, 5, 6, 7};
  EXPECT_EQ(activity_stats(c), (BrainActivityStats{1, 2, 3, 4, 5, 0, 6, 7}));
}

// Drained counts what leaves the queue, expired or not. In the second row both events are taken at
// 5000, but the one from 100 is too old, so drained is 2, expired 1 and live 1.
TEST(DrainActivity, Table) {
  struct Case {
    const char* name;
    std::initializer_list<std::uint64_t> queued;
    std::uint64_t now;
    std::uint64_t drained;
    std::uint64_t expired;
    std::size_t live;
    std::size_t left;
  };
  for (const Case c : {
           Case{"fresh events become live items", {100, 200}, 300, 2, 0, 2, 0},
           Case{"an expired event is counted, not shown", {100, 5000}, 5000, 2, 1, 1, 0},
       }) {
    WorkspaceActivity a = entry_with_events(c.queued);
    const DrainPass pass = drain_activity(a, c.now);
    EXPECT_EQ(pass.drained, c.drained) << c.name;
    EXPECT_EQ(pass.expired, c.expired) << c.name;
    EXPECT_EQ(a.counters.expired, c.expired) << c.name;
    EXPECT_EQ(a.live_items.size(), c.live) << c.name;
    EXPECT_EQ(a.event_queue.size(), c.left) << c.name;
    for (const LiveActivityItem& live : a.live_items) {
      // A live item is timed from the drain, not from when its event was queued: drained at 300,
      // it runs from 300 to 2300.
      EXPECT_EQ(live.start_ms, c.now) << c.name;
      EXPECT_EQ(live.expiry_ms, c.now + 2000) << c.name;
    }
  }
}

// Five events at a limit of 2 leave three for later passes. With the limit at 0 a pass still takes
// one, so the queue keeps moving.
TEST(DrainActivity, TakesAtMostViewLimitBEventsAPass) {
  WorkspaceActivity a = entry_with_events({1, 2, 3, 4, 5});
  a.view_limit_b = 2;
  EXPECT_EQ(drain_activity(a, 10).drained, 2u);
  EXPECT_EQ(a.event_queue.size(), 3u);
  a.view_limit_b = 0;  // used as at least 1
  EXPECT_EQ(drain_activity(a, 10).drained, 1u);
}

TEST(DrainActivity, ARefreshedTwinCountsAsCoalescedAndPairsCarryPartners) {
  WorkspaceActivity a = entry_with_events({100});
  BrainActivityEvent pair_event;
  pair_event.workspace = a.workspace_key;
  pair_event.feed_generation = 1;
  pair_event.event_kind = ActivityKind::Recall;
  // The event has a pair and no single items, which is enough for it not to be refused as empty.
  // The drain turns the pair into one live item, p, with q as its partner.
  pair_event.touched_pairs.push_back({ActivityItem{"p", a.workspace_key}, ActivityItem{"q", a.workspace_key}});
  ASSERT_EQ(push_activity_event(a, pair_event, 150), PushOutcome::Pushed);
  drain_activity(a, 200);
  ASSERT_EQ(a.live_items.size(), 2u);
  ASSERT_TRUE(a.live_items[1].partner.has_value());
  EXPECT_EQ(a.live_items[1].partner->memory_id, "q");

  // The same memory again later: its twin is refreshed in place.
  BrainActivityEvent again;
  // Same session, memory and kind as the first event. That one left the queue at 200, so this one
  // is queued as new and meets its twin only among the live items.
  again.workspace = a.workspace_key;
  again.feed_generation = 1;
  again.source_session = "s0";
  again.touched.push_back(ActivityItem{"m0", a.workspace_key});
  ASSERT_EQ(push_activity_event(a, again, 900), PushOutcome::Pushed);
  // Read after the push, so the difference checked below comes from the drain alone.
  const std::uint64_t coalesced = a.counters.coalesced;
  drain_activity(a, 1000);
  EXPECT_EQ(a.live_items.size(), 2u);
  EXPECT_EQ(a.live_items[0].item.memory_id, "m0");
  // The twin keeps its place at index 0 and its time starts again: its deadline moves from 2200 to
  // 3000.
  EXPECT_EQ(a.live_items[0].start_ms, 1000u);
  EXPECT_EQ(a.counters.coalesced, coalesced + 1);
  EXPECT_EQ(a.live_refreshed, 1u);

  // Passed items go.
  drain_activity(a, 1000 + 2001);
  EXPECT_TRUE(a.live_items.empty());
}

// The ids are distinct and the deadline of 5000 is far off, so only the limit can remove items. Of
// 130, the oldest two, x0 and x1, go to leave 128, and each raises queue_full, the counter that
// refused events also use.
TEST(DrainActivity, KeepsTheNewestViewLimitAItems) {
  WorkspaceActivity a = entry_with_events({});
  for (int i = 0; i < 130; ++i) {
    push_live_item(a, LiveActivityItem{ActivityItem{"x" + std::to_string(i), a.workspace_key}, std::nullopt,
                                       ActivityKind::MemoryWrite, 0, 5000});
  }
  drain_activity(a, 10);
  ASSERT_EQ(a.live_items.size(), 128u);
  EXPECT_EQ(a.live_items.front().item.memory_id, "x2");
  EXPECT_EQ(a.counters.queue_full, 2u);
}

TEST(DrainActivity, FeedDrainFindsOnlyExistingEntries) {
  ManualClock clock;
  BrainActivityFeed feed(&clock);
  // A drain of an unknown key reports not found and creates nothing.
  EXPECT_FALSE(drain_brain_activity(feed, drain_key(), 5).found);
  EXPECT_FALSE(feed.snapshot(kDrainWorkspace).has_value());
  feed.record_memory_write_activity(kDrainWorkspace, kOriginProject, "m1", "s", std::nullopt);
  // The time comes from the clock that stamped the event, which has not moved, so the event is
  // fresh.
  const DrainReport report = drain_brain_activity(feed, drain_key(), feed.monotonic_now_ms());
  EXPECT_TRUE(report.found);
  EXPECT_EQ(report.pass.drained, 1u);
  ASSERT_EQ(report.live.size(), 1u);
  EXPECT_EQ(report.live[0].item.memory_id, "m1");
}

}  // namespace
}  // namespace vessarin::agent::vessarin
