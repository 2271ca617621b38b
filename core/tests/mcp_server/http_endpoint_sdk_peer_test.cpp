// The MCP SDK's own HTTP client (npm) against the built-in server's real
// endpoint, the way outside agents reach it: several clients at once, each
// listing the tools again and again, all answered in full, while a flood of
// idle connections holds the port.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/mcp_server_services.hpp"
#include "engine/program_engine.hpp"
#include "mcp_server/http_endpoint.hpp"
#include "mcp_server/mcp_server.hpp"
#include "mcp_server/tool_list.hpp"
#include "platform/process.hpp"
#include "support/mcp_node_fixture.hpp"
#include "support/test_env.hpp"
#include "util/json.hpp"

namespace vessarin::mcp_server {
namespace {

// Starts a BuiltinMcpServer over a real engine, opens 200 loopback sockets that never send a byte,
// then runs a node script against the server's URL and judges the JSON it prints. The server's
// handler passes requests to handle_mcp_request with services taken from the engine, so the engine
// has to outlive the server. The sockets stay open until the script has ended.
const std::string kToken = "tok_sdk_flood_0123456789abcdefghijklmnopqrstuvw";

// Returns a connected descriptor that the caller must close, or -1 when the connect fails.
int connect_idle(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

TEST(McpHttpEndpointSdkPeer, EightClientsAtOnceEachListFiftyTimesBesideAFloodOfIdleConnections) {
  REQUIRE_NPM_PACKAGE("@modelcontextprotocol/sdk/dist/esm/client/streamableHttp.js");
  REQUIRE_PEER("node");
  engine::EngineOptions options = engine::program_engine_options({});
  options.sandbox_grants_record = std::nullopt;
  auto created = engine::Engine::create(std::move(options));
  ASSERT_TRUE(created) << created.error().message;
  std::unique_ptr<engine::Engine> engine = std::move(*created);
  McpEndpointOptions endpoint;
  endpoint.first_port = 0;
  endpoint.last_port = 0;
  // Locals are destroyed in reverse order, so the server goes before the engine its services came
  // from. Keep the engine declared above it.
  BuiltinMcpServer server(
      [services = engine::mcp_server_services(*engine)](const std::optional<std::filesystem::path>& ws,
                                                        const Json& body) {
        return handle_mcp_request(services, ws, body);
      },
      std::make_shared<McpServerWorkspace>(), kToken, endpoint);
  ASSERT_TRUE(server.url());
  const int port = std::stoi(server.url()->substr(std::string("http://127.0.0.1:").size()));

  std::vector<int> idle;
  for (int i = 0; i < 200; ++i) idle.push_back(connect_idle(port));

  platform::ProcessSpec spec;
  spec.argv = {"node", (testing::source_dir() / "core/tests/support/mcp/builtin_server_http_clients.mjs").string(),
               testing::npm_dir().string(), *server.url(), kToken, "8", "50"};
  spec.timeout = std::chrono::seconds(120);
  auto ran = platform::run_process(spec);
  // Closed ahead of the ASSERTs, since a failing one returns from the test at once and would leave
  // the sockets open.
  for (const int fd : idle) ::close(fd);
  ASSERT_TRUE(ran) << ran.error().message;
  ASSERT_TRUE(ran->success()) << ran->stderr_text;
  // With exceptions off, bad output becomes a discarded value, which is no object, so the next
  // check fails and prints the text.
  const Json seen = Json::parse(ran->stdout_text, nullptr, false);
  ASSERT_TRUE(seen.is_object()) << ran->stdout_text;
  EXPECT_EQ(seen.at("errors"), Json::array()) << ran->stdout_text;
  // 8 clients times 50 listings each.
  EXPECT_EQ(seen.at("answered"), 400);
  EXPECT_EQ(seen.at("toolCounts"), Json::array({builtin_mcp_tools().size()})) << ran->stdout_text;
  EXPECT_LE(server.open_connections(), kMcpMaxConnections);
}

}  // namespace
}  // namespace vessarin::mcp_server
