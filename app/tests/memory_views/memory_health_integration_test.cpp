// "Refresh health" over a real brain folder, with the program's services and
// its blocking pool: the counts come back as the tab's line and the dead edge
// is gone from the file; a run holding the brain lock makes the job wait, not
// the frame.
#include <gtest/gtest.h>

#include <algorithm>

#include "brain/base/edge_store.hpp"
#include "brain/base/write_lock.hpp"
#include "memory/store.hpp"
#include "memory_views/memory_tab.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"
#include "util/time.hpp"

namespace vessarin::memory_views {
namespace {

constexpr std::int64_t kDayMs = 86'400'000;

class MemoryHealthIntegration : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string now = timefmt::rfc3339_ms(system_clock().now_ms());
    std::vector<memory::MemoryRecord> records;
    for (const char* id : {"mem_twin_a", "mem_twin_b"}) {
      memory::MemoryRecord r;
      r.id = id;
      r.kind = memory::MemoryKind::Fact;
      r.text = "The release script lives in tools/release.sh and tags the build.";
      r.summary = r.text;
      r.created_at = now;
      r.updated_at = now;
      records.push_back(std::move(r));
    }
    ASSERT_TRUE(memory::save_memory_store(ws_, records, system_clock()));
    // One explicit edge reinforced today, one left alone for 40 days (1 × 0.995^960 < 0.02).
    const std::vector<brain::Edge> edges = {
        {"mem_twin_a", "mem_twin_b", brain::EdgeRelation::Uses, 1.0F, now},
        {"mem_gone_x", "mem_gone_y", brain::EdgeRelation::Uses, 1.0F,
         timefmt::rfc3339_ms(system_clock().now_ms() - 40 * kDayMs)}};
    auto lock = brain::BrainWriteLock::acquire(ws_);
    ASSERT_TRUE(lock);
    ASSERT_TRUE(brain::save_edges(ws_, edges, system_clock(), NoticeSink::standard_error()));
  }
  bool has_edge(std::string_view from) const {
    const std::vector<brain::Edge> edges = brain::load_edges(ws_);
    return std::any_of(edges.begin(), edges.end(), [&](const brain::Edge& e) { return e.from == from; });
  }
  // Polls like the frame until the tab shows a line.
  bool wait_for_line(MemoryTab& tab) {
    return vessarin::testing::wait_until([&] {
      tab.poll(ws_);
      return tab.health_line().has_value();
    });
  }

  vessarin::testing::TempDir dir_;
  stdfs::path ws_ = dir_.path();
  MemoryViewServices services_ = default_memory_view_services({}, NoticeSink::standard_error(), {});
};

TEST_F(MemoryHealthIntegration, TheCountsComeBackAndTheDeadEdgeIsGone) {
  ASSERT_TRUE(has_edge("mem_gone_x"));
  MemoryTab tab(services_);
  tab.start_health_refresh(ws_);
  ASSERT_TRUE(wait_for_line(tab));
  EXPECT_FALSE(tab.health_running());
  const std::string line = *tab.health_line();
  EXPECT_TRUE(line.starts_with("1 dup pairs \u00b7 ")) << line;
  EXPECT_TRUE(line.ends_with(" \u00b7 1 edges evaporated")) << line;
  EXPECT_FALSE(has_edge("mem_gone_x"));
  EXPECT_TRUE(has_edge("mem_twin_a"));
}

TEST_F(MemoryHealthIntegration, ARunHoldingTheBrainLockMakesTheJobWaitNotTheFrame) {
  MemoryTab tab(services_);
  {
    auto held = brain::BrainWriteLock::acquire(ws_);
    ASSERT_TRUE(held);
    tab.start_health_refresh(ws_);
    tab.poll(ws_);  // returns at once
    EXPECT_TRUE(tab.health_running());
    EXPECT_FALSE(tab.health_line());
    EXPECT_TRUE(has_edge("mem_gone_x"));  // nothing written under the held lock
  }
  ASSERT_TRUE(wait_for_line(tab));
  EXPECT_TRUE(tab.health_line()->ends_with("1 edges evaporated")) << *tab.health_line();
  EXPECT_FALSE(has_edge("mem_gone_x"));
}

}  // namespace
}  // namespace vessarin::memory_views
