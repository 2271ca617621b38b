// The MCP transports against real servers from npm: server-everything and
// server-filesystem over stdio, and server-everything's server behind the
// SDK's streamable HTTP transport on loopback (support/mcp/everything_http.mjs),
// answering with event streams and with JSON bodies.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

#include "agent/mcp_client/mcp_http.hpp"
#include "agent/mcp_client/mcp_protocol.hpp"
#include "agent/mcp_client/mcp_stdio_client.hpp"
#include "platform/process.hpp"
#include "support/files.hpp"
#include "support/mcp_node_fixture.hpp"
#include "support/peers.hpp"
#include "support/temp_dir.hpp"
#include "support/test_env.hpp"
#include "support/wait.hpp"

namespace vessarin::agent::mcp_client {
namespace {

namespace stdfs = std::filesystem;

// `relative` must not begin with a slash: joining an absolute path with operator/ drops npm_dir()
// altogether.
stdfs::path npm_file(const std::string& relative) { return testing::npm_dir() / relative; }

// The script's path has to be the first of `args`, since node takes its first plain argument as
// the script and hands the rest to it. The other fields of the entry keep their defaults.
tools::McpServerConfig node_server(const std::string& name, std::vector<std::string> args) {
  tools::McpServerConfig entry;
  entry.name = name;
  entry.command = "node";
  entry.args = std::move(args);
  return entry;
}

// Call this only on a list known to be good: on a const Json, operator[] with an absent key is
// undefined behaviour, not an error that can be caught. A name that is not a string throws from
// get().
std::vector<std::string> tool_names(const Json& list) {
  std::vector<std::string> names;
  for (const Json& tool : list["tools"]) names.push_back(tool["name"].get<std::string>());
  return names;
}

TEST(McpStdioPeer, ServerEverythingEchoes) {
  const stdfs::path main = npm_file("@modelcontextprotocol/server-everything/dist/index.js");
  REQUIRE_NPM_PACKAGE(main);
  auto client = McpStdioClient::spawn(node_server("everything", {main.string(), "stdio"}), {});
  ASSERT_TRUE(client) << client.error().message;
  // The server announces a changed tool list before it answers the
  // handshake: that line is passed over.
  const Status ready = (*client)->initialize();
  ASSERT_TRUE(ready) << ready.error().message;
  // The handshake has to be complete by now: MCP lets a client send ordinary requests such as this
  // one only after initialize.
  auto list = (*client)->request("tools/list", Json::object(), nullptr);
  ASSERT_TRUE(list) << list.error().message;
  const auto names = tool_names(*list);
  EXPECT_NE(std::find(names.begin(), names.end(), "echo"), names.end());
  auto call = (*client)->request("tools/call", mcp_tool_call_params("echo", Json{{"message", "hi"}}), nullptr);
  ASSERT_TRUE(call) << call.error().message;
  // Two layers can fail apart from each other: the request, checked above, and the tool, whose
  // failure travels inside a successful reply and shows only when the text is taken out.
  auto text = mcp_tool_result_text(*call);
  ASSERT_TRUE(text) << text.error().message;
  EXPECT_EQ(*text, "Echo: hi");
  EXPECT_NE((*client)->stderr_tail().find("Starting default (STDIO) server"), std::string::npos)
      << (*client)->stderr_tail();
}

TEST(McpStdioPeer, ServerFilesystemReadsAFileOfItsFolder) {
  const stdfs::path main = npm_file("@modelcontextprotocol/server-filesystem/dist/index.js");
  REQUIRE_NPM_PACKAGE(main);
  testing::TempDir folder("vessarin-mcp-fs");
  // Both the folder given to the server and the path asked for later are built from this resolved
  // form. A temp directory behind a symbolic link, as /tmp is on macOS, would otherwise give the
  // server two spellings of one folder to compare.
  const stdfs::path root = stdfs::canonical(folder.path());
  testing::write_text(root / "notes.txt", "first line\nsecond line\n");
  auto client = McpStdioClient::spawn(node_server("files", {main.string(), root.string()}), {});
  ASSERT_TRUE(client) << client.error().message;
  const Status ready = (*client)->initialize();
  ASSERT_TRUE(ready) << ready.error().message;
  auto call = (*client)->request(
      "tools/call", mcp_tool_call_params("read_text_file", Json{{"path", (root / "notes.txt").string()}}), nullptr);
  ASSERT_TRUE(call) << call.error().message;
  auto text = mcp_tool_result_text(*call);
  ASSERT_TRUE(text) << text.error().message;
  EXPECT_EQ(*text, "first line\nsecond line\n");
  // Outside its folder the server refuses, and says so as a tool error.
  auto outside = (*client)->request("tools/call", mcp_tool_call_params("read_text_file", Json{{"path", "/etc/hostname"}}),
                                    nullptr);
  // The refusal is a well-formed reply, so the request itself succeeds; it is mcp_tool_result_text
  // that turns it into a failure.
  ASSERT_TRUE(outside) << outside.error().message;
  EXPECT_FALSE(mcp_tool_result_text(*outside));
  // Its banner went to its error output.
  EXPECT_TRUE(testing::wait_until([&] {
    return (*client)->stderr_tail().find("Secure MCP Filesystem Server running on stdio") != std::string::npos;
  })) << (*client)->stderr_tail();
}

// The parameter picks the form of the server's replies: true starts it with --json, false leaves
// it on event streams.
class McpHttpPeer : public ::testing::TestWithParam<bool> {};

TEST_P(McpHttpPeer, ServerEverythingEchoesOverOneSession) {
  REQUIRE_NPM_PACKAGE("@modelcontextprotocol/sdk/dist/esm/server/streamableHttp.js");
  testing::McpNodeFixture fixture("everything_http.mjs", GetParam() ? std::vector<std::string>{"--json"}
                                                                      : std::vector<std::string>{});
  // This check comes before the first use of url(), because a fixture with a reason set has no
  // server to offer.
  if (fixture.why()) PEER_UNAVAILABLE(*fixture.why());
  tools::McpServerConfig entry;
  entry.name = "everything";
  entry.transport = tools::McpTransport::Http;
  entry.url = fixture.url();

  // A tool call over a fresh session: the server refuses any message of a
  // session whose id it does not get back.
  auto echoed = call_mcp_http_once(entry, "echo", Json{{"message", "hi"}}, {});
  ASSERT_TRUE(echoed) << echoed.error().message;
  EXPECT_EQ(*echoed, "Echo: hi");

  // The same steps are now taken one at a time, on a second session that owes nothing to the call
  // above.
  auto session = McpHttpSession::open(entry, {});
  ASSERT_TRUE(session) << session.error().message;
  ASSERT_TRUE((*session)->request_on_worker("initialize", mcp_initialize_params()));
  // The id can be looked for only now, as the server hands it out with its answer to initialize.
  ASSERT_TRUE((*session)->session_id());
  (*session)->notify_initialized();
  // Success here also shows that the session sends its id back, since the server turns away
  // messages without it.
  auto list = (*session)->request_on_worker("tools/list", Json::object());
  ASSERT_TRUE(list) << list.error().message;
  const auto names = tool_names(*list);
  EXPECT_NE(std::find(names.begin(), names.end(), "echo"), names.end());
}

// The lambda replaces the default suffixes 0 and 1, so a failure reads as .../JsonBodies or
// .../EventStreams. GoogleTest needs these names to be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(Replies, McpHttpPeer, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "JsonBodies" : "EventStreams";
                         });

}  // namespace
}  // namespace vessarin::agent::mcp_client
