// The MCP OAuth documents' strict readers, the origin of an MCP URL, the
// scope rules, the address test and the Bearer challenge.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/mcp_oauth/device_sign_in.hpp"
#include "agent/mcp_oauth/oauth_discovery.hpp"
#include "agent/mcp_oauth/oauth_documents.hpp"

namespace vessarin::agent::mcp_oauth {
namespace {

// Fixed strings go through the OAuth readers and address helpers, and the tests compare the parsed
// fields, address lists or error texts; no server is contacted. The tests share no state and can
// run in any order. Together they pin the pure steps that discovery and device sign-in build on:
// finding an origin, listing metadata addresses, reading the JSON documents, choosing a scope and
// spacing the polls. Many are tables, so a new rule usually needs just another row.
TEST(McpUrlOrigin, KeepsSchemeHostAndOnlyAnUnusualPort) {
  struct Case {
    const char* url;
    const char* origin;
  };
  // Blanks around the URL, the path, the query and the fragment all go, and scheme and host become
  // lower case. A port is dropped only when it is the scheme's default: 443 goes with https and 80
  // with http, while 8443 and 7011 stay.
  const Case cases[] = {
      {"  https://mcp.example.com/v1/mcp?x=1#f  ", "https://mcp.example.com"},
      {"https://mcp.example.com:443/mcp", "https://mcp.example.com"},
      {"https://mcp.example.com:8443/mcp", "https://mcp.example.com:8443"},
      {"http://127.0.0.1:80/", "http://127.0.0.1"},
      {"http://127.0.0.1:7011/mcp", "http://127.0.0.1:7011"},
      {"HTTPS://Mcp.Example.com/mcp", "https://mcp.example.com"},
  };
  for (const Case& c : cases) {
    auto origin = mcp_url_origin(c.url);
    ASSERT_TRUE(origin) << c.url << ": " << origin.error().message;
    EXPECT_EQ(*origin, c.origin) << c.url;
  }
}

TEST(McpUrlOrigin, RefusesWhatIsNoUrlWithAHost) {
  auto no_host = mcp_url_origin("https://");
  ASSERT_FALSE(no_host);
  EXPECT_EQ(no_host.error().message, "MCP url has no host");
  // Either message is accepted, because the test does not fix whether such a string fails as a
  // malformed URL or for want of a host.
  for (const char* bad : {"not a url", "", "mcp.example.com/mcp", "https://exa mple.com/mcp"}) {
    auto origin = mcp_url_origin(bad);
    ASSERT_FALSE(origin) << bad;
    EXPECT_TRUE(origin.error().message.starts_with("bad MCP url: ") || origin.error().message == "MCP url has no host")
        << bad << ": " << origin.error().message;
  }
}

TEST(OAuthScope, FollowsTheSupportedList) {
  struct Case {
    std::vector<std::string> supported;
    const char* scope;
  };
  // offline_access is added at the end only when openid is listed and offline_access is not. So
  // openid, profile gains it, a list that already has it keeps its order, and read, write stays as
  // it is. The match is case-sensitive: OpenID gains nothing. Entries are trimmed first, and those
  // made only of blanks vanish.
  const Case cases[] = {
      {{"openid", "profile"}, "openid profile offline_access"},
      {{"openid", "offline_access", "profile"}, "openid offline_access profile"},
      {{"read", "write"}, "read write"},
      {{"  openid ", "", "  "}, "openid offline_access"},
      {{}, ""},
      {{"OpenID"}, "OpenID"},
  };
  for (const Case& c : cases) EXPECT_EQ(scope_from_supported(c.supported), c.scope);
  EXPECT_EQ(join_scopes({" a ", "", "b"}), "a b");
}

TEST(OAuthAddress, OnlyHttpsOrHttpToThisComputer) {
  for (const char* safe : {"https://auth.example.com/token", "http://127.0.0.1:9/authorize", "http://localhost/x",
                           "http://[::1]:5/t", " https://auth.example.com/device "}) {
    EXPECT_TRUE(is_safe_oauth_address(safe)) << safe;
  }
  for (const char* unsafe : {"http://auth.example.com/token", "javascript:alert(1)", "file:///etc/passwd",
                             "ftp://example.com/", "", "https://", "data:text/html,hi"}) {
    EXPECT_FALSE(is_safe_oauth_address(unsafe)) << unsafe;
  }
  // The checking variant returns an error that quotes the refused address, so the exact text is
  // pinned.
  auto refused = check_oauth_address("file:///etc/passwd");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "file:///etc/passwd: not an https address");
}

TEST(ProtectedResourceDoc, ReadsTheListedKeysStrictly) {
  // Strict does not mean closed: the unknown key "extra" is skipped. An explicit null for
  // scopes_supported, or for the authorization_server of an option, reads the same as a key left
  // out.
  auto doc = read_protected_resource_doc(
      R"({"resource":"https://m.example/mcp","authorization_servers":["https://a.example"],"extra":1,)"
      R"("scopes_supported":null,"higgsfield_auth_hints":{"options":[{"flow":"device_code","authorization_server":null}]}})");
  ASSERT_TRUE(doc) << doc.error().message;
  EXPECT_EQ(doc->resource, "https://m.example/mcp");
  EXPECT_EQ(doc->authorization_servers, std::vector<std::string>{"https://a.example"});
  EXPECT_FALSE(doc->scopes_supported);
  ASSERT_TRUE(doc->higgsfield_auth_hints);
  ASSERT_EQ(doc->higgsfield_auth_hints->options.size(), 1u);
  EXPECT_FALSE(doc->higgsfield_auth_hints->options[0].authorization_server);

  struct Bad {
    const char* text;
    const char* fault;
  };
  // A repeated key is an error instead of the last one winning, and a lone string is not taken as
  // a list of one. A null for options is a type error, unlike the null for scopes_supported above,
  // so only some keys may be null.
  const Bad bad[] = {
      {R"({"authorization_servers":["a"],"authorization_servers":["b"]})", "duplicate field `authorization_servers`"},
      {R"({"authorization_servers":"https://a.example"})", "invalid type"},
      {R"({"higgsfield_auth_hints":{"options":null}})", "invalid type"},
      {R"([1])", "invalid type"},
      {"<html>", ""},
  };
  for (const Bad& b : bad) {
    auto read = read_protected_resource_doc(b.text);
    ASSERT_FALSE(read) << b.text;
    EXPECT_NE(read.error().message.find(b.fault), std::string::npos) << read.error().message;
  }
}

TEST(ClientRegistrationDoc, NeedsAClientId) {
  // client_id is the one required key here, and a null does not satisfy it. A null client_secret,
  // in contrast, reads as no secret, which is how a public client looks.
  auto missing = read_client_registration(R"({"client_secret":"s"})");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().message.find("missing field `client_id`"), std::string::npos);
  auto null_id = read_client_registration(R"({"client_id":null})");
  EXPECT_FALSE(null_id);
  auto ok = read_client_registration(R"({"client_id":"c1","client_secret":null})");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->client_id, "c1");
  EXPECT_FALSE(ok->client_secret);
}

TEST(DeviceAuthStartDoc, ReadsUnsignedCountsWithDefaults) {
  auto start = read_device_auth_start(R"({"device_code":"d","verification_uri":"https://v","user_code":"U"})");
  ASSERT_TRUE(start);
  // Counts that are left out read as 0 and do not make the document fail; first_poll_interval
  // later lifts a 0 interval to 1.
  EXPECT_EQ(start->expires_in, 0u);
  EXPECT_EQ(start->interval, 0u);
  // Negative, fractional and quoted numbers are refused, not rounded or converted. The last
  // document fails because device_code is missing.
  for (const char* bad : {R"({"device_code":"d","verification_uri":"v","interval":-1})",
                          R"({"device_code":"d","verification_uri":"v","interval":1.5})",
                          R"({"device_code":"d","verification_uri":"v","expires_in":"60"})",
                          R"({"verification_uri":"v"})"}) {
    EXPECT_FALSE(read_device_auth_start(bad)) << bad;
  }
}

TEST(BearerChallenge, ReadsResourceMetadataAndScope) {
  // The scope value holds a space and the address holds colons and slashes, so a quoted value must
  // run to its closing quote.
  auto challenge = parse_bearer_challenge(
      R"(Bearer realm="mcp", error="invalid_token", resource_metadata="http://127.0.0.1:5/.well-known/oauth-protected-resource/mcp", scope="files:read files:write")");
  ASSERT_TRUE(challenge);
  EXPECT_EQ(challenge->resource_metadata, "http://127.0.0.1:5/.well-known/oauth-protected-resource/mcp");
  EXPECT_EQ(challenge->scope, "files:read files:write");
  // The scheme name matches in any case and may stand without parameters, which leaves the fields
  // unset but still counts as a challenge.
  auto bare = parse_bearer_challenge("bearer");
  ASSERT_TRUE(bare);
  EXPECT_FALSE(bare->resource_metadata);
  EXPECT_FALSE(parse_bearer_challenge(R"(Basic realm="x")"));
  // The scheme has to match as a whole word, not merely as a prefix.
  EXPECT_FALSE(parse_bearer_challenge("Bearerish x=1"));
  // An unquoted value ends at the comma. Within quotes a backslash escapes the next character, so
  // a\"b is read as a"b.
  auto token = parse_bearer_challenge("Bearer scope=read, resource_metadata=\"a\\\"b\"");
  ASSERT_TRUE(token);
  EXPECT_EQ(token->scope, "read");
  EXPECT_EQ(token->resource_metadata, "a\"b");
}

TEST(OAuthMetadataAddresses, PathAwareFirstThenTheOwnAddress) {
  // The order is the order of preference. For an issuer with a path, the well-known part first
  // goes between host and path, then after the path. All trailing slashes are removed beforehand,
  // so tenant/one/// gives tenant/one.
  EXPECT_EQ(auth_server_metadata_addresses("https://a.example/tenant/one///"),
            (std::vector<std::string>{"https://a.example/.well-known/oauth-authorization-server/tenant/one",
                                      "https://a.example/.well-known/openid-configuration/tenant/one",
                                      "https://a.example/tenant/one/.well-known/openid-configuration",
                                      "https://a.example/tenant/one/.well-known/oauth-authorization-server"}));
  // Without a path both placements give the same addresses, so two remain instead of four, with no
  // duplicates.
  EXPECT_EQ(auth_server_metadata_addresses("https://a.example/"),
            (std::vector<std::string>{"https://a.example/.well-known/oauth-authorization-server",
                                      "https://a.example/.well-known/openid-configuration"}));
  // The address for the MCP path comes before the one for the whole host. Blanks, the query and
  // the trailing slash play no part in it.
  EXPECT_EQ(protected_resource_addresses("https://m.example", " https://m.example/v1/mcp/?q=1 ", {}),
            (std::vector<std::string>{"https://m.example/.well-known/oauth-protected-resource/v1/mcp",
                                      "https://m.example/.well-known/oauth-protected-resource"}));
  EXPECT_EQ(protected_resource_addresses("https://m.example", "https://m.example", {}),
            (std::vector<std::string>{"https://m.example/.well-known/oauth-protected-resource"}));
  // An address named in the challenge replaces the derived ones entirely; they are not kept as
  // fallbacks.
  BearerChallenge told;
  told.resource_metadata = "https://m.example/meta";
  EXPECT_EQ(protected_resource_addresses("https://m.example", "https://m.example/mcp", told),
            (std::vector<std::string>{"https://m.example/meta"}));
}

TEST(DevicePollInterval, StartsWithinOneToTenAndSlowsDownByTwo) {
  // The server's interval is clamped to 1 through 10: 0 becomes 1, 5 stays and 30 becomes 10. The
  // lower bound keeps a missing interval from turning into polling without a pause.
  EXPECT_EQ(first_poll_interval(0), 1u);
  EXPECT_EQ(first_poll_interval(5), 5u);
  EXPECT_EQ(first_poll_interval(30), 10u);
  std::vector<std::uint64_t> seen;
  std::uint64_t interval = 5;
  // The assignment feeds each result into the next call: 5 gives 7, then 9, then 11 capped to 10,
  // where it stays.
  for (int i = 0; i < 4; ++i) seen.push_back(interval = slowed_down_interval(interval));
  EXPECT_EQ(seen, (std::vector<std::uint64_t>{7, 9, 10, 10}));
  EXPECT_EQ(device_timeout_text("https://d.example/approve"),
            "Device sign-in timed out. Approve the request at https://d.example/approve and Connect again.");
}

}  // namespace
}  // namespace vessarin::agent::mcp_oauth
