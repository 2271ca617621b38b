// The engine's MCP client over a loopback server that refuses without
// sign-in: the probe fails for authentication, and the discovery the brain
// tools then read names the advertised authorization server and device-code
// server.
#include <gtest/gtest.h>

#include <string>

#include "agent/mcp_client/mcp_connections.hpp"
#include "agent/mcp_oauth/mcp_engine_client.hpp"
#include "support/script_server.hpp"
#include "support/temp_dir.hpp"

namespace vessarin::agent::mcp_oauth {
namespace {

using testing::json_response;
using testing::ScriptedResponse;

TEST(EngineMcpClientOAuth, ARefusedProbeFindsTheAdvertisedSignIn) {
  testing::TempDir dir("vessarin-engine-oauth");
  testing::ScriptServer server;
  const std::string base = server.base_url();
  ScriptedResponse refused;
  refused.method = "POST";
  refused.path = "/mcp";
  refused.status = 401;
  refused.headers = {{"WWW-Authenticate", "Bearer resource_metadata=\"" + base + "/prm\""}};
  refused.pieces = {"Unauthorized"};
  server.add(refused);
  ScriptedResponse resource = json_response(
      200, R"({"authorization_servers":[")" + base + R"("],"higgsfield_auth_hints":{"options":[)"
               R"({"flow":"device_code","authorization_server":")" + base + R"(/device"}]}})");
  resource.path = "/prm";
  server.add(resource);
  ScriptedResponse metadata = json_response(
      200, R"({"authorization_endpoint":")" + base + R"(/a","token_endpoint":")" + base +
               R"(/t","scopes_supported":["openid"],"registration_endpoint":")" + base + R"(/r"})");
  metadata.path = "/.well-known/oauth-authorization-server";
  server.add(metadata);

  mcp_client::McpConnections::Setup setup;
  setup.accepted = workspace::AcceptedFiles::in_folder(dir.path() / "accepted");
  mcp_client::McpConnections connections(std::move(setup));
  const std::shared_ptr<const tools::McpClient> client = engine_mcp_client(connections);

  tools::McpServerConfig entry;
  entry.name = "remote";
  entry.transport = tools::McpTransport::Http;
  entry.url = base + "/mcp";
  auto probed = client->probe_server(entry);
  ASSERT_FALSE(probed);
  EXPECT_NE(probed.error().message.find("401"), std::string::npos) << probed.error().message;

  auto found = client->discover_authorization_server(*entry.url);
  ASSERT_TRUE(found) << found.error().message;
  EXPECT_EQ(found->authorization_endpoint, base + "/a");
  EXPECT_EQ(found->token_endpoint, base + "/t");
  EXPECT_EQ(found->scopes, "openid offline_access");
  EXPECT_EQ(found->registration_endpoint, base + "/r");
  auto http = client->oauth_http_client();
  ASSERT_TRUE(http);
  EXPECT_EQ(client->discover_device_flow(*http, *entry.url), base + "/device");
  EXPECT_FALSE(client->discover_device_flow(tools::OAuthHttpClient{}, *entry.url));
}

}  // namespace
}  // namespace vessarin::agent::mcp_oauth
