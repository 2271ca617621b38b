// The inferred-edge pass over a brain folder: it rewrites edges.json from the
// memory store under the brain write lock, keeps the explicit edges (even
// those of a file it cannot parse, which it moves aside), and the memory
// operations leave the graph current when they return, also against a
// second process reinforcing recall edges.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "agent/vessarin/recall_signals.hpp"
#include "brain/base/edge_store.hpp"
#include "brain/base/layout.hpp"
#include "brain/base/write_lock.hpp"
#include "brain/consolidate/inferred_edges.hpp"
#include "brain/consolidate/memory_graph.hpp"
#include "memory/edits.hpp"
#include "memory/ops.hpp"
#include "memory/store.hpp"
#include "support/files.hpp"
#include "support/foreign_lock.hpp"
#include "support/sanitizers.hpp"
#include "support/temp_dir.hpp"
#include "util/time.hpp"

namespace vessarin::brain::consolidate {
namespace inferred_edges_integration_test {

namespace stdfs = std::filesystem;
using memory::MemoryKind;
using memory::MemoryRecord;
using testing::read_text;
using testing::write_text;

MemoryRecord mem(std::string id, std::string text, std::vector<std::string> files = {}) {
  MemoryRecord r;
  r.id = std::move(id);
  r.text = std::move(text);
  r.summary = r.text;
  r.related_files = std::move(files);
  r.created_at = "2026-01-01T00:00:00.000Z";
  r.updated_at = r.created_at;
  return r;
}

// Neither edge can come from the pass itself: one starts at an id that is not in the memory store,
// the other joins two memories with no entity in common. Finding them afterwards therefore means
// they were kept.
const std::vector<Edge> kExplicit = {Edge{"skl_a", "mem_1", EdgeRelation::Uses, 2.0F, "2026-01-01T00:00:00Z"},
                                     Edge{"mem_1", "mem_3", EdgeRelation::RelatedTo, 0.4F, "2026-01-01T00:00:00Z"}};

// The sink holds a pointer to this object and appends to its notices, so a Brain has to stay where
// it was built; a copy would still report to the first one.
struct Brain {
  testing::TempDir dir{"vessarin-inferred", testing::TempDir::memory_base()};
  ManualClock clock{1'800'000'000'000};
  std::vector<std::string> notices;
  NoticeSink sink{[this](const std::string& text) { notices.push_back(text); }};

  const stdfs::path& root() const { return dir.path(); }
  // ASSERT_TRUE returns from the function it stands in, which here is this helper and not the
  // calling test.
  void store(const std::vector<MemoryRecord>& records) { ASSERT_TRUE(memory::save_memory_store(root(), records, clock)); }
  std::vector<Edge> edges() const { return load_edges(root(), clock); }
};

// mem_1 names the cache file as a related file and mem_2 in its text, so the pair links only if
// both sources give the same entity. mem_3 names no entity.
std::vector<MemoryRecord> fixture() {
  return {mem("mem_1", "The RecallIndexCache keys on the fingerprint.", {"src/recall/cache.rs"}),
          mem("mem_2", "Retries stop at MAX_RETRIES in src/recall/cache.rs today."),
          mem("mem_3", "Unrelated note about the theme colours."),
          mem("mem_4", "MAX_RETRIES is read once; RecallIndexCache too.")};
}

TEST(RebuildInferredEdges, KeepsTheExplicitEdgesFirstAndASecondPassChangesOnlyTheTime) {
  Brain b;
  b.store(fixture());
  ASSERT_TRUE(save_edges(b.root(), kExplicit, b.clock, b.sink));
  auto written = rebuild_inferred_edges(b.root(), b.clock, b.sink);
  ASSERT_TRUE(written) << written.error().message;
  const std::vector<Edge> first = b.edges();
  // The returned count covers the inferred edges alone, so the two explicit ones are added. The
  // check also guards the begin() + 2 below.
  ASSERT_EQ(first.size(), kExplicit.size() + *written);
  EXPECT_EQ(std::vector<Edge>(first.begin(), first.begin() + 2), kExplicit);
  const std::string at = timefmt::rfc3339_ms(b.clock.now_ms());
  // mem_1 and mem_2 share the file, mem_1 and mem_4 the cache type, mem_2
  // and mem_4 the constant, in the order the entities were first seen.
  std::vector<std::pair<std::string, std::string>> shared;
  for (std::size_t i = 2; i < first.size(); ++i) {
    EXPECT_EQ(first[i].reinforced_at, at);
    if (first[i].relation == EdgeRelation::SharesEntity) shared.emplace_back(first[i].from, first[i].to);
  }
  EXPECT_EQ(shared, (std::vector<std::pair<std::string, std::string>>{
                        {"mem_1", "mem_2"}, {"mem_1", "mem_4"}, {"mem_2", "mem_4"}}));

  // One hour on, so a pass that left the old times in place would be noticed.
  b.clock.advance_ms(3'600'000);
  auto again = rebuild_inferred_edges(b.root(), b.clock, b.sink);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *written);
  std::vector<Edge> second = b.edges();
  ASSERT_EQ(second.size(), first.size());
  for (std::size_t i = 0; i < second.size(); ++i) {
    if (i >= 2) {
      EXPECT_EQ(second[i].reinforced_at, timefmt::rfc3339_ms(b.clock.now_ms()));
      // Once the new time has been checked, the old one is put in its place, so that the
      // comparison of whole edges covers the remaining fields.
      second[i].reinforced_at = first[i].reinforced_at;
    }
    EXPECT_EQ(second[i], first[i]) << i;
  }
  EXPECT_TRUE(b.notices.empty());
}

TEST(RebuildInferredEdges, AnUnparsableEdgeFileIsMovedAsideWithItsExplicitEdges) {
  Brain b;
  b.store(fixture());
  // Well-formed JSON, but the loader refuses the file as a whole, so even its "uses" edge is not
  // carried over.
  const std::string damaged = R"({"schemaVersion":1,"edges":[)"
                              R"({"from":"skl_a","to":"mem_1","relation":"uses","weight":2.0,"reinforcedAt":"x"},)"
                              R"({"from":"mem_1","to":"mem_2","relation":"blocks","weight":1.0,"reinforcedAt":"x"}]})";
  write_text(edges_path(b.root()), damaged);
  auto written = rebuild_inferred_edges(b.root(), b.clock, b.sink);
  ASSERT_TRUE(written) << written.error().message;
  // The new file holds as many edges as the pass inferred, so neither of the two damaged ones got
  // in.
  EXPECT_EQ(b.edges().size(), *written);
  ASSERT_EQ(b.notices.size(), 1u);
  std::vector<stdfs::path> aside;
  // The name has a varying end after "corrupt-", so the folder is searched by prefix.
  for (const auto& entry : stdfs::directory_iterator(brain_dir(b.root()))) {
    if (entry.path().filename().string().starts_with("edges.json.corrupt-")) aside.push_back(entry.path());
  }
  ASSERT_EQ(aside.size(), 1u);
  // The copy is the same byte for byte, which leaves the explicit edges there to be recovered by
  // hand.
  EXPECT_EQ(read_text(aside[0]), damaged);
}

TEST(RebuildInferredEdges, AnotherWritersLockLeavesTheFileAsItWas) {
  Brain b;
  b.store(fixture());
  ASSERT_TRUE(save_edges(b.root(), kExplicit, b.clock, b.sink));
  const std::string before = read_text(edges_path(b.root()));
  testing::LockHolder holder(b.root());
  // The pass may start only when the other side really holds the lock; otherwise it would succeed
  // and the test would show nothing.
  ASSERT_TRUE(holder.ready());
  auto written = rebuild_inferred_edges(b.root(), b.clock, b.sink);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message, kWriteLockTimeout);
  // The quiet form turns the same timeout into a count of 0 instead of an error.
  EXPECT_EQ(consolidate_memories_quietly(b.root(), b.clock, b.sink), 0u);
  EXPECT_EQ(read_text(edges_path(b.root())), before);
  holder.release();
  // The same call now writes edges, which shows that the lock was what stopped it.
  EXPECT_GT(consolidate_memories_quietly(b.root(), b.clock, b.sink), 0u);
}

TEST(RebuildInferredEdges, AnUnreadableStoreLeavesOnlyTheExplicitEdges) {
  Brain b;
  b.store(fixture());
  ASSERT_TRUE(save_edges(b.root(), kExplicit, b.clock, b.sink));
  // Puts inferred edges into the file first, so that the next pass has something to remove.
  ASSERT_GT(consolidate_memories_quietly(b.root(), b.clock, b.sink), 0u);
  write_text(memory::memory_store_path(b.root()), "{ not a store");
  auto written = rebuild_inferred_edges(b.root(), b.clock, b.sink);
  ASSERT_TRUE(written);
  // A store that cannot be read counts as one without memories: the pass succeeds with 0 and the
  // earlier inferred edges go.
  EXPECT_EQ(*written, 0u);
  EXPECT_EQ(b.edges(), kExplicit);
}

TEST(MemoryGraphService, EveryMemoryChangeLeavesTheInferredEdgesCurrent) {
  Brain b;
  MaintenanceServices services;
  services.graph = std::make_shared<FileMemoryGraph>(b.clock, b.sink);
  // The environment holds plain pointers, so the clock and the services have to outlive the
  // operations that use it.
  memory::MemoryOpsEnv env;
  env.clock = &b.clock;
  env.maintenance = &services;
  auto one = memory::remember_memory(b.root(), MemoryKind::Fact, "The parser lives in src/parse/grammar.rs.", {}, env);
  auto two = memory::remember_memory(b.root(), MemoryKind::Lesson, "Regenerate src/parse/grammar.rs after edits.", {}, env);
  ASSERT_TRUE(one && two);
  // Reads the file anew at each call, so it shows what the last operation left on disk.
  const auto shares = [&] {
    std::vector<Edge> out;
    for (const Edge& e : b.edges()) {
      if (e.relation == EdgeRelation::SharesEntity) out.push_back(e);
    }
    return out;
  };
  ASSERT_EQ(shares().size(), 1u);
  // The ids are made by the store and their order is not known beforehand; the edge starts at the
  // smaller one.
  EXPECT_EQ(std::min(one->id, two->id), shares()[0].from);

  auto archived = memory::archive_memory(b.root(), two->id, env);
  ASSERT_TRUE(archived && *archived);
  EXPECT_TRUE(shares().empty());
  auto restored = memory::restore_memory(b.root(), two->id, env);
  ASSERT_TRUE(restored);
  EXPECT_EQ(shares().size(), 1u);
}

// One process remembers, the other reinforces recall edges through the
// recall recorder, each 200 times: every explicit edge is still there.
TEST(MemoryGraphService, TwoProcessesRememberingAndReinforcingLoseNoExplicitEdge) {
  testing::TempDir ws("vessarin-graph", testing::TempDir::memory_base());
  constexpr int kCycles = testing::kAddressSanitizer ? 60 : 200;
  {
    // The files are written before the fork, so both processes start from the same state.
    const SystemClock clock;
    ASSERT_TRUE(memory::save_memory_store(ws.path(), fixture(), clock));
    ASSERT_TRUE(save_edges(ws.path(), kExplicit, clock, NoticeSink([](const std::string&) {})));
  }
  pid_t children[2];
  for (int p = 0; p < 2; ++p) {
    children[p] = ::fork();
    ASSERT_GE(children[p], 0);
    // The parent goes on to the next fork. A child runs the rest of the body and leaves through
    // _exit, which skips destructors, so it does not tear down its copy of the parent's objects,
    // such as the temporary folder.
    if (children[p] != 0) continue;
    const SystemClock clock;
    MaintenanceServices services;
    services.graph = std::make_shared<FileMemoryGraph>(clock, NoticeSink([](const std::string&) {}));
    memory::MemoryOpsEnv env;
    env.clock = &clock;
    env.maintenance = &services;
    agent::vessarin::RecallSignalServices signals;
    signals.clock = &clock;
    signals.maintenance = &services;
    for (int i = 0; i < kCycles; ++i) {
      if (p == 0) {
        bool done = false;
        // The other process may hold the lock, so WouldBlock is tried again, up to 1000 times.
        // Exit code 5 means another error and 4 that the attempts ran out.
        for (int attempt = 0; attempt < 1000 && !done; ++attempt) {
          // Texts unlike each other keep the graph, and so each pass, small.
          const std::string text = "w" + std::to_string(i) + "x" + std::to_string(i * 7919 % 10007);
          auto stored = memory::remember_memory(ws.path(), MemoryKind::Fact, text, {}, env);
          if (!stored && stored.error().kind != ErrorKind::WouldBlock) ::_exit(5);
          done = stored.ok();
        }
        if (!done) ::_exit(4);
      } else {
        agent::vessarin::reinforce_recall_edges(signals, ws.path(), {"mem_1", "mem_2"}, {});
      }
    }
    ::_exit(0);
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  // Read only after both children have ended, so no write can still be under way.
  const std::vector<Edge> edges = load_edges(ws.path());
  for (const Edge& e : kExplicit) {
    // Compares whole edges, so a changed weight or time counts as a loss too.
    EXPECT_NE(std::find(edges.begin(), edges.end(), e), edges.end()) << e.from << " " << e.to;
  }
  // The relation must be part of the search, because the same two memories are also joined by an
  // inferred edge for the file they share.
  const auto recall = std::find_if(edges.begin(), edges.end(), [](const Edge& e) {
    return e.from == "mem_1" && e.to == "mem_2" && e.relation == EdgeRelation::RelatedTo;
  });
  ASSERT_NE(recall, edges.end());
  EXPECT_GT(recall->weight, 0.0F);
  EXPECT_LE(recall->weight, kMaxEdgeWeight);
  auto records = memory::load_memory_store(ws.path());
  ASSERT_TRUE(records);
  // No memory may be lost either: 4 + 200 = 204, or 64 with the shorter run.
  EXPECT_EQ(records->size(), fixture().size() + kCycles);
  // The last change left the inferred edges of every memory current.
  auto current = derive_inferred_edges(*records, edges, "now");
  EXPECT_EQ(static_cast<std::ptrdiff_t>(current.inferred),
            std::count_if(edges.begin(), edges.end(), [](const Edge& e) { return is_inferred_relation(e.relation); }));
}

}  // namespace inferred_edges_integration_test
}  // namespace vessarin::brain::consolidate
