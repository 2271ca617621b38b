// `vessarin-agent mcp request`: one request body on standard input, the
// server's reply on standard output, as separate processes on one brain.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "memory/store.hpp"
#include "platform/process.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "support/test_env.hpp"
#include "util/json.hpp"

namespace vessarin::mcp_server {
namespace {

namespace stdfs = std::filesystem;

// Runs the vessarin-agent binary once per request body and keeps its exit code and both output
// streams. run_request points the child's config and data at a temporary directory, so calls given
// the same directory and workspace work on the same state, and remember_body builds the call that
// stores a memory. The tests check the output format, two threads storing at once, and a refused
// store that must not touch the file. An exit of -1 stands for a run that gave no exit code.
struct DriverReply {
  int exit = -1;
  std::string out;
  std::string err;
};

// The inherited VESSARIN_GLOBAL_BRAIN is removed so that a value set in the developer's shell
// cannot reach the child. Without a workspace the option is left out altogether.
DriverReply run_request(const std::string& body, const stdfs::path& config, const std::optional<stdfs::path>& ws) {
  platform::ProcessSpec spec;
  spec.argv = {(testing::bin_dir() / "vessarin-agent").string(), "mcp", "request"};
  if (ws) {
    spec.argv.push_back("--workspace");
    spec.argv.push_back(ws->string());
  }
  spec.env.set["XDG_CONFIG_HOME"] = config.string();
  spec.env.set["XDG_DATA_HOME"] = (config / "data").string();
  spec.env.remove.push_back("VESSARIN_GLOBAL_BRAIN");
  spec.stdin_payload = body;
  spec.timeout = std::chrono::seconds(60);
  DriverReply reply;
  auto ran = platform::run_process(spec);
  if (!ran) {
    // The ASSERT macros need a void function, so the failure is recorded here and the caller gets
    // an exit of -1 with empty texts.
    ADD_FAILURE() << ran.error().message;
    return reply;
  }
  reply.exit = ran->exit_code.value_or(-1);
  reply.out = ran->stdout_text;
  reply.err = ran->stderr_text;
  return reply;
}

// The text doubles as the request id, so a reply shows which memory it answers.
std::string remember_body(const std::string& text) {
  return Json{{"jsonrpc", "2.0"},
              {"id", text},
              {"method", "tools/call"},
              {"params", {{"name", "MemoryRemember"}, {"arguments", {{"text", text}}}}}}
      .dump();
}

TEST(McpRequestDriver, AnswersOneLinePerBodyWithOrWithoutAWorkspace) {
  testing::TempDir config;
  testing::TempDir ws;
  const DriverReply init = run_request(R"({"jsonrpc":"2.0","id":1,"method":"initialize"})", config.path(), std::nullopt);
  EXPECT_EQ(init.exit, 0) << init.err;
  // The first newline is also the last character, so the reply is a single line.
  EXPECT_EQ(init.out.find('\n'), init.out.size() - 1);
  EXPECT_EQ(Json::parse(init.out).at("result").at("serverInfo").at("name"), "vessarin");
  const DriverReply none = run_request(R"({"id":2,"method":"tools/call","params":{"name":"git_status"}})",
                                       config.path(), std::nullopt);
  EXPECT_EQ(none.out, "{\"jsonrpc\":\"2.0\",\"id\":2,\"error\":{\"code\":-32603,\"message\":\"No workspace open.\"}}\n");
  // A bare 3 is valid JSON and gets a protocol error on standard output. The cut-off body below
  // does not parse, so the process exits with 1 and writes to standard error alone.
  const DriverReply number = run_request("3", config.path(), ws.path());
  EXPECT_EQ(number.out, "{\"jsonrpc\":\"2.0\",\"id\":null,\"error\":{\"code\":-32601,\"message\":\"Method not found\"}}\n");
  const DriverReply broken = run_request("{\"id\":", config.path(), ws.path());
  EXPECT_EQ(broken.exit, 1);
  EXPECT_EQ(broken.out, "");
  EXPECT_NE(broken.err.find("Failed to parse the request body as JSON: "), std::string::npos) << broken.err;
}

TEST(McpRequestDriver, TwoProcessesStoringFiftyEachLeaveAHundredRecords) {
  testing::TempDir config;
  testing::TempDir ws;
  // Each thread fills a vector of its own, so no lock is needed, and the vectors are read after
  // both joins.
  auto store_fifty = [&](const std::string& who, std::vector<std::string>& replies) {
    for (int i = 0; i < 50; ++i) {
      // A store that found the brain's lock held too long says so and asks
      // to be sent again, as a client does.
      std::string out;
      // After 20 tries the last reply is kept as it is and left to the checks below.
      for (int attempt = 0; attempt < 20; ++attempt) {
        out = run_request(remember_body(who + " memory " + std::to_string(i)), config.path(), ws.path()).out;
        if (out.find("retry mutation") == std::string::npos) break;
      }
      replies.push_back(std::move(out));
    }
  };
  std::vector<std::string> a;
  std::vector<std::string> b;
  std::thread first([&] { store_fifty("alpha", a); });
  std::thread second([&] { store_fifty("beta", b); });
  first.join();
  second.join();
  std::set<std::string> ids;
  for (const auto* replies : {&a, &b}) {
    for (const std::string& out : *replies) {
      const Json reply = Json::parse(out, nullptr, false);
      ASSERT_TRUE(reply.contains("result")) << out;
      const std::string text = reply.at("result").at("content").at(0).at("text").get<std::string>();
      ASSERT_EQ(text.rfind("Stored memory mem_", 0), 0u) << text;
      // "Stored memory " is 14 characters long and one more closes the sentence. "Stored memory
      // mem_7f." has 21, so 6 are taken from position 14: "mem_7f".
      ids.insert(text.substr(14, text.size() - 15));
    }
  }
  // A set drops duplicates, so an id handed out twice would leave fewer than 100. Comparing with
  // the store then shows that no acknowledged memory was lost to the other process.
  EXPECT_EQ(ids.size(), 100u);
  auto records = memory::load_memory_store(ws.path());
  ASSERT_TRUE(records) << records.error().message;
  ASSERT_EQ(records->size(), 100u);
  std::set<std::string> stored;
  for (const auto& r : *records) stored.insert(r.id);
  EXPECT_EQ(stored, ids);
}

TEST(McpRequestDriver, ABlankTextLeavesTheStoreFileAsItWas) {
  testing::TempDir config;
  testing::TempDir ws;
  ASSERT_EQ(run_request(remember_body("Keep me."), config.path(), ws.path()).exit, 0);
  const std::string before = testing::read_text(memory::memory_store_path(ws.path()));
  // Spaces and a tab count as empty. The id still comes back unchanged, with the tab escaped.
  const DriverReply blank = run_request(remember_body("  \t "), config.path(), ws.path());
  EXPECT_EQ(blank.out,
            "{\"jsonrpc\":\"2.0\",\"id\":\"  \\t \",\"error\":{\"code\":-32000,\"message\":\"Memory text must not "
            "be empty.\"}}\n");
  EXPECT_EQ(testing::read_text(memory::memory_store_path(ws.path())), before);
}

}  // namespace
}  // namespace vessarin::mcp_server
