// The brain map's state without a window: graph jobs on brain file changes
// (at most two out, older answers dropped), a memory remembered in the shown
// workspace becoming a node, picking, "Show in graph", and the live activity
// drained and expired.
#include "memory_views/brain_view.hpp"

#include <gtest/gtest.h>

#include <deque>

#include "agent/vessarin/activity_feed.hpp"
#include "memory/ops.hpp"
#include "support/fake_memory_view_backend.hpp"
#include "support/temp_dir.hpp"
#include "util/fs.hpp"
#include "util/time.hpp"

namespace vessarin::memory_views {
namespace {

namespace view3d = brain::view3d;

struct QueuedGraphs {
  std::deque<std::function<void()>> jobs;
  int loads = 0;

  MemoryViewServices services(agent::vessarin::BrainActivityFeed* feed = nullptr) {
    MemoryViewServices s;
    auto s_reads = std::make_shared<app::testing::FakeMemoryViewBackend>(s.backend);
    s.backend = s_reads;
    s_reads->on_load_brain_graph = [this](const stdfs::path&) {
      auto g = std::make_shared<view3d::BrainGraph>();
      const int n = ++loads;
      for (int i = 0; i < n; ++i) g->nodes.push_back({"m" + std::to_string(i), "", 0.5f, view3d::GraphNodeKind::Memory});
      return std::shared_ptr<const view3d::BrainGraph>(g);
    };
    s.post = [this](std::function<void()> job) { jobs.push_back(std::move(job)); };
    s.activity = feed;
    return s;
  }
};

void touch_memories(const stdfs::path& ws, const std::string& text) {
  ASSERT_TRUE(fs::write_file_atomic(memory::memory_store_path(ws), text).ok());
}

TEST(BrainView, AtMostTwoGraphJobsAndAnOlderAnswerIsDropped) {
  testing::TempDir dir;
  const stdfs::path ws = dir.path();
  QueuedGraphs q;
  BrainView view(q.services());
  view.refresh(ws, 0);
  ASSERT_EQ(q.jobs.size(), 1u);
  view.refresh(ws, 0.1);  // nothing moved, and inside the half second
  EXPECT_EQ(view.jobs_started(), 1u);
  touch_memories(ws, "[]");
  view.refresh(ws, 1.0);
  ASSERT_EQ(q.jobs.size(), 2u);
  touch_memories(ws, "[ ]");
  view.refresh(ws, 2.0);
  EXPECT_EQ(view.jobs_started(), 2u) << "two jobs out: no third";

  // The newer job answers first; the older one's answer is dropped.
  q.jobs.back()();
  q.jobs.front()();
  q.jobs.clear();
  view.refresh(ws, 2.1);
  ASSERT_TRUE(view.graph());
  EXPECT_EQ(view.graphs_taken(), 1u);
  const std::size_t shown = view.graph()->nodes.size();
  // The half second is over: a third job, which finds the stamps the newer
  // job read (after both changes) and builds nothing.
  EXPECT_EQ(view.jobs_started(), 3u);
  ASSERT_EQ(q.jobs.size(), 1u);
  q.jobs.front()();
  q.jobs.clear();
  view.refresh(ws, 2.2);
  EXPECT_EQ(view.graph()->nodes.size(), shown);
  EXPECT_EQ(view.graphs_taken(), 1u);
  EXPECT_EQ(q.loads, 2);
  // A file changed since: the next job builds the graph again.
  touch_memories(ws, "[   ]");
  view.refresh(ws, 3.0);
  ASSERT_EQ(q.jobs.size(), 1u);
  q.jobs.front()();
  view.refresh(ws, 3.1);
  EXPECT_GT(view.graph()->nodes.size(), shown);
  EXPECT_EQ(view.graphs_taken(), 2u);

  // Another workspace forgets the graph; an answer for the one left is dropped.
  testing::TempDir other;
  q.jobs.clear();
  touch_memories(ws, "[  ]");
  view.refresh(ws, 5.0);
  ASSERT_EQ(q.jobs.size(), 1u);
  view.refresh(other.path(), 5.1);
  EXPECT_FALSE(view.graph());
  q.jobs.front()();
  view.refresh(other.path(), 5.2);
  EXPECT_EQ(view.graphs_taken(), 2u) << "the left workspace's answer is not taken";
  EXPECT_EQ(q.jobs.size(), 2u) << "the workspace shown now asked at once";
}

TEST(BrainView, ARememberedMemoryBecomesANodeOnceTheRefreshIsDone) {
  testing::TempDir dir;
  const stdfs::path ws = dir.path();
  MemoryViewServices s = default_memory_view_services({}, NoticeSink::standard_error(), {});
  s.post = [](std::function<void()> job) { job(); };
  BrainView view(s);
  view.refresh(ws, 0);
  view.refresh(ws, 0.1);
  ASSERT_TRUE(view.graph());
  EXPECT_TRUE(view.update_model({}).nodes.empty());

  auto remembered = memory::remember_memory(ws, memory::MemoryKind::Fact, "The parser reads empty input", {});
  ASSERT_TRUE(remembered.ok()) << remembered.error().message;
  view.refresh(ws, 1.0);
  view.refresh(ws, 1.1);
  const view3d::BrainViewModel& m = view.update_model({});
  ASSERT_EQ(m.nodes.size(), 1u);
  EXPECT_EQ(m.nodes[0].id, remembered->id);
  EXPECT_EQ(view.node_kind(0), view3d::GraphNodeKind::Memory);
  EXPECT_EQ(view.stats().nodes, 1u);
  EXPECT_EQ(view.stats().mode, "3d");
  EXPECT_EQ(view.stats().layout, "placed");
}

TEST(BrainView, PicksTheNearestNodeAndShowInGraphCentresIt) {
  QueuedGraphs q;
  q.loads = 9;  // ten nodes
  BrainView view(q.services());
  testing::TempDir dir;
  view.refresh(dir.path(), 0);
  q.jobs.front()();
  view.refresh(dir.path(), 0.1);
  const view3d::BrainViewModel& m = view.update_model({});
  ASSERT_EQ(m.nodes.size(), 10u);
  const view3d::ScreenPoint at = view3d::project_to_screen(view.camera, {m.nodes[3].x, m.nodes[3].y, m.nodes[3].z}, 800, 600);
  ASSERT_TRUE(at.visible);
  EXPECT_EQ(view.pick(at.x + 3, at.y - 3, 800, 600), std::optional<std::size_t>(3));
  EXPECT_FALSE(view.pick(at.x + 30, at.y + 30, 800, 600, 1.0f).has_value());
  EXPECT_FALSE(view.pick(at.x, at.y, 1, 600).has_value()) << "a viewport one pixel wide shows nothing";

  view.show_node("m7");
  const view3d::BrainViewModel& pinned = view.update_model({});
  EXPECT_TRUE(pinned.nodes[7].highlighted);
  EXPECT_FLOAT_EQ(view.camera.target[0], pinned.nodes[7].x);
  EXPECT_FLOAT_EQ(view.camera.target[2], pinned.nodes[7].z);
  const auto centre = view.pick(400, 300, 800, 600);
  EXPECT_EQ(centre, std::optional<std::size_t>(7));

  view.fit_to(800.0f / 600.0f);
  const float before = view.camera.distance;
  view.zoom(1.0f);
  view.fit_to(800.0f / 600.0f);
  EXPECT_LT(view.camera.distance, before);
  EXPECT_GT(view.zoom_factor(), 1.6f);
  view.fit_to(0.5f);  // a narrow viewport stands further back
  EXPECT_GT(view.camera.distance, before);
  view.zoom(std::numeric_limits<float>::quiet_NaN());
  EXPECT_TRUE(std::isfinite(view.camera.distance));
  view.orbit(0, 1e6f);
  EXPECT_LE(view.camera.pitch, 1.46f);
}

TEST(BrainView, LiveActivityIsDrainedWhenDrawnAndExpiredOtherwise) {
  ManualClock clock;
  agent::vessarin::BrainActivityFeed feed(&clock);
  QueuedGraphs q;
  q.loads = 2;
  BrainView view(q.services(&feed));
  // A workspace key that is not UTF-8 is the feed's lossy text on both sides.
  testing::TempDir dir;
  const stdfs::path ws = dir.path() / std::string("brain-\xff");
  stdfs::create_directories(ws);
  view.refresh(ws, 0);
  q.jobs.front()();
  view.refresh(ws, 0.1);
  view.update_model({});

  feed.record_event(ws, agent::vessarin::ActivityKind::Recall, {{"m1", 0}}, {{{"m0", 0}, {"m2", 0}}}, "s", {});
  view.drain_live(ws);
  EXPECT_EQ(view.drained_last(), 1u);
  EXPECT_EQ(view.live_count(), 2u);
  const auto halos = view.live_halos();
  ASSERT_EQ(halos.size(), 3u);  // m1, and m0 with its partner m2
  EXPECT_FLOAT_EQ(halos[0].strength, 1.0f);

  clock.advance_ms(1000);
  view.drain_live(ws);
  EXPECT_NEAR(view.live_halos()[0].strength, 0.5f, 0.01f);

  // Hidden: nothing drained, the live items expire in the feed.
  feed.record_event(ws, agent::vessarin::ActivityKind::Recall, {{"m1", 0}}, {}, "t", {});
  clock.advance_ms(5000);
  view.expire_live(ws);
  EXPECT_EQ(view.live_count(), 0u);
  EXPECT_EQ(view.drained_last(), 0u);
  EXPECT_EQ(view.activity_stats().expired, 1u);
  const auto snap = feed.snapshot(ws);
  ASSERT_TRUE(snap);
  EXPECT_TRUE(snap->live_items.empty());
  EXPECT_TRUE(snap->event_queue.empty());

  // A workspace without activity creates no entry either way.
  testing::TempDir quiet;
  view.expire_live(quiet.path());
  view.drain_live(quiet.path());
  EXPECT_FALSE(feed.snapshot(quiet.path()).has_value());
}

TEST(BrainViewRows, TheGraphAndActivityRowsPrintTheirFiguresWithUnbuiltOnesAsNa) {
  view3d::GraphViewStats g;
  g.nodes = 12;
  g.edges = 30;
  g.painted_nodes = 10;
  g.painted_edges = 20;
  g.culled_nodes = 2;
  g.culled_edges = 10;
  g.filter_hits = 7;
  g.filter_rebuilds = 3;
  g.settled = false;
  g.zoom = 1.5f;
  EXPECT_EQ(graph_retained_row(g),
            "graph nodes/edge-budget 12/30 paint n/e 10/20 cull n/e 2/10 mode=3d layout=placed settled=no zoom 1.50 "
            "filter hit/rebuild 7/3 memory-all=n/a");
  agent::vessarin::BrainActivityStats a;
  a.dropped = 4;
  a.coalesced = 5;
  a.expired = 6;
  EXPECT_EQ(activity_retained_row(3, 9, a),
            "memory activity live/drain 3/9 travelers n/a drops 4 coalesced 5 expired-queued 6");
}

}  // namespace
}  // namespace vessarin::memory_views
