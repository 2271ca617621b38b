// The brain tools as a running program reaches them: the headless driver runs
// a scripted model whose replies call MemoryRemember and then MemoryRecall;
// the engine's dispatcher stores the record and finds it again.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agent/loop/loop_test_support.hpp"
#include "brain/telemetry/run_perf_log.hpp"
#include "brain/telemetry/run_perf_report.hpp"
#include "memory/store.hpp"
#include "platform/process.hpp"
#include "support/script_server.hpp"
#include "support/temp_dir.hpp"
#include "support/test_env.hpp"

namespace vessarin::engine {
namespace brain_tools_driver_test {

namespace stdfs = std::filesystem;

// One `vessarin-agent run` on `ws` against the script server, with per-user
// folders and a global brain of its own under `dir`.
Result<platform::ProcessResult> run_driver_prompt(const stdfs::path& dir, const stdfs::path& ws,
                                                  const testing::ScriptServer& server, const std::string& prompt) {
  platform::ProcessSpec spec;
  spec.argv = {(testing::bin_dir() / "vessarin-agent").string(), "run", "--workspace", ws.string(), "--provider",
               "custom", "--base-url", server.base_url() + "/v1", "--model", "m", "--sandbox", "off",
               "--command-approval", "off", prompt};
  spec.env.set["XDG_CONFIG_HOME"] = (dir / "config").string();
  spec.env.set["XDG_DATA_HOME"] = (dir / "data").string();
  spec.env.set["VESSARIN_GLOBAL_BRAIN"] = (dir / "global").string();
  spec.timeout = std::chrono::seconds(60);
  return platform::run_process(spec);
}

TEST(BrainToolsDriver, RememberThenRecallStoreAndFindTheRecord) {
  testing::TempDir dir{"vessarin-driver-brain"};
  const stdfs::path ws = dir.path() / "ws";
  stdfs::create_directories(ws);
  testing::ScriptServer server;
  auto remember = testing::sse_response(agent::loop::test::cc_tool_call_reply(
      "call_1", "MemoryRemember", {{"text", "The staging database is reset every night."}, {"kind", "fact"}}));
  remember.times = 1;
  server.add(remember);
  auto recall = testing::sse_response(
      agent::loop::test::cc_tool_call_reply("call_2", "MemoryRecall", {{"query", "staging database reset"}}));
  recall.times = 1;
  server.add(recall);
  server.add(testing::sse_response(agent::loop::test::cc_reply("noted")));

  auto ran = run_driver_prompt(dir.path(), ws, server, "remember the staging reset");
  ASSERT_TRUE(ran) << ran.error().message;
  ASSERT_EQ(ran->exit_code, 0) << ran->stderr_text;

  auto records = memory::load_memory_store(ws);
  ASSERT_TRUE(records);
  ASSERT_EQ(records->size(), 1u);
  EXPECT_EQ((*records)[0].kind, memory::MemoryKind::Fact);
  EXPECT_EQ((*records)[0].recall_count, 1u);  // stamped by the recall

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_NE(requests[1].body.find("Remembered as fact (id=" + (*records)[0].id), std::string::npos)
      << requests[1].body.substr(0, 2000);
  EXPECT_NE(requests[2].body.find("- [fact] The staging database is reset every night."), std::string::npos)
      << requests[2].body.substr(0, 2000);
}

// The engine both programs build carries the run performance report: the
// run's system prompt ends its briefing with it, and VessarinPrepare's
// answer ends with it.
TEST(BrainToolsDriver, ThePromptAndVessarinPrepareCarryThePerformanceReport) {
  testing::TempDir dir{"vessarin-driver-perf"};
  const stdfs::path ws = dir.path() / "ws";
  stdfs::create_directories(ws);
  brain::telemetry::RunPerfRecord record;
  record.duration_ms = 60000;
  record.stop_reason = "done";
  record.task = "tune";
  record.build = "release";
  record.frame_count = 12;
  record.hottest = "agent.drain";
  record.hottest_p95_ms = 5;
  record.verdict = "nominal";
  ASSERT_TRUE(brain::telemetry::write_run_perf_record(ws, record));
  const std::string block = brain::telemetry::format_run_perf_report(ws);
  ASSERT_NE(block.find("- Run context: task tune"), std::string::npos) << block;

  testing::ScriptServer server;
  auto prepare = testing::sse_response(
      agent::loop::test::cc_tool_call_reply("call_1", "VessarinPrepare", {{"task", "tune the frame loop"}}));
  prepare.times = 1;
  server.add(prepare);
  server.add(testing::sse_response(agent::loop::test::cc_reply("ready")));

  auto ran = run_driver_prompt(dir.path(), ws, server, "tune the frame loop");
  ASSERT_TRUE(ran) << ran.error().message;
  ASSERT_EQ(ran->exit_code, 0) << ran->stderr_text;

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  const Json first = Json::parse(requests[0].body);
  const std::string system = first["messages"][0]["content"].get<std::string>();
  EXPECT_NE(system.find("\n\n" + block), std::string::npos) << system.substr(0, 4000);
  const Json second = Json::parse(requests[1].body);
  std::string tool_answer;
  for (const Json& m : second["messages"]) {
    if (m.value("role", "") == "tool") tool_answer = m.value("content", "");
  }
  ASSERT_FALSE(tool_answer.empty()) << requests[1].body.substr(0, 4000);
  EXPECT_TRUE(tool_answer.ends_with("\n\n" + block)) << tool_answer;
}

}  // namespace brain_tools_driver_test
}  // namespace vessarin::engine
