// The memory graph as the running program keeps it: the headless driver's
// `memory` commands leave the inferred edges of the change in edges.json
// before they return, and a damaged edge file is moved aside with a notice
// instead of being replaced.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "brain/edge_store.hpp"
#include "brain/layout.hpp"
#include "memory/store.hpp"
#include "platform/process.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "support/test_env.hpp"

namespace vessarin::engine {
namespace memory_graph_driver_test {

namespace stdfs = std::filesystem;

// The result of one driver run: exit code, first output line as JSON, and all of stderr. The -1
// stays in place when there is no exit code to report.
struct Ran {
  int exit = -1;
  Json line;
  std::string err;
};

// Starts the driver as a separate process, so whatever the tests then find in edges.json was
// written before that process ended. A failed launch is recorded without stopping the test, and
// the returned -1 then fails the caller's exit check.
Ran run_memory(const std::vector<std::string>& words, const stdfs::path& config) {
  platform::ProcessSpec spec;
  spec.argv = {(testing::bin_dir() / "vessarin-agent").string(), "memory"};
  spec.argv.insert(spec.argv.end(), words.begin(), words.end());
  spec.env.set["XDG_CONFIG_HOME"] = config.string();
  // Drops an inherited setting so that the run does not pick up a global brain from the
  // surrounding environment.
  spec.env.remove.push_back("VESSARIN_GLOBAL_BRAIN");
  spec.timeout = std::chrono::seconds(60);
  auto result = platform::run_process(spec);
  Ran ran;
  if (!result) {
    ADD_FAILURE() << result.error().message;
    return ran;
  }
  ran.exit = result->exit_code.value_or(-1);
  const std::string out = result->stdout_text;
  // Parsing without exceptions turns malformed output into a discarded value. The tests check the
  // exit code before they look up keys, since a lookup in such a value would throw.
  ran.line = Json::parse(out.substr(0, out.find('\n')), nullptr, false);
  ran.err = result->stderr_text;
  return ran;
}

// Makes a seed record with a known id and constant timestamps. Text is set before summary, which
// copies it from the record and not from the emptied parameter.
memory::MemoryRecord stored(std::string id, std::string text) {
  memory::MemoryRecord r;
  r.id = std::move(id);
  r.text = std::move(text);
  r.summary = r.text;
  r.created_at = "2026-01-01T00:00:00.000Z";
  r.updated_at = r.created_at;
  return r;
}

// Collects the shared-entity edges as (from, to) pairs and skips other relations, so an explicit
// edge in the same file does not disturb the comparison.
std::set<std::pair<std::string, std::string>> shared_pairs(const stdfs::path& ws) {
  std::set<std::pair<std::string, std::string>> out;
  for (const brain::Edge& e : brain::load_edges(ws)) {
    if (e.relation == brain::EdgeRelation::SharesEntity) out.emplace(e.from, e.to);
  }
  return out;
}

// Checks the graph after an addition and again after an archive. The second half builds on the
// first, as it needs the id the driver gave the new memory.
TEST(MemoryGraphDriver, RememberingLeavesTheNewSharedEntityEdges) {
  testing::TempDir ws;
  testing::TempDir config;
  // Two of the three seeds mention src/net/client.rs. Together with the memory added below that
  // gives three linked records, and the theme memory stays unlinked.
  ASSERT_TRUE(memory::save_memory_store(
      ws.path(), {stored("mem_a", "The client retries in src/net/client.rs twice."),
                  stored("mem_b", "Timeouts for src/net/client.rs come from settings."),
                  stored("mem_c", "The theme loader reads colours.")}));
  const std::vector<brain::Edge> explicit_edges = {
      brain::Edge{"skl_net", "mem_a", brain::EdgeRelation::Uses, 1.5F, "2026-01-01T00:00:00Z"}};
  // Saved before the driver runs, so the command has to update an edge file that already has
  // contents. The sink discards notices.
  ASSERT_TRUE(brain::save_edges(ws.path(), explicit_edges, system_clock(), NoticeSink([](const std::string&) {})));

  auto ran = run_memory({"remember", "--workspace", ws.path().string(), "--kind", "fact",
                         "Logging for src/net/client.rs goes to the net channel."},
                        config.path());
  ASSERT_EQ(ran.exit, 0) << ran.line.dump() << ran.err;
  const std::string id = ran.line["record"]["id"];
  // Orders two ids the way stored edges order them, smaller first, whatever id the driver
  // generates.
  auto pair = [](std::string a, std::string b) { return a < b ? std::make_pair(a, b) : std::make_pair(b, a); };
  EXPECT_EQ(shared_pairs(ws.path()),
            (std::set<std::pair<std::string, std::string>>{pair("mem_a", "mem_b"), pair("mem_a", id), pair("mem_b", id)}));
  // The explicit edge is still first in the file and equal to the one seeded, so the inferred
  // edges were added beside it.
  EXPECT_EQ(brain::load_edges(ws.path()).front(), explicit_edges[0]);

  // Archiving takes the memory out of the graph at once.
  auto archived = run_memory({"archive", "--workspace", ws.path().string(), "mem_b"}, config.path());
  ASSERT_EQ(archived.exit, 0) << archived.line.dump() << archived.err;
  // With mem_b archived, just one of the three pairs still has both ends in the graph.
  EXPECT_EQ(shared_pairs(ws.path()), (std::set<std::pair<std::string, std::string>>{pair("mem_a", id)}));
}

// A file the loader rejects is kept under another name and a new edges.json takes its place, while
// the command itself still succeeds.
TEST(MemoryGraphDriver, ADamagedEdgeFileIsMovedAsideAndTheOperatorTold) {
  testing::TempDir ws;
  testing::TempDir config;
  // Valid JSON syntax with an edge that is not acceptable, so the rejection has to come from
  // reading the edge's fields.
  const std::string damaged =
      R"({"edges":[{"from":"skl_net","to":"mem_a","relation":"blocks","weight":1,"reinforcedAt":"x"}]})";
  testing::write_text(brain::edges_path(ws.path()), damaged);
  auto ran = run_memory({"remember", "--workspace", ws.path().string(), "Deploys run from the release branch."},
                        config.path());
  ASSERT_EQ(ran.exit, 0) << ran.line.dump() << ran.err;
  EXPECT_NE(ran.err.find("moved aside"), std::string::npos) << ran.err;
  std::vector<stdfs::path> aside;
  for (const auto& entry : stdfs::directory_iterator(brain::brain_dir(ws.path()))) {
    if (entry.path().filename().string().starts_with("edges.json.corrupt-")) aside.push_back(entry.path());
  }
  // Exactly one moved file is expected, and the check also guards the access to aside[0].
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(testing::read_text(aside[0]), damaged);
  // The replacement must be readable as an edge store, not merely exist.
  EXPECT_TRUE(brain::parse_edge_store(testing::read_text(brain::edges_path(ws.path()))));
}

}  // namespace memory_graph_driver_test
}  // namespace vessarin::engine
