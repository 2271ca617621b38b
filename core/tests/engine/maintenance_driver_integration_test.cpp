// MemoryConsolidate as the headless driver reaches it: a scripted model calls
// the tool, and the engine's consolidation pass works on the workspace's
// brain, deduplicating without a maintenance model and merging with one
// (the same script server answers the maintenance request).
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

#include "agent/loop/loop_test_support.hpp"
#include "credentials/accounts.hpp"
#include "memory/store.hpp"
#include "platform/process.hpp"
#include "support/script_server.hpp"
#include "support/temp_dir.hpp"
#include "support/test_env.hpp"
#include "util/json.hpp"

namespace vessarin::engine {
namespace maintenance_driver_test {

namespace stdfs = std::filesystem;

// Runs the driver to its end against the scripted server, so the replies must be queued
// beforehand. An error in the result means the process could not be run, while a failing run shows
// in the exit code. Callers check the two separately.
Result<platform::ProcessResult> run_consolidating_driver(const stdfs::path& dir, const stdfs::path& ws,
                                                         const testing::ScriptServer& server) {
  platform::ProcessSpec spec;
  spec.argv = {(testing::bin_dir() / "vessarin-agent").string(), "run", "--workspace", ws.string(), "--provider",
               "custom", "--base-url", server.base_url() + "/v1", "--model", "m", "--sandbox", "off",
               "--command-approval", "off", "tidy the brain"};
  // Configuration, data and global brain all point into the temporary folder, so accounts and
  // memories of the user running the test stay out of it.
  spec.env.set["XDG_CONFIG_HOME"] = (dir / "config").string();
  spec.env.set["XDG_DATA_HOME"] = (dir / "data").string();
  spec.env.set["VESSARIN_GLOBAL_BRAIN"] = (dir / "global").string();
  spec.timeout = std::chrono::seconds(60);
  return platform::run_process(spec);
}

// LoadTools, then MemoryConsolidate, then (with `maintenance_reply`) the
// maintenance model's merge, then the run's last answer.
void script_consolidation(testing::ScriptServer& server, const std::optional<std::string>& maintenance_reply) {
  auto load = testing::sse_response(agent::loop::test::cc_tool_call_reply("call_0", "LoadTools", Json::object()));
  // Replies are consumed in the order they were added. The limit of one use moves the server on to
  // the next reply. The closing answer at the end has no such limit.
  load.times = 1;
  server.add(load);
  auto consolidate =
      testing::sse_response(agent::loop::test::cc_tool_call_reply("call_1", "MemoryConsolidate", Json::object()));
  consolidate.times = 1;
  server.add(consolidate);
  if (maintenance_reply) {
    // The maintenance request does not stream, so its reply is a plain JSON body with the text
    // under choices[0].message.content, unlike the event streams used for the run itself.
    const Json body = {{"choices", Json::array({Json{{"message", Json{{"content", *maintenance_reply}}}}})}};
    auto merged = testing::json_response(200, json::dump_compact(body));
    merged.times = 1;
    server.add(merged);
  }
  server.add(testing::sse_response(agent::loop::test::cc_reply("tidied")));
}

// Reads the tool's answer out of the last request, which holds the conversation so far. Each tool
// message overwrites the one before it, so the result of LoadTools gives way to that of
// MemoryConsolidate. With no tool message the answer is empty.
std::string consolidate_answer(const std::vector<testing::RecordedRequest>& requests) {
  const Json last = Json::parse(requests.back().body);
  std::string answer;
  for (const Json& m : last["messages"]) {
    if (m.value("role", "") == "tool") answer = m.value("content", "");
  }
  return answer;
}

// Two records with equal text and equal times. Apart from the id they differ in the recall count,
// 0 for mem_a and 4 for mem_b, so mem_b is the one expected to be kept. The order matters, since
// the tests look for mem_a at index 0 and mem_b at index 1.
std::vector<memory::MemoryRecord> twin_memories() {
  memory::MemoryRecord a;
  a.id = "mem_a";
  a.text = "Run the migrations in db/migrate before seeding staging.";
  a.summary = a.text;
  a.created_at = "2025-01-01T00:00:00.000Z";
  a.updated_at = a.created_at;
  memory::MemoryRecord b = a;
  b.id = "mem_b";
  b.recall_count = 4;
  return {a, b};
}

TEST(MaintenanceDriver, WithoutAModelConsolidateDedupesAndCountsIt) {
  testing::TempDir dir{"vessarin-driver-consolidate"};
  const stdfs::path ws = dir.path() / "ws";
  stdfs::create_directories(ws);
  ASSERT_TRUE(memory::save_memory_store(ws, twin_memories()));
  testing::ScriptServer server;
  // No merge reply is scripted, and no account files are written. A request to a maintenance model
  // would receive the run's closing answer instead and throw the sequence off.
  script_consolidation(server, std::nullopt);

  auto ran = run_consolidating_driver(dir.path(), ws, server);
  ASSERT_TRUE(ran) << ran.error().message;
  ASSERT_EQ(ran->exit_code, 0) << ran->stderr_text;
  // The answer has to say why nothing was merged: the closing sentence in brackets appears when no
  // maintenance model is configured.
  EXPECT_EQ(consolidate_answer(server.requests()),
            "Consolidated the brain \u2014 1 duplicate cluster deduped (kept the best, retired the rest), 1 memories "
            "retired. All reversible in the Memory tab. (No maintenance model configured, so duplicates were deduped "
            "deterministically rather than smart-merged.)");
  auto records = memory::load_memory_store(ws);
  ASSERT_TRUE(records);
  // Retiring marks the record as superseded and leaves it in the store, so both indexes stay
  // valid.
  EXPECT_EQ((*records)[0].status, memory::MemoryStatus::Superseded);
  EXPECT_EQ((*records)[1].status, memory::MemoryStatus::Active);
}

TEST(MaintenanceDriver, WithAModelConsolidateMergesTheCluster) {
  testing::TempDir dir{"vessarin-driver-merge"};
  const stdfs::path ws = dir.path() / "ws";
  stdfs::create_directories(ws);
  ASSERT_TRUE(memory::save_memory_store(ws, twin_memories()));
  testing::ScriptServer server;
  const stdfs::path config = dir.path() / "config" / "vessarin";
  stdfs::create_directories(config);
  credentials::Account account;
  account.id = "acct-tidy";
  account.provider = "custom";
  account.mode = credentials::AccountMode::Local;
  account.label = "Tidy";
  // The address ends in a slash here, and the request still has to reach the server's endpoint.
  account.base_url = server.base_url() + "/v1/";
  std::ofstream(config / "accounts.json")
      << json::dump_compact(Json{{"accounts", Json::array({credentials::account_to_json(account)})}});
  // The account_id must match the id of the account written just above, since it is what links the
  // model name to a server address.
  std::ofstream(config / "maintenance-provider.json") << R"({"account_id": "acct-tidy", "model": "tidy-1"})";
  script_consolidation(server,
                       "Run the migrations in db/migrate before seeding staging, and again after a schema change.");

  auto ran = run_consolidating_driver(dir.path(), ws, server);
  ASSERT_TRUE(ran) << ran.error().message;
  ASSERT_EQ(ran->exit_code, 0) << ran->stderr_text;
  const auto requests = server.requests();
  // The four requests are the LoadTools turn, the MemoryConsolidate turn, the merge and the
  // closing turn. The merge is at index 2 because it is sent while the tool is still working,
  // before its result goes back to the run's model.
  ASSERT_EQ(requests.size(), 4u);
  const Json maintenance = Json::parse(requests[2].body);
  // The merge uses the configured "tidy-1" and not the "m" given to the run on the command line,
  // though the same server answers both.
  EXPECT_EQ(maintenance["model"], "tidy-1");
  EXPECT_EQ(maintenance["stream"], false);
  // The prompt numbers the cluster's memories in stored order. Both lines appear even though their
  // texts are equal, so the model sees the whole cluster.
  EXPECT_EQ(maintenance["messages"][1]["content"],
            "MEMORIES:\n1. Run the migrations in db/migrate before seeding staging.\n2. Run the migrations in "
            "db/migrate before seeding staging.\n\nCONSOLIDATED MEMORY:");
  // With a model the cluster counts as merged instead of deduped, and the closing remark about a
  // missing model is gone.
  EXPECT_EQ(consolidate_answer(requests),
            "Consolidated the brain \u2014 1 duplicate cluster merged, 1 memories retired. All reversible in the "
            "Memory tab.");
  auto records = memory::load_memory_store(ws);
  ASSERT_TRUE(records);
  EXPECT_EQ((*records)[0].status, memory::MemoryStatus::Superseded);
  EXPECT_EQ((*records)[1].text,
            "Run the migrations in db/migrate before seeding staging, and again after a schema change.");
  // The survivor's text has been overwritten by the model's reply, so the wording from before the
  // merge is kept beside it.
  EXPECT_EQ((*records)[1].extra.at("preMergeText"), "Run the migrations in db/migrate before seeding staging.");
}

}  // namespace maintenance_driver_test
}  // namespace vessarin::engine
