// What the model is offered of an MCP server's tools and how a token reply
// is read: tool ids split at the first "__" after the prefix, "tools/list"
// results with unusable elements skipped, golden provider definitions of
// cached tools (the description's first paragraph and its cut, the schema's
// object types), the stored refresh credentials, and the readers and tests
// of the token refresh.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

#include "agent/mcp_client/mcp_token_refresh.hpp"
#include "agent/mcp_client/mcp_tool_calls.hpp"

namespace vessarin::agent::mcp_client {
namespace {

// Everything after the first separator belongs to the tool, so a tool name may contain "__" and a
// server name may not. "mcp__my__srv__do" loses its prefix, leaves "my__srv__do" and splits into
// "my" and "srv__do".
TEST(McpToolIds, SplitAtTheFirstSeparatorAfterThePrefix) {
  struct Case {
    std::string id;
    std::optional<std::pair<std::string, std::string>> split;
  };
  const Case cases[] = {
      {"mcp__files__read_file", std::pair<std::string, std::string>{"files", "read_file"}},
      {"mcp__my__srv__do", std::pair<std::string, std::string>{"my", "srv__do"}},
      {"mcp_files", std::nullopt},
      {"mcp__files", std::nullopt},
      {"Read", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(split_mcp_tool_id(c.id), c.split) << c.id;
}

TEST(McpToolList, UnusableElementsAreSkippedAndAMissingSchemaIsAnObject) {
  const Json result = Json::parse(R"({"tools":[
      {"name":"echo","description":"Echoes.","inputSchema":{"type":"object","properties":{"m":{"type":"string"}}}},
      {"description":"no name"},
      {"name":7},
      "a string",
      {"name":"bare"},
      {"name":"odd","description":3,"inputSchema":true},
      {"name":"echo"}]})");
  // Of the seven elements four remain. The one without a name, the one whose name is the number 7
  // and the bare string are dropped without failing the rest.
  const std::vector<DiscoveredMcpTool> tools = parse_mcp_tool_list(result, "everything");
  ASSERT_EQ(tools.size(), 4u);
  EXPECT_EQ(tools[0], (DiscoveredMcpTool{"everything", "echo", "Echoes.", result["tools"][0]["inputSchema"]}));
  EXPECT_EQ(tools[1], (DiscoveredMcpTool{"everything", "bare", "", Json::parse(R"({"type":"object"})")}));
  // A description of the wrong type becomes empty and does not cost the tool its place, while a
  // schema that is present is kept as it came, even the value true.
  EXPECT_EQ(tools[2], (DiscoveredMcpTool{"everything", "odd", "", Json(true)}));
  EXPECT_EQ(tools[3].name, "echo");  // duplicates stay
  // A result of the wrong shape gives an empty list, not an error, whether "tools" is an object or
  // the whole result is an array.
  EXPECT_TRUE(parse_mcp_tool_list(Json::parse(R"({"tools":{}})"), "s").empty());
  EXPECT_TRUE(parse_mcp_tool_list(Json::array(), "s").empty());
}

// Gives a server with nothing but a name, which is enough here because the name is what goes into
// the offered tool id.
tools::McpServerConfig server_named(std::string name) {
  tools::McpServerConfig server;
  server.name = std::move(name);
  return server;
}

// The golden definitions: the cached tool (description, schema text) and the
// compact text of the definition offered for it.
TEST(McpToolDefinitions, GoldenDefinitionsOfCachedTools) {
  const std::string first_600(600, 'a');
  // Exactly 480 characters: 478 letters, a blank and a full stop. With 30 more letters the text is
  // 510 long, so the cut falls right behind the full stop. Both trailing characters are then
  // trimmed, and 478 letters remain before the ellipsis.
  const std::string cut_480 = std::string(478, 'a') + " .";
  struct Case {
    std::string label;
    tools::CachedMcpTool tool;
    std::string definition;
  };
  // The schema cases show how each level becomes an object type. A branch that is an object gets
  // "type":"object", and a branch that is not, such as true or 3, becomes one that matches
  // nothing. A type already present is replaced where it stands, and a missing one is added at the
  // end. A null or broken schema turns into an object that takes any properties.
  const Case cases[] = {
      {"plain", {"echo", "Echoes back the input.", R"({"type":"object","properties":{"m":{"type":"string"}}})"},
       R"({"type":"function","function":{"name":"mcp__files__echo","description":"Echoes back the input.",)"
       R"("parameters":{"type":"object","properties":{"m":{"type":"string"}}}}})"},
      {"first paragraph", {"t", "  First paragraph.\n\nSecond one.  ", "{}"},
       R"({"type":"function","function":{"name":"mcp__files__t","description":"First paragraph.",)"
       R"("parameters":{"type":"object"}}})"},
      {"blank pieces first", {"t", "\n\n \n\nReal one\n\nmore", "{}"},
       R"({"type":"function","function":{"name":"mcp__files__t","description":"Real one",)"
       R"("parameters":{"type":"object"}}})"},
      {"empty description", {"t", "   ", "{}"},
       R"({"type":"function","function":{"name":"mcp__files__t","description":"","parameters":{"type":"object"}}})"},
      {"600 characters", {"t", first_600, "{}"},
       R"({"type":"function","function":{"name":"mcp__files__t","description":")" + std::string(480, 'a') +
           "\u2026" + R"(","parameters":{"type":"object"}}})"},
      {"cut less blanks and full stops", {"t", cut_480 + std::string(30, 'b'), "{}"},
       R"({"type":"function","function":{"name":"mcp__files__t","description":")" + std::string(478, 'a') +
           "\u2026" + R"(","parameters":{"type":"object"}}})"},
      {"anyOf", {"t", "", R"({"anyOf":[{"properties":{}},true]})"},
       R"({"type":"function","function":{"name":"mcp__files__t","description":"",)"
       R"("parameters":{"anyOf":[{"properties":{},"type":"object"},{"type":"object","not":{}}],"type":"object"}}})"},
      {"oneOf and a type in place", {"t", "", R"({"type":"string","oneOf":[{"type":"number"},3]})"},
       R"({"type":"function","function":{"name":"mcp__files__t","description":"",)"
       R"("parameters":{"type":"object","oneOf":[{"type":"object"},{"type":"object","not":{}}]}}})"},
      {"null schema", {"t", "", "null"},
       R"({"type":"function","function":{"name":"mcp__files__t","description":"",)"
       R"("parameters":{"type":"object","additionalProperties":true}}})"},
      {"schema that does not parse", {"t", "", "{oops"},
       R"({"type":"function","function":{"name":"mcp__files__t","description":"",)"
       R"("parameters":{"type":"object","additionalProperties":true}}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::optional<Json> definition = mcp_tool_definition(server_named("files"), false, c.tool);
    ASSERT_TRUE(definition);
    // Comparing the compact text and not the parsed value also fixes the order of the keys.
    EXPECT_EQ(json::dump_compact(*definition), c.definition);
  }
}

TEST(McpToolDefinitions, AReadOnlyRunIsOfferedOnlyToolsThatLookReadOnly) {
  const tools::McpServerConfig server = server_named("gh");
  struct Case {
    std::string name;
    std::string description;
    bool offered;
  };
  // The two "triage" rows differ in the description alone, so it can make a neutral name count as
  // read-only. It cannot rescue a name that says otherwise: "write_file" stays out even though its
  // text contains "Read-only".
  const Case cases[] = {{"create_issue", "Files an issue.", false},
                        {"list_issues", "Lists issues.", true},
                        {"triage", "A read-only summary.", true},
                        {"triage", "A summary.", false},
                        {"read_text_file", "", true},
                        {"write_file", "Writes. Read-only otherwise.", false}};
  for (const Case& c : cases) {
    const tools::CachedMcpTool tool{c.name, c.description, "{}"};
    EXPECT_EQ(mcp_tool_definition(server, true, tool).has_value(), c.offered) << c.name << ": " << c.description;
    // Outside a read-only run the same tools are offered whatever their names suggest.
    EXPECT_TRUE(mcp_tool_definition(server, false, tool)) << c.name;
  }
}

TEST(McpOAuthBundles, StoredCompactInFieldOrderAndReadTolerantly) {
  McpOAuthBundle bundle{"r-1", "", std::nullopt, "https://auth.example/token", ""};
  // An absent client secret is written as null, while an empty client id or resource stays an
  // empty string, so the two remain distinct when the text is read back.
  EXPECT_EQ(mcp_oauth_bundle_text(bundle),
            R"({"refresh_token":"r-1","client_id":"","client_secret":null,"token_endpoint":"https://auth.example/token","resource":""})");
  EXPECT_EQ(parse_mcp_oauth_bundle(mcp_oauth_bundle_text(bundle)), bundle);
  bundle.client_secret = "s";
  bundle.resource = "https://mcp.example/mcp";
  EXPECT_EQ(parse_mcp_oauth_bundle(mcp_oauth_bundle_text(bundle)), bundle);
  // Any order, unknown keys, no resource.
  const auto read = parse_mcp_oauth_bundle(
      R"({"token_endpoint":"https://a/t","extra":1,"client_id":"c","refresh_token":"r"})");
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, (McpOAuthBundle{"r", "c", std::nullopt, "https://a/t", ""}));
  // The refresh token, the client id and the token endpoint are required: each of the first three
  // texts lacks one of them. A refresh token that is a number, an array and plain text are refused
  // as well.
  for (const char* bad : {R"({"client_id":"c","token_endpoint":"t"})", R"({"refresh_token":"r","token_endpoint":"t"})",
                          R"({"refresh_token":"r","client_id":"c"})", R"({"refresh_token":1,"client_id":"c","token_endpoint":"t"})",
                          "[]", "not json"}) {
    EXPECT_FALSE(parse_mcp_oauth_bundle(bad)) << bad;
  }
}

TEST(McpTokenReplies, TheAccessTokenIsTheFirstNonEmptyOfItsThreeNames) {
  struct Case {
    std::string body;
    std::optional<std::string> token;
  };
  // An empty string and a null both count as missing, so the search moves on to the next name. In
  // the third case access_token is null and token is empty, which leaves "c" from session_token.
  // Without any of the three there is no token, though the reply itself is still readable.
  const Case cases[] = {
      {R"({"access_token":"a","token":"b"})", "a"},
      {R"({"access_token":"","token":"b"})", "b"},
      {R"({"access_token":null,"token":"","session_token":"c"})", "c"},
      {R"({"session_token":"c","expires_in":3600,"token_type":"Bearer"})", "c"},
      {R"({"error":"invalid_grant"})", std::nullopt},
  };
  for (const Case& c : cases) {
    auto reply = read_token_response(c.body);
    ASSERT_TRUE(reply) << c.body;
    EXPECT_EQ(pick_access_token(*reply), c.token) << c.body;
  }
  auto error_only = read_token_response(R"({"error":"invalid_grant"})");
  ASSERT_TRUE(error_only);
  // An error reply is read successfully and carries its error as a field. This lets a caller
  // report "invalid_grant" by name instead of a parse failure.
  EXPECT_EQ(error_only->error, "invalid_grant");
  EXPECT_FALSE(error_only->error_description);
  // A body fails as a whole when it is not JSON, when it is not an object, or when access_token
  // has a type other than string or null, such as the number 5.
  EXPECT_FALSE(read_token_response("<html><body>Internal Server Error</body></html>"));
  EXPECT_FALSE(read_token_response(R"(["access_token"])"));
  EXPECT_FALSE(read_token_response(R"({"access_token":5})"));
}

TEST(McpTokenRefreshTests, AuthFailuresEndpointsAndWhereARefreshTokenMayGo) {
  // The signs of a refusal are found in any case and in the middle of a longer text, because
  // servers also report them inside ordinary tool results.
  for (const char* text : {"MCP HTTP 401: nope", "Unauthorized", "error: INVALID_TOKEN", "Your session has expired",
                           "This link is no longer valid", "please Re-Authorize"}) {
    EXPECT_TRUE(is_mcp_auth_failure(text)) << text;
  }
  // A 403 means that the token was understood but lacks the right, which a renewal would not
  // change. An empty text is no refusal either.
  for (const char* text : {"MCP HTTP 403: forbidden", "Echo: hi", ""}) EXPECT_FALSE(is_mcp_auth_failure(text)) << text;
  // An endpoint of the device flow issues device codes, not refreshed tokens. It is recognised by
  // its path, in any case and in both spellings.
  EXPECT_FALSE(is_refreshable_token_endpoint("https://auth.example/oauth/DEVICE_Authorization"));
  EXPECT_FALSE(is_refreshable_token_endpoint("https://auth.example/device-auth/token"));
  EXPECT_TRUE(is_refreshable_token_endpoint("https://auth.example/oauth/token"));
  EXPECT_TRUE(is_safe_token_endpoint("https://auth.example/token"));
  EXPECT_TRUE(is_safe_token_endpoint("HTTPS://auth.example/token"));
  // Plain http is accepted for the local machine, by address or by the name localhost, because the
  // refresh token then never crosses the network. Elsewhere https is needed, with the scheme
  // compared in any case.
  EXPECT_TRUE(is_safe_token_endpoint("http://127.0.0.1:8123/token"));
  EXPECT_TRUE(is_safe_token_endpoint("http://localhost/token"));
  EXPECT_FALSE(is_safe_token_endpoint("http://auth.example/token"));
  EXPECT_FALSE(is_safe_token_endpoint("ftp://auth.example/token"));
  // A text that does not parse as a URL is refused, so an unreadable endpoint never receives the
  // token.
  EXPECT_FALSE(is_safe_token_endpoint("not a url"));
}

}  // namespace
}  // namespace vessarin::agent::mcp_client
