// OAuth discovery against real peers from npm: the MCP SDK's own client as
// the oracle over servers laying their metadata out in each conforming way
// (support/mcp/oauth_layouts.mjs), and a protected server built of the SDK's
// bearer guard and metadata router in front of oidc-provider
// (support/mcp/protected_sdk.mjs): discovery, client registration and the
// headless driver's probe of it.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "agent/mcp_client/mcp_token_refresh.hpp"
#include "agent/mcp_oauth/oauth_discovery.hpp"
#include "support/driver_command.hpp"
#include "support/mcp_node_fixture.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"

namespace vessarin::agent::mcp_oauth {
namespace {

// The tests start a Node fixture script, wait for the JSON events it reports, run the discovery
// code against the fixture's address and compare the two results. The layout test takes the SDK
// client's answer as the expected one, while the guarded-server tests take the metadata document
// that the fixture reports. Each test first requires its npm packages, then checks that the
// fixture started, and only then reads events. The probe test reaches discovery through the driver
// command, run in a temporary workspace, rather than by calling the functions itself.
constexpr const char* kSdkAuth = "@modelcontextprotocol/sdk/dist/esm/client/auth.js";
constexpr const char* kOidcProvider = "oidc-provider/lib/index.js";

// The fixture's first event of `kind`, once it came.
nlohmann::json first_event(testing::McpNodeFixture& fixture, const std::string& kind) {
  // If the wait runs out the result is a JSON null, so callers assert is_object() before they
  // index into it.
  if (!testing::wait_until([&] { return !fixture.events(kind).empty(); })) return nullptr;
  return fixture.events(kind).front();
}

// Builds the MCP address from the fixture's first output line, a JSON object that may name a
// "path"; without one the path is /mcp. front() needs a line to be there, so call this once the
// fixture has reported something.
std::string fixture_mcp_url(testing::McpNodeFixture& fixture) {
  const nlohmann::json first = nlohmann::json::parse(fixture.lines().front());
  return fixture.url(first.value("path", std::string("/mcp")));
}

TEST(OAuthDiscoveryPeer, MatchesTheSdkClientOnEachLayout) {
  REQUIRE_NPM_PACKAGE(kSdkAuth);
  struct Case {
    const char* layout;
    const char* scope;  // null: both fail
  };
  // The scopes are written out here rather than taken from the SDK's event, so they pin our own
  // scope choice. A null scope marks the layout where discovery has to fail on both sides.
  const Case cases[] = {
      {"path-resource", "notes"},
      {"root-resource", "openid profile offline_access"},
      {"issuer-path", "openid profile offline_access"},
      {"openid-only", "openid profile offline_access"},
      {"header", "notes:read notes:write"},
      {"none", ""},
      {"mismatch", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout);
    testing::McpNodeFixture fixture("oauth_layouts.mjs", {c.layout});
    ASSERT_FALSE(fixture.why()) << *fixture.why();
    const nlohmann::json sdk = first_event(fixture, "sdk");
    ASSERT_TRUE(sdk.is_object());
    const std::string url = fixture_mcp_url(fixture);
    auto client = mcp_client::mcp_auth_http_client();
    // The first star on client opens the result and the second the handle inside it, so the result
    // has to be checked before either is used.
    ASSERT_TRUE(client);
    auto ours = discover_auth_server(**client, url);
    // Handled before the endpoint checks, because a failed discovery has no endpoints to compare.
    // The error prefix proves that the refusal came from the resource comparison and not from,
    // say, a failed connection.
    if (c.scope == nullptr) {
      EXPECT_TRUE(sdk.contains("error")) << sdk.dump();
      ASSERT_FALSE(ours);
      EXPECT_TRUE(ours.error().message.starts_with("protected resource metadata is for ")) << ours.error().message;
      continue;
    }
    ASSERT_FALSE(sdk.contains("error")) << sdk.dump();
    ASSERT_TRUE(ours) << ours.error().message;
    EXPECT_EQ(ours->authorization_endpoint, sdk["authorization_endpoint"].get<std::string>());
    EXPECT_EQ(ours->token_endpoint, sdk["token_endpoint"].get<std::string>());
    // This endpoint is optional on our side, so value_or avoids opening an empty optional. The
    // SDK's event must hold a string here, since get<std::string>() throws on other types.
    EXPECT_EQ(ours->registration_endpoint.value_or(""), sdk["registration_endpoint"].get<std::string>());
    EXPECT_EQ(ours->scope, c.scope);
  }
}

TEST(OAuthDiscoveryPeer, FindsAndRegistersWithAnOidcProviderBehindTheSdksGuard) {
  REQUIRE_NPM_PACKAGE(kSdkAuth);
  REQUIRE_NPM_PACKAGE(kOidcProvider);
  testing::McpNodeFixture fixture("protected_sdk.mjs", {});
  ASSERT_FALSE(fixture.why()) << *fixture.why();
  const nlohmann::json metadata = first_event(fixture, "metadata");
  ASSERT_TRUE(metadata.is_object());
  // A reference into metadata, which therefore has to stay alive and unchanged for the rest of the
  // test.
  const nlohmann::json& doc = metadata["doc"];

  auto client = mcp_client::mcp_auth_http_client();
  ASSERT_TRUE(client);
  auto found = discover_auth_server(**client, fixture.url("/mcp"));
  ASSERT_TRUE(found) << found.error().message;
  EXPECT_EQ(found->authorization_endpoint, doc["authorization_endpoint"].get<std::string>());
  EXPECT_EQ(found->token_endpoint, doc["token_endpoint"].get<std::string>());
  ASSERT_TRUE(found->registration_endpoint);
  EXPECT_EQ(*found->registration_endpoint, doc["registration_endpoint"].get<std::string>());
  EXPECT_EQ(found->scope, "openid offline_access");
  // The same address that just gave a browser sign-in must yield no server for the device flow.
  EXPECT_FALSE(find_device_auth_server(**client, fixture.url("/mcp")));

  // The two callback addresses differ only in their host. They are only registered here; the test
  // opens no listener on that port.
  const std::string ip = "http://127.0.0.1:43117/callback";
  const std::string localhost = "http://localhost:43117/callback";
  auto registered = register_mcp_client(**client, *found->registration_endpoint, ip, localhost);
  ASSERT_TRUE(registered) << registered.error().message;
  EXPECT_FALSE(registered->client_id.empty());
  EXPECT_FALSE(registered->client_secret);  // a public client
  // The fixture's own record of the registration. JSON arrays compare in order, so the loopback IP
  // address must come first and localhost second.
  const nlohmann::json event = first_event(fixture, "registered");
  ASSERT_TRUE(event.is_object());
  EXPECT_EQ(event["client_id"], registered->client_id);
  EXPECT_EQ(event["redirect_uris"], nlohmann::json::array({ip, localhost}));
}

TEST(OAuthDiscoveryPeer, TheDriversProbeNamesTheBrowserSignIn) {
  REQUIRE_NPM_PACKAGE(kSdkAuth);
  REQUIRE_NPM_PACKAGE(kOidcProvider);
  testing::McpNodeFixture fixture("protected_sdk.mjs", {});
  ASSERT_FALSE(fixture.why()) << *fixture.why();
  const nlohmann::json metadata = first_event(fixture, "metadata");
  ASSERT_TRUE(metadata.is_object());

  testing::TempDir dir("vessarin-oauth-probe");
  const std::filesystem::path ws = dir.path() / "ws";
  const std::filesystem::path config = dir.path() / "config";
  std::filesystem::create_directories(ws / ".vessarin");
  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // the driver starts. The innermost braces build one object and the pair around them makes
  // "servers" an array with that single entry.
  std::ofstream(ws / ".vessarin" / "mcp.json", std::ios::binary)
      << nlohmann::json{{"servers", {{{"name", "guarded"}, {"transport", "http"}, {"url", fixture.url("/mcp")}}}}}.dump(2);
  platform::EnvChanges no_keyring;
  // Both driver runs go without the session bus address, which keeps a desktop keyring reached
  // over that bus out of the result.
  no_keyring.remove = {"DBUS_SESSION_BUS_ADDRESS"};
  // Accepting comes before probing, and both commands must get the same config folder and
  // workspace to be about the same server entry.
  const auto accepted =
      testing::run_driver_command(config, {"mcp", "accept", "--yes", "--workspace", ws.string()}, no_keyring);
  ASSERT_EQ(accepted.code, 0) << accepted.out << accepted.err;
  const auto probed =
      testing::run_driver_command(config, {"mcp", "probe", "guarded", "--workspace", ws.string()}, no_keyring);
  // A server that still needs a sign-in counts as a failed probe, yet standard output must carry
  // the JSON that describes the sign-in.
  EXPECT_EQ(probed.code, 1) << probed.out << probed.err;
  // The last argument turns parse exceptions off. Output that is not JSON becomes a discarded
  // value, which the is_object() check rejects while printing the raw text.
  const nlohmann::json line = nlohmann::json::parse(probed.out, nullptr, false);
  ASSERT_TRUE(line.is_object()) << probed.out;
  EXPECT_EQ(line["ok"], false);
  ASSERT_TRUE(line.contains("sign_in")) << probed.out;
  const nlohmann::json& sign_in = line["sign_in"];
  EXPECT_EQ(sign_in["flow"], "browser") << probed.out;
  EXPECT_EQ(sign_in["authorization_endpoint"], metadata["doc"]["authorization_endpoint"]);
  EXPECT_EQ(sign_in["token_endpoint"], metadata["doc"]["token_endpoint"]);
  EXPECT_EQ(sign_in["registration_endpoint"], metadata["doc"]["registration_endpoint"]);
  EXPECT_EQ(sign_in["scope"], "openid offline_access");
}

}  // namespace
}  // namespace vessarin::agent::mcp_oauth
