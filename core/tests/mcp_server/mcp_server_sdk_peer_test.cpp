// The MCP SDK's own client (npm) against the built-in MCP server through the
// headless driver: it connects (initialize, the initialized notification),
// lists the tools through its own schemas, calls tools and reads the error
// of an unknown one, as an outside agent's client would; and jq reads the
// driver's "tools/list" reply as a script would.
#include <gtest/gtest.h>

#include <string>

#include "mcp_server/tool_list.hpp"
#include "platform/process.hpp"
#include "support/mcp_node_fixture.hpp"
#include "support/temp_dir.hpp"
#include "support/test_env.hpp"
#include "util/json.hpp"

namespace vessarin::mcp_server {
namespace {

// Starts a program for each check and compares what it prints with exact expected values. The
// first test runs a Node script that drives the server and prints one JSON object with everything
// it saw, so all checks are made afterwards on that object. The second sends a single request to
// the agent on standard input and passes the reply through several jq filters. Both keep
// configuration and data in a temporary folder.
TEST(McpServerSdkPeer, TheSdkClientConnectsListsAndCalls) {
  REQUIRE_NPM_PACKAGE("@modelcontextprotocol/sdk/dist/esm/client/index.js");
  testing::TempDir config;
  testing::TempDir ws;
  platform::ProcessSpec spec;
  // The script gets its inputs by position: the npm folder, the agent binary and the workspace, in
  // this order.
  spec.argv = {"node", (testing::source_dir() / "core/tests/support/mcp/builtin_server_sdk_client.mjs").string(),
               testing::npm_dir().string(), (testing::bin_dir() / "vessarin-agent").string(), ws.path().string()};
  spec.env.set["XDG_CONFIG_HOME"] = config.path().string();
  spec.env.set["XDG_DATA_HOME"] = (config.path() / "data").string();
  // Removed so that a value set in the caller's environment does not reach the child.
  spec.env.remove.push_back("VESSARIN_GLOBAL_BRAIN");
  spec.timeout = std::chrono::seconds(120);
  auto ran = platform::run_process(spec);
  ASSERT_TRUE(ran) << ran.error().message;
  ASSERT_TRUE(ran->success()) << ran->stderr_text;
  // Output that is not JSON gives a discarded value instead of an exception, and the next check
  // prints it.
  const Json seen = Json::parse(ran->stdout_text, nullptr, false);
  ASSERT_TRUE(seen.is_object()) << ran->stdout_text;

  EXPECT_EQ(seen.at("serverVersion").at("name"), "vessarin");
  // Comparing the whole object means that a newly announced capability fails here too.
  EXPECT_EQ(seen.at("capabilities"), Json::parse(R"({"tools":{}})"));
  // The SDK's parse keeps every listed key; the list arrives as served.
  EXPECT_EQ(seen.at("tools"), builtin_mcp_tools());
  const std::string stored = seen.at("stored").at("content").at(0).at("text").get<std::string>();
  EXPECT_EQ(stored.rfind("Stored memory mem_", 0), 0u) << stored;
  EXPECT_FALSE(seen.at("stored").contains("isError"));
  // The record stored by the earlier call is listed here, so the two calls share one store.
  EXPECT_EQ(seen.at("listed").at("content").at(0).at("text"), "- [lesson] From the SDK.");
  EXPECT_EQ(seen.at("git").at("content").at(0).at("text"), "Not a git repository.");
  EXPECT_EQ(seen.at("unknown").at("code"), -32000);
  // The message is searched and not compared whole, because the SDK's error class puts its own
  // prefix in front of it.
  EXPECT_NE(seen.at("unknown").at("message").get<std::string>().find("Unknown tool: NoSuchTool"), std::string::npos);
  // An unsupported method gets -32601, while an unknown tool, reached through a supported method,
  // gets -32000.
  EXPECT_EQ(seen.at("ping").at("code"), -32601);
  // The initialized notification still got its one reply, with id null.
  ASSERT_EQ(seen.at("notificationReplies").size(), 1u);
  EXPECT_EQ(seen.at("notificationReplies").at(0).at("reply").dump(),
            R"({"jsonrpc":"2.0","id":null,"error":{"code":-32601,"message":"Method not found"}})");
}

// Feeds the input to jq and returns its output, one compact line for each value the filter yields.
// The check is an EXPECT because ASSERT can't be used in a function that returns a value; if jq
// could not be run the result is empty, and the caller's comparison fails as well.
std::string jq_over(const std::string& filter, const std::string& input) {
  platform::ProcessSpec spec;
  spec.argv = {"jq", "-c", filter};
  spec.stdin_payload = input;
  spec.timeout = std::chrono::seconds(60);
  auto ran = platform::run_process(spec);
  EXPECT_TRUE(ran && ran->success()) << filter << ": " << (ran ? ran->stderr_text : ran.error().message);
  return ran ? ran->stdout_text : std::string();
}

TEST(McpServerSdkPeer, JqReadsTheToolListAsServed) {
  REQUIRE_PEER("jq");
  testing::TempDir config;
  platform::ProcessSpec spec;
  spec.argv = {(testing::bin_dir() / "vessarin-agent").string(), "mcp", "request"};
  spec.env.set["XDG_CONFIG_HOME"] = config.path().string();
  spec.env.set["XDG_DATA_HOME"] = (config.path() / "data").string();
  spec.stdin_payload = R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})";
  spec.timeout = std::chrono::seconds(60);
  auto ran = platform::run_process(spec);
  ASSERT_TRUE(ran && ran->success()) << (ran ? ran->stderr_text : ran.error().message);
  const std::string& reply = ran->stdout_text;
  // Three filters joined by commas give three lines. keys_unsorted keeps the served key order, and
  // unique reduces the sixteen key lists to one, which proves that every tool has the same keys in
  // the same order.
  EXPECT_EQ(jq_over("keys_unsorted, (.result.tools | length), ([.result.tools[] | keys_unsorted] | unique)", reply),
            "[\"jsonrpc\",\"id\",\"result\"]\n16\n[[\"name\",\"description\",\"inputSchema\"]]\n");
  // These three tools take no parameters at all.
  EXPECT_EQ(jq_over("[.result.tools[] | select(.inputSchema.properties == {}) | .name]", reply),
            "[\"MemoryList\",\"SkillsList\",\"git_status\"]\n");
  // The list is longer than the one above because MissionScan, CampaignStatus and Verify do have
  // parameters but require none.
  EXPECT_EQ(jq_over("[.result.tools[] | select(.inputSchema | has(\"required\") | not) | .name]", reply),
            "[\"MemoryList\",\"SkillsList\",\"MissionScan\",\"CampaignStatus\",\"Verify\",\"git_status\"]\n");
  EXPECT_EQ(jq_over(".result.tools[] | select(.name == \"MissionTodos\") | .inputSchema.properties.todos.items | "
                    "keys_unsorted, .required, (.properties.status | keys_unsorted)",
                    reply),
            "[\"type\",\"properties\",\"required\"]\n[\"text\"]\n[\"type\",\"enum\",\"description\"]\n");
  // The tool name is bound to $n first, because after to_entries the dot means a single property.
  // Only Verify's mode has a default.
  EXPECT_EQ(jq_over("[.result.tools[] | .name as $n | .inputSchema.properties | to_entries[] | "
                    "select(.value | has(\"default\")) | [$n, .key, .value.default]]",
                    reply),
            "[[\"Verify\",\"mode\",\"run\"]]\n");
}

}  // namespace
}  // namespace vessarin::mcp_server
