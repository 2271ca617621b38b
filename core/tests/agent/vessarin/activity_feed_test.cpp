// The brain activity feed: queueing, coalescing, the bounds and their
// counters, refusals, live items, and many producers at once.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "agent/vessarin/activity_feed.hpp"
#include "util/time.hpp"

namespace vessarin::agent::vessarin {
namespace {

const stdfs::path kFeedWorkspace = "/work/project";

// Names are the prefix plus an index from 0, so feed_nodes(1, "m5_") gives the single node m5_0.
std::vector<ActivityNode> feed_nodes(int count, const std::string& prefix = "m") {
  std::vector<ActivityNode> out;
  for (int i = 0; i < count; ++i) out.push_back({prefix + std::to_string(i), kOriginProject});
  return out;
}

// The test allows either no entry or an untouched one. The empty counter must stay 0 here, unlike
// a record_event call with no nodes, which raises it.
TEST(ActivityFeed, ABlankMemoryIdRecordsNothingAndCountsNothing) {
  ManualClock clock;
  BrainActivityFeed feed(&clock);
  feed.record_memory_write_activity(kFeedWorkspace, kOriginProject, "   ", "s", std::nullopt);
  auto snap = feed.snapshot(kFeedWorkspace);
  if (snap) {
    EXPECT_TRUE(snap->event_queue.empty());
    EXPECT_EQ(snap->counters.empty, 0U);
  }
}

TEST(ActivityFeed, TwoIdenticalWritesLeaveOneEventWithTheSecondsTimes) {
  ManualClock clock(1'000'000);
  BrainActivityFeed feed(&clock);
  // The spaces are trimmed before events are compared; otherwise this write and the next would be
  // two different memories.
  feed.record_memory_write_activity(kFeedWorkspace, kOriginProject, " mem_1 ", "s", std::nullopt);
  clock.advance_ms(500);
  feed.record_memory_write_activity(kFeedWorkspace, kOriginProject, "mem_1", "s", std::nullopt);
  auto snap = feed.snapshot(kFeedWorkspace);
  ASSERT_TRUE(snap);
  ASSERT_EQ(snap->event_queue.size(), 1U);
  const BrainActivityEvent& e = snap->event_queue[0];
  EXPECT_EQ(e.touched[0].memory_id, "mem_1");
  // Wall time and monotonic time are separate: the wall clock began at 1'000'000 and the monotonic
  // one at 0, so after 500 ms they read 1'000'500 and 500.
  EXPECT_EQ(e.created_unix_ms, 1'000'500U);
  EXPECT_EQ(e.queued_ms, 500U);
  // The merged event takes the second write's global number but keeps its first number within the
  // workspace. The second write still uses up a workspace number, so the next one is 3, not 2.
  EXPECT_EQ(e.global_seq, 2U);
  EXPECT_EQ(e.workspace_seq, 1U);
  EXPECT_EQ(snap->counters.coalesced, 1U);
  EXPECT_EQ(snap->next_seq, 3U);
  // Another session or kind is a new event.
  feed.record_memory_write_activity(kFeedWorkspace, kOriginProject, "mem_1", "other", std::nullopt);
  EXPECT_EQ(feed.snapshot(kFeedWorkspace)->event_queue.size(), 2U);
}

// A full queue refuses the newcomer and does not push out the oldest: after 256 events the front
// is still m0_0 and the back m255_0, with "late" seen only in the counter.
TEST(ActivityFeed, The257thDistinctEventIsRefusedAndCounted) {
  BrainActivityFeed feed;
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(feed.record_event(kFeedWorkspace, ActivityKind::Recall, feed_nodes(1, "m" + std::to_string(i) + "_"), {},
                                "s", std::nullopt),
              PushOutcome::Pushed);
  }
  EXPECT_EQ(feed.record_event(kFeedWorkspace, ActivityKind::Recall, feed_nodes(1, "late"), {}, "s", std::nullopt),
            PushOutcome::QueueFull);
  auto snap = feed.snapshot(kFeedWorkspace);
  ASSERT_EQ(snap->event_queue.size(), 256U);
  EXPECT_EQ(snap->event_queue.front().touched[0].memory_id, "m0_0");
  EXPECT_EQ(snap->event_queue.back().touched[0].memory_id, "m255_0");
  EXPECT_EQ(snap->counters.queue_full, 1U);
}

// Single items and pairs are each cut to 32, and one counter adds up both cuts: 40 - 32 = 8 items
// and 33 - 32 = 1 pair make 9. A cut event still counts as pushed.
TEST(ActivityFeed, FortyItemsKeepTheFirstThirtyTwoAndCountTheCut) {
  BrainActivityFeed feed;
  std::vector<std::pair<ActivityNode, ActivityNode>> pairs;
  for (int i = 0; i < 33; ++i) pairs.push_back({{"a" + std::to_string(i), 0}, {"b", 0}});
  EXPECT_EQ(feed.record_event(kFeedWorkspace, ActivityKind::PromptPlacement, feed_nodes(40), pairs, "s", std::nullopt),
            PushOutcome::Pushed);
  auto snap = feed.snapshot(kFeedWorkspace);
  const BrainActivityEvent& e = snap->event_queue[0];
  ASSERT_EQ(e.touched.size(), 32U);
  EXPECT_EQ(e.touched.back().memory_id, "m31");
  EXPECT_EQ(e.touched_pairs.size(), 32U);
  EXPECT_EQ(snap->counters.items_cut, 9U);
}

TEST(ActivityFeed, RefusalsRaiseTheirCounters) {
  BrainActivityFeed feed;
  EXPECT_EQ(feed.record_event(kFeedWorkspace, ActivityKind::Recall, {}, {}, "s", std::nullopt), PushOutcome::Empty);
  // These events are pushed straight into the entry, because record_event has no parameter for a
  // generation or a workspace key that does not match.
  feed.with_workspace(kFeedWorkspace, [](WorkspaceActivity& a) {
    BrainActivityEvent stale;
    stale.workspace = a.workspace_key;
    // The generation must match exactly; one ahead of the entry is refused just as stale.
    stale.feed_generation = a.feed_generation + 1;
    stale.touched.push_back({"m", a.workspace_key, 0, 0});
    EXPECT_EQ(push_activity_event(a, stale, 0), PushOutcome::StaleGeneration);
    BrainActivityEvent other = stale;
    // The generation is put right again, so the workspace is the only thing left to refuse.
    other.feed_generation = a.feed_generation;
    other.workspace = std::make_shared<const std::string>("/elsewhere");
    EXPECT_EQ(push_activity_event(a, other, 0), PushOutcome::WorkspaceMismatch);
    BrainActivityEvent foreign_item = stale;
    foreign_item.feed_generation = a.feed_generation;
    // The event itself belongs to this workspace, but a single foreign item is enough to refuse
    // all of it. With the event above, that makes two mismatches.
    foreign_item.touched[0].workspace = std::make_shared<const std::string>("/elsewhere");
    EXPECT_EQ(push_activity_event(a, foreign_item, 0), PushOutcome::WorkspaceMismatch);
  });
  auto snap = feed.snapshot(kFeedWorkspace);
  EXPECT_EQ(snap->counters.empty, 1U);
  EXPECT_EQ(snap->counters.stale_generation, 1U);
  EXPECT_EQ(snap->counters.workspace_mismatch, 2U);
  EXPECT_TRUE(snap->event_queue.empty());
}

TEST(ActivityFeed, AWorkspaceKeyWithInvalidUtf8IsItsLossyText) {
  const stdfs::path odd = std::string("/work/caf\xff/x");
  // Only the bad byte is replaced, by three bytes; the text on both sides of it stays.
  EXPECT_EQ(activity_workspace_key(odd), "/work/caf\xEF\xBF\xBD/x");
  BrainActivityFeed feed;
  feed.record_memory_write_activity(odd, kOriginProject, "m", "s", std::nullopt);
  ASSERT_TRUE(feed.snapshot(odd));
  EXPECT_EQ(feed.snapshot(odd)->event_queue.size(), 1U);
}

// A twin has the same item, partner and kind. The third push matches the first and moves its times
// from 1 and 10 to 5 and 50. The second differs in item and partner and the fourth in kind, so
// three items remain.
TEST(ActivityFeed, ALiveItemsTwinIsRefreshedInPlace) {
  WorkspaceActivity a;
  a.workspace_key = std::make_shared<const std::string>("/w");
  auto item = [&](const std::string& id) { return ActivityItem{id, a.workspace_key, 0, 0}; };
  push_live_item(a, {item("m1"), std::nullopt, ActivityKind::Recall, 1, 10});
  push_live_item(a, {item("m2"), item("m1"), ActivityKind::Recall, 2, 20});
  push_live_item(a, {item("m1"), std::nullopt, ActivityKind::Recall, 5, 50});
  push_live_item(a, {item("m1"), std::nullopt, ActivityKind::MemoryWrite, 6, 60});
  ASSERT_EQ(a.live_items.size(), 3U);
  EXPECT_EQ(a.live_items[0].start_ms, 5U);
  EXPECT_EQ(a.live_items[0].expiry_ms, 50U);
  EXPECT_EQ(a.live_refreshed, 1U);
}

// Sixteen threads with sixteen events each make 256, exactly the bound, so one lost or doubled
// event would change the size.
TEST(ActivityFeed, SixteenProducersAtOnceLoseNothingBelowTheBound) {
  BrainActivityFeed feed;
  std::vector<std::thread> threads;
  for (int t = 0; t < 16; ++t) {
    // The feed is shared by reference, but t is copied, since the loop changes it while earlier
    // threads may still be running.
    threads.emplace_back([&feed, t] {
      for (int i = 0; i < 16; ++i) {
        feed.record_event(kFeedWorkspace, ActivityKind::Recall,
                          {{"t" + std::to_string(t) + "_" + std::to_string(i), kOriginProject}}, {},
                          "s" + std::to_string(t), std::nullopt);
      }
    });
  }
  // All producers must finish before the snapshot, or it could miss late events.
  for (auto& th : threads) th.join();
  auto snap = feed.snapshot(kFeedWorkspace);
  ASSERT_EQ(snap->event_queue.size(), 256U);
  // Numbers start at 1, so 257 means that each of the 256 events took one.
  EXPECT_EQ(snap->next_seq, 257U);
  // A set drops repeats, so 256 entries in each prove that no two threads were given the same
  // number.
  std::set<std::uint64_t> global;
  std::set<std::uint64_t> local;
  for (const auto& e : snap->event_queue) {
    global.insert(e.global_seq);
    local.insert(e.workspace_seq);
  }
  EXPECT_EQ(global.size(), 256U);
  EXPECT_EQ(local.size(), 256U);
  // One more from anyone is refused.
  EXPECT_EQ(feed.record_event(kFeedWorkspace, ActivityKind::Recall, {{"x", 0}}, {}, "z", std::nullopt),
            PushOutcome::QueueFull);
}

}  // namespace
}  // namespace vessarin::agent::vessarin
