// The brain tools as a running program reaches them: the headless driver runs
// a scripted model whose replies call MemoryRemember and then MemoryRecall;
// the engine's dispatcher stores the record and finds it again.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agent/loop/loop_test_support.hpp"
#include "memory/store.hpp"
#include "platform/process.hpp"
#include "support/script_server.hpp"
#include "support/temp_dir.hpp"
#include "support/test_env.hpp"

namespace vessarin::engine {
namespace brain_tools_driver_test {

namespace stdfs = std::filesystem;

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

  platform::ProcessSpec spec;
  spec.argv = {(testing::bin_dir() / "vessarin-agent").string(), "run", "--workspace", ws.string(), "--provider",
               "custom", "--base-url", server.base_url() + "/v1", "--model", "m", "--sandbox", "off",
               "--command-approval", "off", "remember the staging reset"};
  spec.env.set["XDG_CONFIG_HOME"] = (dir.path() / "config").string();
  spec.env.set["XDG_DATA_HOME"] = (dir.path() / "data").string();
  spec.env.set["VESSARIN_GLOBAL_BRAIN"] = (dir.path() / "global").string();
  spec.timeout = std::chrono::seconds(60);
  auto ran = platform::run_process(spec);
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

}  // namespace brain_tools_driver_test
}  // namespace vessarin::engine
