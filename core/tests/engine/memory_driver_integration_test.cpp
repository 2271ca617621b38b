// The memory operations as the running program reaches them: the headless
// driver's `memory` command on real brain folders, through the engine's
// services, the memory graph among them (the inferred edges of a change are
// in edges.json when the command returns; a damaged edge file is moved aside
// with a notice instead of being replaced).
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>

#include "brain/base/edge_store.hpp"
#include "brain/base/layout.hpp"
#include "memory/store.hpp"
#include "platform/process.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "support/test_env.hpp"

namespace vessarin::engine {
namespace memory_driver_test {

namespace stdfs = std::filesystem;

// What one driver run left behind. An exit of -1 means the process could not be run or reported no
// exit code, a value no test here accepts.
struct Ran {
  int exit = -1;
  Json line;
  std::string err;
};

// Runs the driver binary as a child process with `memory` and the given words. If the process
// cannot be run, the failure is recorded and a default Ran comes back, so the caller's own check
// of the exit code stops it before it reads the JSON.
Ran run_memory(const std::vector<std::string>& words, const stdfs::path& config) {
  platform::ProcessSpec spec;
  spec.argv = {(testing::bin_dir() / "vessarin-agent").string(), "memory"};
  spec.argv.insert(spec.argv.end(), words.begin(), words.end());
  // Points the per-user configuration at the test's folder, so the outcome does not depend on the
  // settings of the machine running the test.
  spec.env.set["XDG_CONFIG_HOME"] = config.string();
  // A value inherited from the developer's shell could name another global brain, while the
  // promotion test expects the default folder below `config`.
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
  // Takes the first output line. Without a newline, find gives npos and substr keeps the whole
  // text. The `false` turns off parse exceptions, so bad output gives a discarded value rather
  // than a throw.
  ran.line = Json::parse(out.substr(0, out.find('\n')), nullptr, false);
  ran.err = result->stderr_text;
  return ran;
}

// Follows one piece of knowledge through its life, each command starting from the store the
// previous one left, so the order of the calls matters. The ids are generated by the driver and
// have to be read from its replies.
TEST(MemoryDriver, RememberReinforceCorrectRestoreAndPromote) {
  testing::TempDir ws;
  testing::TempDir config;
  testing::TempDir global;
  const std::string w = ws.path().string();

  // The kind is given as "Fact" and comes back as "fact", so the capitalised spelling is accepted
  // and normalised.
  auto first = run_memory({"remember", "--workspace", w, "--kind", "Fact", "--tag", "db", "Migrations run on boot."},
                          config.path());
  ASSERT_EQ(first.exit, 0) << first.line.dump();
  EXPECT_EQ(first.line["outcome"], "created");
  EXPECT_EQ(first.line["record"]["kind"], "fact");
  const std::string id = first.line["record"]["id"];

  // The same text with another tag and no kind must find the existing record: the id stays the
  // same and the recall count stands at 1, where a second record would have had a new id.
  auto again = run_memory({"remember", "--workspace", w, "--tag", "boot", "Migrations run on boot."}, config.path());
  ASSERT_EQ(again.exit, 0);
  EXPECT_EQ(again.line["outcome"], "reinforced");
  EXPECT_EQ(again.line["record"]["id"], id);
  EXPECT_EQ(again.line["record"]["recallCount"], 1);

  auto fix = run_memory({"correct", "--workspace", w, "--supersede", id, "Migrations run on deploy."}, config.path());
  ASSERT_EQ(fix.exit, 0) << fix.line.dump();
  EXPECT_EQ(fix.line["superseded"], Json::array({id}));
  // The old record has a live correction, so restoring it is refused. The refusal is an ordinary
  // outcome with exit 0, and the reply names the correction that stands in the way.
  auto refused = run_memory({"restore", "--workspace", w, id}, config.path());
  ASSERT_EQ(refused.exit, 0);
  EXPECT_EQ(refused.line["outcome"], "conflict");
  EXPECT_EQ(refused.line["activeCorrection"], fix.line["record"]["id"]);

  const std::string fix_id = fix.line["record"]["id"];
  auto promoted = run_memory({"promote", "--workspace", w, "--global", global.path().string(), fix_id}, config.path());
  ASSERT_EQ(promoted.exit, 0) << promoted.line.dump();
  EXPECT_EQ(promoted.line["outcome"], "promoted");
  EXPECT_EQ(promoted.line["record"]["scope"], "global");
  // Reads the target folder with the store's own loader, so the promotion is checked on disk and
  // not just in the driver's reply. The record keeps its id in the global store.
  auto stored = memory::load_memory_store(global.path());
  ASSERT_TRUE(stored);
  ASSERT_EQ(stored->size(), 1u);
  EXPECT_EQ((*stored)[0].id, fix_id);

  // Without --global the folder comes from the per-user configuration.
  auto found = run_memory({"resolve", "--workspace", w, "--origin", "global", fix_id}, config.path());
  // The promotion went to the folder named by --global. The default global folder has not received
  // the record yet, so the lookup fails with exit 1.
  EXPECT_EQ(found.exit, 1);
  const stdfs::path default_global = config.path() / "vessarin" / "global-brain";
  // Saving the promoted records into the default folder is the one change between the failing
  // lookup and the one that succeeds.
  ASSERT_TRUE(memory::save_memory_store(default_global, *stored));
  found = run_memory({"resolve", "--workspace", w, fix_id}, config.path());
  ASSERT_EQ(found.exit, 0) << found.line.dump();
  EXPECT_EQ(found.line["origin"], "global");
}

// A team folder that is a symbolic link must make the capture fail with exit 1 and leave the
// link's target untouched.
TEST(MemoryDriver, TeamCaptureRefusesALinkedTeamFolder) {
  testing::TempDir ws;
  testing::TempDir config;
  testing::TempDir elsewhere;
  // The target is an existing directory, so a write through the link could succeed and would show
  // up in the emptiness check below.
  stdfs::create_directory_symlink(elsewhere.path(), ws.path() / ".vessarin-team");
  auto out = run_memory({"team", "--workspace", ws.path().string(), "Shared lesson."}, config.path());
  EXPECT_EQ(out.exit, 1);
  EXPECT_EQ(out.line["ok"], false);
  EXPECT_TRUE(stdfs::is_empty(elsewhere.path()));
}

// Usage errors end with exit 2, apart from the exit 1 of a well-formed command that fails. The
// cases are no operation at all, an unknown operation, a missing workspace, missing text and an
// origin value that is not accepted.
TEST(MemoryDriver, BadCommandLines) {
  testing::TempDir config;
  for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{
           {}, {"forget", "--workspace", "/tmp", "x"}, {"remember", "x"}, {"remember", "--workspace", "/tmp"},
           {"resolve", "--workspace", "/tmp", "--origin", "elsewhere", "mem_a"}}) {
    platform::ProcessSpec spec;
    spec.argv = {(testing::bin_dir() / "vessarin-agent").string(), "memory"};
    spec.argv.insert(spec.argv.end(), words.begin(), words.end());
    spec.env.set["XDG_CONFIG_HOME"] = config.path().string();
    auto result = platform::run_process(spec);
    ASSERT_TRUE(result);
    // The first case has no words, so the message must not index into it.
    EXPECT_EQ(result->exit_code.value_or(-1), 2) << (words.empty() ? "" : words[0]);
  }
}

// Builds a record with a chosen id and fixed times, so a test can seed the store directly and name
// the record later. The summary is copied from r.text because the parameter has already been moved
// from.
memory::MemoryRecord stored(std::string id, std::string text) {
  memory::MemoryRecord r;
  r.id = std::move(id);
  r.text = std::move(text);
  r.summary = r.text;
  r.created_at = "2026-01-01T00:00:00.000Z";
  r.updated_at = r.created_at;
  return r;
}

// Reduces the edge file to its shared-entity pairs. Weights and times are dropped and the set
// removes file order, but from and to stay as stored, so expected pairs need the same orientation.
std::set<std::pair<std::string, std::string>> shared_pairs(const stdfs::path& ws) {
  std::set<std::pair<std::string, std::string>> out;
  for (const brain::Edge& e : brain::load_edges(ws)) {
    if (e.relation == brain::EdgeRelation::SharesEntity) out.emplace(e.from, e.to);
  }
  return out;
}

TEST(MemoryDriver, RememberingLeavesTheNewSharedEntityEdges) {
  testing::TempDir ws;
  testing::TempDir config;
  // mem_a and mem_b name the same source path and mem_c names none, so mem_c must stay out of
  // every expected pair. Seeding through the store leaves the graph without inferred edges.
  ASSERT_TRUE(memory::save_memory_store(
      ws.path(), {stored("mem_a", "The client retries in src/net/client.rs twice."),
                  stored("mem_b", "Timeouts for src/net/client.rs come from settings."),
                  stored("mem_c", "The theme loader reads colours.")}));
  // An edge of another relation that touches mem_a, there to show that inferring edges keeps what
  // was already in the file.
  const std::vector<brain::Edge> explicit_edges = {
      brain::Edge{"skl_net", "mem_a", brain::EdgeRelation::Uses, 1.5F, "2026-01-01T00:00:00Z"}};
  ASSERT_TRUE(brain::save_edges(ws.path(), explicit_edges, system_clock(), NoticeSink([](const std::string&) {})));

  auto ran = run_memory({"remember", "--workspace", ws.path().string(), "--kind", "fact",
                         "Logging for src/net/client.rs goes to the net channel."},
                        config.path());
  ASSERT_EQ(ran.exit, 0) << ran.line.dump() << ran.err;
  const std::string id = ran.line["record"]["id"];
  // Puts the smaller id first, as the stored edges do. The new id is generated, so its place
  // relative to mem_a and mem_b is not known in advance.
  auto pair = [](std::string a, std::string b) { return a < b ? std::make_pair(a, b) : std::make_pair(b, a); };
  // Three memories now share the path, which makes three pairs. The pair of mem_a and mem_b is
  // expected too, although neither of them was the memory just remembered.
  EXPECT_EQ(shared_pairs(ws.path()),
            (std::set<std::pair<std::string, std::string>>{pair("mem_a", "mem_b"), pair("mem_a", id), pair("mem_b", id)}));
  EXPECT_EQ(brain::load_edges(ws.path()).front(), explicit_edges[0]);

  // Archiving takes the memory out of the graph at once.
  auto archived = run_memory({"archive", "--workspace", ws.path().string(), "mem_b"}, config.path());
  ASSERT_EQ(archived.exit, 0) << archived.line.dump() << archived.err;
  // Two of the three pairs involved mem_b and are gone; the pair between mem_a and the new memory
  // remains.
  EXPECT_EQ(shared_pairs(ws.path()), (std::set<std::pair<std::string, std::string>>{pair("mem_a", id)}));
}

TEST(MemoryDriver, ADamagedEdgeFileIsMovedAsideAndTheOperatorTold) {
  testing::TempDir ws;
  testing::TempDir config;
  // This is well-formed JSON, so the damage lies in the contents and a check of the syntax alone
  // would not notice it.
  const std::string damaged =
      R"({"edges":[{"from":"skl_net","to":"mem_a","relation":"blocks","weight":1,"reinforcedAt":"x"}]})";
  testing::write_text(brain::edges_path(ws.path()), damaged);
  auto ran = run_memory({"remember", "--workspace", ws.path().string(), "Deploys run from the release branch."},
                        config.path());
  // A damaged graph must not fail the command: the memory is remembered with exit 0 and the notice
  // goes to stderr.
  ASSERT_EQ(ran.exit, 0) << ran.line.dump() << ran.err;
  EXPECT_NE(ran.err.find("moved aside"), std::string::npos) << ran.err;
  std::vector<stdfs::path> aside;
  for (const auto& entry : stdfs::directory_iterator(brain::brain_dir(ws.path()))) {
    // Matches by prefix because the rest of the name is chosen when the file is moved.
    if (entry.path().filename().string().starts_with("edges.json.corrupt-")) aside.push_back(entry.path());
  }
  ASSERT_EQ(aside.size(), 1u);
  // The old contents must survive unchanged under the new name, so that nothing in them is lost.
  EXPECT_EQ(testing::read_text(aside[0]), damaged);
  EXPECT_TRUE(brain::parse_edge_store(testing::read_text(brain::edges_path(ws.path()))));
}

}  // namespace memory_driver_test
}  // namespace vessarin::engine
