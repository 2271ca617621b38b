// OAuth discovery and client registration against loopback servers that lay
// their metadata out in each of the ways a server may: named by the 401's
// challenge, beside the server's path, at the origin's root, under an
// issuer with or without a path, OpenID only, or not at all.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/mcp_client/mcp_token_refresh.hpp"
#include "agent/mcp_oauth/oauth_discovery.hpp"
#include "support/script_server.hpp"

namespace vessarin::agent::mcp_oauth {
namespace {

using testing::json_response;
using testing::ScriptedResponse;
using testing::ScriptServer;

struct Served {
  std::string path;  // "{base}" in bodies stands for the server's address
  int status = 200;
  std::string body;
};

std::string with_base(std::string text, const std::string& base) {
  for (std::size_t at = text.find("{base}"); at != std::string::npos; at = text.find("{base}", at + base.size())) {
    text.replace(at, 6, base);
  }
  return text;
}

void serve_all(ScriptServer& server, const std::vector<Served>& served) {
  for (const Served& s : served) {
    ScriptedResponse response = json_response(s.status, with_base(s.body, server.base_url()));
    response.path = s.path;
    server.add(std::move(response));
  }
}

std::unique_ptr<platform::HttpClient> auth_client() {
  auto client = mcp_client::mcp_auth_http_client();
  EXPECT_TRUE(client);
  return std::move(client).value();
}

const char* const kEndpointsDoc =
    R"({"issuer":"{base}","authorization_endpoint":"{base}/oauth/authorize","token_endpoint":"{base}/oauth/token",)"
    R"("registration_endpoint":"{base}/oauth/register","scopes_supported":["openid","profile"],)"
    R"("code_challenge_methods_supported":["S256"]})";

TEST(OAuthDiscovery, TheChallengeNamesTheMetadataAndTheScope) {
  ScriptServer server;
  ScriptedResponse refused;
  refused.method = "POST";
  refused.path = "/mcp";
  refused.status = 401;
  refused.headers = {{"WWW-Authenticate", "Basic realm=\"mcp\""},
                     {"WWW-Authenticate", "Bearer error=\"invalid_token\", resource_metadata=\"" +
                                              server.base_url() + "/meta/prm\", scope=\"notes:read notes:write\""}};
  refused.pieces = {"Unauthorized"};
  server.add(refused);
  serve_all(server, {{"/meta/prm", 200,
                      R"({"resource":"{base}/mcp","authorization_servers":["{base}/issuer"],"scopes_supported":["x"]})"},
                     {"/.well-known/oauth-authorization-server/issuer", 200, kEndpointsDoc}});
  auto client = auth_client();
  auto found = discover_auth_server(*client, server.base_url() + "/mcp");
  ASSERT_TRUE(found) << found.error().message;
  EXPECT_EQ(found->authorization_endpoint, server.base_url() + "/oauth/authorize");
  EXPECT_EQ(found->token_endpoint, server.base_url() + "/oauth/token");
  EXPECT_EQ(found->registration_endpoint, server.base_url() + "/oauth/register");
  EXPECT_EQ(found->scope, "notes:read notes:write");

  const std::vector<testing::RecordedRequest> requests = server.requests();
  ASSERT_GE(requests.size(), 3u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].header("Authorization"), "");
  EXPECT_NE(requests[0].body.find("\"method\":\"initialize\""), std::string::npos);
  EXPECT_EQ(requests[1].path(), "/meta/prm");
  EXPECT_EQ(requests[1].header("MCP-Protocol-Version"), "2025-03-26");
  EXPECT_EQ(requests[1].header("User-Agent"), "Mozilla/5.0 Vessarin MCP");
}

struct Layout {
  const char* name;
  const char* path;  // of the MCP URL
  std::vector<Served> served;
  const char* authorize;  // expected, after "{base}"; null: `error` expected
  const char* scope;
  const char* error;  // "{base}" for the address
};

TEST(OAuthDiscovery, FindsTheEndpointsOfEachLayout) {
  const std::vector<Layout> layouts = {
      {"path-aware resource, issuer at the root",
       "/v1/mcp",
       {{"/.well-known/oauth-protected-resource/v1/mcp", 200,
         R"({"resource":"{base}/v1","authorization_servers":["{base}"],"scopes_supported":["mcp"]})"},
        {"/.well-known/oauth-authorization-server", 200, kEndpointsDoc}},
       "/oauth/authorize", "mcp", nullptr},
      {"resource at the root only, the authorization server's scope rule",
       "/v1/mcp",
       {{"/.well-known/oauth-protected-resource", 200, R"({"authorization_servers":["{base}/"]})"},
        {"/.well-known/oauth-authorization-server", 200, kEndpointsDoc}},
       "/oauth/authorize", "openid profile offline_access", nullptr},
      {"issuer with a path, RFC 8414 inserted",
       "/mcp",
       {{"/.well-known/oauth-protected-resource/mcp", 200, R"({"authorization_servers":["{base}/tenant/a"]})"},
        {"/.well-known/oauth-authorization-server/tenant/a", 200, kEndpointsDoc}},
       "/oauth/authorize", "openid profile offline_access", nullptr},
      {"issuer with a path, OpenID inserted",
       "/mcp",
       {{"/.well-known/oauth-protected-resource", 200, R"({"authorization_servers":["{base}/tenant/a"]})"},
        {"/.well-known/openid-configuration/tenant/a", 200, kEndpointsDoc}},
       "/oauth/authorize", "openid profile offline_access", nullptr},
      {"issuer with a path, OpenID appended",
       "/mcp",
       {{"/.well-known/oauth-protected-resource", 200, R"({"authorization_servers":["{base}/tenant/a"]})"},
        {"/tenant/a/.well-known/openid-configuration", 200, kEndpointsDoc}},
       "/oauth/authorize", "openid profile offline_access", nullptr},
      {"issuer with a path, RFC 8414 appended",
       "/mcp",
       {{"/.well-known/oauth-protected-resource", 200, R"({"authorization_servers":["{base}/tenant/a"]})"},
        {"/tenant/a/.well-known/oauth-authorization-server", 200, kEndpointsDoc}},
       "/oauth/authorize", "openid profile offline_access", nullptr},
      {"issuer at the root, OpenID only",
       "/mcp",
       {{"/.well-known/oauth-protected-resource", 200, R"({"authorization_servers":["  ", " {base} "]})"},
        {"/.well-known/openid-configuration", 200, kEndpointsDoc}},
       "/oauth/authorize", "openid profile offline_access", nullptr},
      {"no resource document: the origin is the issuer",
       "/mcp",
       {{"/.well-known/oauth-protected-resource", 404, R"({"error":"nope"})"},
        {"/.well-known/oauth-authorization-server", 200, kEndpointsDoc}},
       "/oauth/authorize", "openid profile offline_access", nullptr},
      {"no metadata at all: the default endpoints", "/mcp", {}, "/authorize", "", nullptr},
      {"a document about another resource",
       "/mcp",
       {{"/.well-known/oauth-protected-resource/mcp", 200,
         R"({"resource":"{base}/other","authorization_servers":["{base}"]})"}},
       nullptr, nullptr, "protected resource metadata is for {base}/other, not {base}/mcp"},
      {"a named issuer publishing nothing",
       "/mcp",
       {{"/.well-known/oauth-protected-resource", 200, R"({"authorization_servers":["{base}/as/"]})"}},
       nullptr, nullptr,
       "{base}/as/.well-known/oauth-authorization-server: authorization server metadata not advertised (GET "
       "{base}/as/.well-known/oauth-authorization-server: HTTP 404)"},
      {"metadata that is a web page",
       "/mcp",
       {{"/.well-known/oauth-protected-resource", 200, R"({"authorization_servers":["{base}"]})"},
        {"/.well-known/oauth-authorization-server", 200, "<html>sign in</html>"}},
       nullptr, nullptr, "authorization server metadata not advertised (GET {base}/.well-known/openid-configuration: HTTP 404)"},
      {"a key given twice",
       "/mcp",
       {{"/.well-known/oauth-authorization-server", 200,
         R"({"authorization_endpoint":"{base}/a","token_endpoint":"{base}/t","token_endpoint":"{base}/u"})"}},
       nullptr, nullptr, "{base}/.well-known/oauth-authorization-server: duplicate field `token_endpoint`"},
      {"an empty authorization endpoint",
       "/mcp",
       {{"/.well-known/oauth-authorization-server", 200, R"({"authorization_endpoint":"","token_endpoint":"{base}/t"})"}},
       nullptr, nullptr, "{base}: authorization_endpoint missing"},
      {"no token endpoint",
       "/mcp",
       {{"/.well-known/oauth-authorization-server", 200, R"({"authorization_endpoint":"{base}/a"})"}},
       nullptr, nullptr, "{base}: token_endpoint missing"},
      {"PKCE without S256",
       "/mcp",
       {{"/.well-known/oauth-authorization-server", 200,
         R"({"authorization_endpoint":"{base}/a","token_endpoint":"{base}/t","code_challenge_methods_supported":["plain"]})"}},
       nullptr, nullptr, "authorization server does not support PKCE S256"},
      {"a token endpoint in plain http elsewhere",
       "/mcp",
       {{"/.well-known/oauth-authorization-server", 200,
         R"({"authorization_endpoint":"{base}/a","token_endpoint":"http://auth.example.com/token"})"}},
       nullptr, nullptr, "http://auth.example.com/token: not an https address"},
  };
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.name);
    ScriptServer server;
    serve_all(server, layout.served);
    const std::string base = server.base_url();
    auto client = auth_client();
    auto found = discover_auth_server(*client, "  " + base + layout.path + "  ");
    if (layout.authorize == nullptr) {
      ASSERT_FALSE(found);
      EXPECT_NE(found.error().message.find(with_base(layout.error, base)), std::string::npos) << found.error().message;
      continue;
    }
    ASSERT_TRUE(found) << found.error().message;
    EXPECT_EQ(found->authorization_endpoint, base + layout.authorize);
    EXPECT_EQ(found->scope, layout.scope);
  }
}

TEST(OAuthDiscovery, DefaultEndpointsAndRegistrationPresence) {
  ScriptServer server;
  auto client = auth_client();
  auto fallback = discover_auth_server(*client, server.base_url() + "/mcp");
  ASSERT_TRUE(fallback) << fallback.error().message;
  EXPECT_EQ(*fallback, (AuthServerEndpoints{server.base_url() + "/authorize", server.base_url() + "/token", "",
                                            server.base_url() + "/register"}));

  ScriptServer none;
  serve_all(none, {{"/.well-known/oauth-authorization-server", 200,
                    R"({"authorization_endpoint":"{base}/a","token_endpoint":"{base}/t","registration_endpoint":""})"}});
  auto found = discover_auth_server(*client, none.base_url());
  ASSERT_TRUE(found) << found.error().message;
  EXPECT_FALSE(found->registration_endpoint);

  ScriptServer absent;
  serve_all(absent, {{"/.well-known/oauth-authorization-server", 200,
                      R"({"authorization_endpoint":"{base}/a","token_endpoint":"{base}/t"})"}});
  auto without = discover_auth_server(*client, absent.base_url() + "/mcp");
  ASSERT_TRUE(without) << without.error().message;
  EXPECT_FALSE(without->registration_endpoint);
  EXPECT_EQ(without->token_endpoint, absent.base_url() + "/t");
}

TEST(OAuthDiscovery, BadMcpUrlsFail) {
  auto client = auth_client();
  auto no_host = discover_auth_server(*client, "https://");
  ASSERT_FALSE(no_host);
  EXPECT_EQ(no_host.error().message, "MCP url has no host");
  auto not_url = discover_auth_server(*client, "not a url");
  ASSERT_FALSE(not_url);
  EXPECT_TRUE(not_url.error().message.starts_with("bad MCP url: ")) << not_url.error().message;
  EXPECT_FALSE(find_device_auth_server(*client, "not a url"));
  EXPECT_FALSE(find_device_auth_server(*client, "https://"));
}

TEST(DeviceAuthServer, HintsFirstThenAnAuthorizationServerNamedSo) {
  struct Case {
    const char* doc;
    const char* found;  // after "{base}"-expansion; null: none
  };
  const Case cases[] = {
      {R"({"higgsfield_auth_hints":{"options":[{"flow":"Device_Code","authorization_server":"https://x"},)"
       R"({"flow":"device_code","authorization_server":"  "},{"flow":"device_code","authorization_server":" https://d.example/device "}]}})",
       "https://d.example/device"},
      {R"({"higgsfield_auth_hints":{"options":[{"flow":"device_code"}]},"authorization_servers":["https://a/device-auth"]})",
       nullptr},
      {R"({"authorization_servers":["https://a.example/device"," https://a.example/device_authorization "]})",
       "https://a.example/device_authorization"},
      {R"({"authorization_servers":["https://a.example/oauth"]})", nullptr},
      {R"({"authorization_servers":["https://a.example/device-auth"],"authorization_servers":[]})", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.doc);
    ScriptServer server;
    serve_all(server, {{"/.well-known/oauth-protected-resource", 200, c.doc}});
    auto client = auth_client();
    const std::optional<std::string> found = find_device_auth_server(*client, server.base_url() + "/mcp");
    if (c.found == nullptr) {
      EXPECT_FALSE(found) << *found;
    } else {
      EXPECT_EQ(found, c.found);
    }
  }
  ScriptServer missing;
  auto client = auth_client();
  EXPECT_FALSE(find_device_auth_server(*client, missing.base_url() + "/mcp"));
}

TEST(ClientRegistrationExchange, SendsThePublicNativeClientAndReadsTheReply) {
  ScriptServer server;
  serve_all(server, {{"/register", 201, R"({"client_id":"client-7","client_secret":"s3","client_name":"Vessarin"})"}});
  auto client = auth_client();
  auto registered = register_mcp_client(*client, server.base_url() + "/register", "http://127.0.0.1:5000/callback",
                                        "http://localhost:5000/callback");
  ASSERT_TRUE(registered) << registered.error().message;
  EXPECT_EQ(registered->client_id, "client-7");
  EXPECT_EQ(registered->client_secret, "s3");
  const testing::RecordedRequest sent = server.requests().at(0);
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.header("MCP-Protocol-Version"), "2025-03-26");
  EXPECT_EQ(sent.header("Content-Type"), "application/json");
  EXPECT_EQ(sent.body,
            R"({"client_name":"Vessarin","redirect_uris":["http://127.0.0.1:5000/callback","http://localhost:5000/callback"],)"
            R"("grant_types":["authorization_code","refresh_token"],"response_types":["code"],)"
            R"("token_endpoint_auth_method":"none","application_type":"native"})");
}

TEST(ClientRegistrationExchange, ReportsRefusalsAndBadReplies) {
  ScriptServer server;
  std::string page = "<html>" + std::string(10 * 1024, 'x') + "</html>";
  page.replace(6, 2, "\xc3\xa9");  // one two-byte character among the first 240
  ScriptedResponse refused = json_response(400, page);
  refused.path = "/refuse";
  server.add(refused);
  serve_all(server, {{"/no-id", 200, R"({"client_secret":"s"})"}});
  auto client = auth_client();
  auto http = register_mcp_client(*client, server.base_url() + "/refuse", "a", "b");
  ASSERT_FALSE(http);
  const std::string prefix = "client registration HTTP 400: ";
  ASSERT_TRUE(http.error().message.starts_with(prefix));
  EXPECT_EQ(http.error().message.substr(prefix.size()), page.substr(0, 241));

  auto no_id = register_mcp_client(*client, server.base_url() + "/no-id", "a", "b");
  ASSERT_FALSE(no_id);
  EXPECT_TRUE(no_id.error().message.starts_with("client registration JSON: ")) << no_id.error().message;
  EXPECT_NE(no_id.error().message.find("client_id"), std::string::npos);

  auto unsafe = register_mcp_client(*client, "http://auth.example.com/register", "a", "b");
  ASSERT_FALSE(unsafe);
  EXPECT_EQ(unsafe.error().message, "http://auth.example.com/register: not an https address");

  auto closed = register_mcp_client(*client, "http://127.0.0.1:1/register", "a", "b");
  ASSERT_FALSE(closed);
  EXPECT_TRUE(closed.error().message.starts_with("client registration: ")) << closed.error().message;
}

}  // namespace
}  // namespace vessarin::agent::mcp_oauth
