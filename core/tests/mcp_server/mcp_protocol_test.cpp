// The built-in MCP server's envelopes and its fixed tool list: the
// "tools/list" reply compared byte for byte with golden/tools_list.json, the
// shape rules the golden file alone would not make obvious, and the replies
// that need no workspace and no tool (bad bodies, methods, ids).
//
// After an intended change to builtin_mcp_tools.json, regenerate and review:
//   VESSARIN_UPDATE_GOLDEN=1 <build>/bin/core_mcp_server_tests --gtest_filter='McpToolList.*'
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mcp_server/mcp_server.hpp"
#include "mcp_server/tool_list.hpp"
#include "support/files.hpp"
#include "support/test_env.hpp"
#include "util/json.hpp"

namespace vessarin::mcp_server {
namespace {

namespace stdfs = std::filesystem;

// Feeds JSON-RPC bodies straight to handle_mcp_request, with no socket or process between, and
// checks the replies. BareServer pairs a default-made tool registry with the services built from
// it, and ask() runs one body through them, with no workspace unless one is given. Tests build
// bodies with parse_body and compare either dumped text, which fixes the order of members too, or
// single fields. The list tests look up entries of builtin_mcp_tools() through listed_tool.
struct BareServer {
  tools::ToolRegistry registry;
  // Members are initialised in the order they are declared, so the registry has to stay above the
  // services made from it.
  McpServerServices services{registry, {}};

  Json ask(const Json& body, const std::optional<stdfs::path>& workspace = std::nullopt) const {
    return handle_mcp_request(services, workspace, body);
  }
};

// Text that does not parse marks the test failed and yields null, so the caller goes on with a
// null body instead of stopping.
Json parse_body(std::string_view text) {
  auto parsed = json::parse(text);
  EXPECT_TRUE(parsed.ok()) << text;
  return parsed.ok() ? parsed.value() : Json();
}

// Names come out in iteration order and the callers compare whole vectors, so a moved member fails
// as surely as a missing one. The expected order "name", "description", "inputSchema" is not
// alphabetical, so a JSON type that sorts its keys would fail.
std::vector<std::string> keys_of(const Json& object) {
  std::vector<std::string> out;
  for (const auto& [key, value] : object.items()) out.push_back(key);
  return out;
}

// The match is exact, case included. A missing name records a failure and returns an empty object,
// on which a caller's at() then throws. That object is static because the function returns a
// reference, which must stay valid after the call.
const Json& listed_tool(std::string_view name) {
  for (const Json& tool : builtin_mcp_tools()) {
    if (tool.at("name") == name) return tool;
  }
  static const Json none = Json::object();
  ADD_FAILURE() << "no listed tool " << name;
  return none;
}

using Keys = std::vector<std::string>;

TEST(McpToolList, TheReplyMatchesTheGoldenFileByteForByte) {
  const BareServer server;
  // Two-space indentation and one closing newline are part of the golden file's bytes.
  const std::string reply = server.ask(parse_body(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})")).dump(2) + "\n";
  const stdfs::path golden = testing::source_dir() / "core/tests/mcp_server/golden/tools_list.json";
  const char* update = std::getenv("VESSARIN_UPDATE_GOLDEN");
  // Just the value "1" rewrites the file. The comparison below then reads back what was written a
  // moment ago, so an updating run proves nothing about the list.
  if (update != nullptr && std::string_view(update) == "1") testing::write_text(golden, reply);
  EXPECT_EQ(reply, testing::read_text(golden));
  // The same list with a workspace served, and for every request.
  const Json again = server.ask(parse_body(R"({"id":2,"method":"tools/list"})"), stdfs::path("/tmp"));
  // The two requests carry ids 1 and 2, so whole replies would differ; the results must not.
  EXPECT_EQ(again.at("result"), parse_body(reply).at("result"));
  EXPECT_EQ(keys_of(again.at("result")), Keys{"tools"});
}

TEST(McpToolList, ShapeRules) {
  const Json& tools = builtin_mcp_tools();
  // Fatal on purpose: front() and back() on an empty array are undefined.
  ASSERT_EQ(tools.size(), kBuiltinMcpToolCount);
  EXPECT_EQ(tools.front().at("name"), "halvicor_prepare");
  EXPECT_EQ(tools.back().at("name"), "git_status");
  std::vector<std::string> without_required;
  for (const Json& tool : tools) {
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments. Keys with a single entry can do without them.
    EXPECT_EQ(keys_of(tool), (Keys{"name", "description", "inputSchema"}));
    const Json& schema = tool.at("inputSchema");
    EXPECT_EQ(schema.at("type"), "object");
    if (schema.contains("required")) {
      EXPECT_EQ(keys_of(schema), (Keys{"type", "properties", "required"}));
    } else {
      EXPECT_EQ(keys_of(schema), (Keys{"type", "properties"}));
      without_required.push_back(tool.at("name").get<std::string>());
    }
  }
  // Names were gathered in list order, so moving one of these six tools past another breaks this
  // check, as does giving one of them a required argument.
  EXPECT_EQ(without_required,
            (Keys{"MemoryList", "SkillsList", "MissionScan", "CampaignStatus", "Verify", "git_status"}));
  // These take no arguments at all, yet "properties" must still be there as an empty object.
  // Verify, also free of required arguments, has an optional "mode".
  for (std::string_view empty : {"MemoryList", "SkillsList", "git_status"}) {
    EXPECT_EQ(listed_tool(empty).at("inputSchema").at("properties"), Json::object()) << empty;
  }
  EXPECT_EQ(listed_tool("MemoryList").at("description"), "List all stored memories in stored order, oldest first.");

  // MissionTodos alone nests an object schema; Verify alone has a default.
  const Json& todos = listed_tool("MissionTodos").at("inputSchema").at("properties").at("todos");
  EXPECT_EQ(keys_of(todos), (Keys{"type", "description", "items"}));
  EXPECT_EQ(keys_of(todos.at("items")), (Keys{"type", "properties", "required"}));
  EXPECT_EQ(todos.at("items").at("required"), Json::array({"text"}));
  const Json& status = todos.at("items").at("properties").at("status");
  EXPECT_EQ(keys_of(status), (Keys{"type", "enum", "description"}));
  EXPECT_EQ(status.at("enum"), Json::array({"pending", "in-progress", "done"}));
  const Json& mode = listed_tool("Verify").at("inputSchema").at("properties").at("mode");
  EXPECT_EQ(keys_of(mode), (Keys{"type", "enum", "default"}));
  EXPECT_EQ(mode.at("default"), "run");
  std::size_t nested = 0;
  std::size_t defaults = 0;
  for (const Json& tool : tools) {
    for (const auto& [name, property] : tool.at("inputSchema").at("properties").items()) {
      if (property.contains("default")) ++defaults;
      if (property.contains("items") && property.at("items").at("type") == "object") ++nested;
    }
  }
  EXPECT_EQ(nested, 1u);
  EXPECT_EQ(defaults, 1u);
  EXPECT_EQ(keys_of(listed_tool("MissionCheckpoint").at("inputSchema").at("properties").at("evidence")),
            (Keys{"type", "items", "description"}));
}

TEST(McpProtocol, InitializeAnswersTheProtocolAndNeedsNoWorkspace) {
  const BareServer server;
  const Json reply = server.ask(parse_body(R"({"jsonrpc":"2.0","id":7,"method":"initialize","params":{"x":1}})"));
  // Compared as text, so member order and the version string are both fixed: a new server version
  // needs a new expectation here.
  EXPECT_EQ(reply.dump(),
            R"({"jsonrpc":"2.0","id":7,"result":{"protocolVersion":"2024-11-05",)"
            R"("serverInfo":{"name":"vessarin","version":"0.2.10"},"capabilities":{"tools":{}}}})");
}

TEST(McpProtocol, EveryBadRequestGetsOneErrorReply) {
  const BareServer server;
  // Shared tail of the replies. A case's own text stops after the id's comma, so for body 3 the
  // two join into {"jsonrpc":"2.0","id":null,"error":{...}}.
  const std::string not_found = R"("error":{"code":-32601,"message":"Method not found"}})";
  struct Case {
    const char* body;
    const char* reply;
  };
  // Bodies that are no object get a null id, while an object's id comes back even when the method
  // is missing, is a number or differs in case, as "Tools/List" does. A notification is answered
  // like the rest, with a null id.
  const std::vector<Case> cases = {
      {"3", R"({"jsonrpc":"2.0","id":null,)"},
      {"[]", R"({"jsonrpc":"2.0","id":null,)"},
      {R"("x")", R"({"jsonrpc":"2.0","id":null,)"},
      {"{}", R"({"jsonrpc":"2.0","id":null,)"},
      {"null", R"({"jsonrpc":"2.0","id":null,)"},
      {R"({"id":4})", R"({"jsonrpc":"2.0","id":4,)"},
      {R"({"id":"a","method":5})", R"({"jsonrpc":"2.0","id":"a",)"},
      {R"({"id":{"k":[1]},"method":"Tools/List"})", R"({"jsonrpc":"2.0","id":{"k":[1]},)"},
      {R"({"id":1,"method":"ping"})", R"({"jsonrpc":"2.0","id":1,)"},
      {R"({"jsonrpc":"2.0","method":"notifications/initialized"})", R"({"jsonrpc":"2.0","id":null,)"},
      {R"({"id":2,"method":"resources/list"})", R"({"jsonrpc":"2.0","id":2,)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(server.ask(parse_body(c.body)).dump(), std::string(c.reply) + not_found) << c.body;
  }
}

TEST(McpProtocol, IdsAreEchoedAndAMissingIdIsNull) {
  const BareServer server;
  // Each id is raw JSON text spliced into the body, so strings carry their own quotes. Comparing
  // parsed values below shows that the type survives: 0 stays a number and an object stays an
  // object.
  for (const char* id : {R"("req-1")", "0", "-2.5", R"({"a":[true,null]})", "null"}) {
    const Json body = parse_body(std::string(R"({"method":"initialize","id":)") + id + "}");
    const Json reply = server.ask(body);
    EXPECT_EQ(reply.at("id"), body.at("id")) << id;
    EXPECT_EQ(keys_of(reply), (Keys{"jsonrpc", "id", "result"})) << id;
  }
  const Json list = server.ask(parse_body(R"({"method":"tools/list"})"));
  EXPECT_TRUE(list.at("id").is_null());
  EXPECT_EQ(list.at("result").at("tools").size(), kBuiltinMcpToolCount);
}

TEST(McpProtocol, ToolCallsWithoutAWorkspaceAnswerNoWorkspaceBeforeTheName) {
  const BareServer server;
  // A listed tool, an unlisted one and a call without params all get the same error, which shows
  // that the workspace is checked before the name is read.
  for (const char* body : {R"({"id":1,"method":"tools/call","params":{"name":"MemoryList"}})",
                           R"({"id":1,"method":"tools/call","params":{"name":"NoSuchTool"}})",
                           R"({"id":1,"method":"tools/call"})"}) {
    EXPECT_EQ(server.ask(parse_body(body)).dump(),
              R"({"jsonrpc":"2.0","id":1,"error":{"code":-32603,"message":"No workspace open."}})")
        << body;
  }
}

TEST(McpProtocol, UnknownToolNamesAreExact) {
  const BareServer server;
  // The directory need not exist: having a path is enough to get past the "No workspace open."
  // reply and reach the name check.
  const stdfs::path ws = "/nonexistent-mcp-workspace";
  struct Case {
    const char* body;
    const char* message;
  };
  // Missing params, params that are no object and a name that is no string all count as an empty
  // name, leaving the message to end after the colon and space. The others show that case and
  // spelling matter: "halvicor_prepare" is listed, "HalvicorPrepare" is not.
  const std::vector<Case> cases = {
      {R"({"id":1,"method":"tools/call"})", "Unknown tool: "},
      {R"({"id":1,"method":"tools/call","params":"MemoryList"})", "Unknown tool: "},
      {R"({"id":1,"method":"tools/call","params":{"name":7}})", "Unknown tool: "},
      {R"({"id":1,"method":"tools/call","params":{"name":"memorylist"}})", "Unknown tool: memorylist"},
      {R"({"id":1,"method":"tools/call","params":{"name":"GIT_STATUS"}})", "Unknown tool: GIT_STATUS"},
      {R"({"id":1,"method":"tools/call","params":{"name":"HalvicorPrepare"}})", "Unknown tool: HalvicorPrepare"},
      {R"({"id":1,"method":"tools/call","params":{"name":"MissionAbort"}})", "Unknown tool: MissionAbort"},
  };
  for (const Case& c : cases) {
    const Json reply = server.ask(parse_body(c.body), ws);
    // -32000 marks a refused tool, as against -32603 for the missing workspace.
    EXPECT_EQ(reply.at("error").at("code"), -32000) << c.body;
    EXPECT_EQ(reply.at("error").at("message"), c.message) << c.body;
  }
}

}  // namespace
}  // namespace vessarin::mcp_server
