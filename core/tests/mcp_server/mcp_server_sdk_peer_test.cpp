// The MCP SDK's own client (npm) against the built-in MCP server through the
// headless driver: it connects (initialize, the initialized notification),
// lists the tools through its own schemas, calls tools and reads the error
// of an unknown one, as an outside agent's client would.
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

TEST(McpServerSdkPeer, TheSdkClientConnectsListsAndCalls) {
  REQUIRE_NPM_PACKAGE("@modelcontextprotocol/sdk/dist/esm/client/index.js");
  testing::TempDir config;
  testing::TempDir ws;
  platform::ProcessSpec spec;
  spec.argv = {"node", (testing::source_dir() / "core/tests/support/mcp/builtin_server_sdk_client.mjs").string(),
               testing::npm_dir().string(), (testing::bin_dir() / "vessarin-agent").string(), ws.path().string()};
  spec.env.set["XDG_CONFIG_HOME"] = config.path().string();
  spec.env.set["XDG_DATA_HOME"] = (config.path() / "data").string();
  spec.env.remove.push_back("VESSARIN_GLOBAL_BRAIN");
  spec.timeout = std::chrono::seconds(120);
  auto ran = platform::run_process(spec);
  ASSERT_TRUE(ran) << ran.error().message;
  ASSERT_TRUE(ran->success()) << ran->stderr_text;
  const Json seen = Json::parse(ran->stdout_text, nullptr, false);
  ASSERT_TRUE(seen.is_object()) << ran->stdout_text;

  EXPECT_EQ(seen.at("serverVersion").at("name"), "vessarin");
  EXPECT_EQ(seen.at("capabilities"), Json::parse(R"({"tools":{}})"));
  // The SDK's parse keeps every listed key; the list arrives as served.
  EXPECT_EQ(seen.at("tools"), builtin_mcp_tools());
  const std::string stored = seen.at("stored").at("content").at(0).at("text").get<std::string>();
  EXPECT_EQ(stored.rfind("Stored memory mem_", 0), 0u) << stored;
  EXPECT_FALSE(seen.at("stored").contains("isError"));
  EXPECT_EQ(seen.at("listed").at("content").at(0).at("text"), "- [lesson] From the SDK.");
  EXPECT_EQ(seen.at("git").at("content").at(0).at("text"), "Not a git repository.");
  EXPECT_EQ(seen.at("unknown").at("code"), -32000);
  EXPECT_NE(seen.at("unknown").at("message").get<std::string>().find("Unknown tool: NoSuchTool"), std::string::npos);
  EXPECT_EQ(seen.at("ping").at("code"), -32601);
  // The initialized notification still got its one reply, with id null.
  ASSERT_EQ(seen.at("notificationReplies").size(), 1u);
  EXPECT_EQ(seen.at("notificationReplies").at(0).at("reply").dump(),
            R"({"jsonrpc":"2.0","id":null,"error":{"code":-32601,"message":"Method not found"}})");
}

}  // namespace
}  // namespace vessarin::mcp_server
