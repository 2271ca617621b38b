// The reader and writer of .vessarin/mcp.json: golden saves of the format's
// edge cases (each input read and written again must give its golden text,
// and the golden text must read back to the same list), and a table of the
// inputs the reader refuses with their messages.
#include "agent/mcp_client/mcp_config.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/files.hpp"
#include "support/test_env.hpp"

namespace vessarin::agent::mcp_client {
namespace {

namespace stdfs = std::filesystem;

// Runs the JSON reader parse_mcp_config and the writer mcp_config_text against fixed texts and
// against each other. A read gives either a config, whose servers list can go straight back to the
// writer, or an error with a kind and a message, and the tests here follow both outcomes. The
// longer cases sit as file pairs in the golden directory under the source tree, while defaults,
// refusals and nesting depth are spelled out inline. is_http, which decides from a server's
// transport and url together, is tested at the end.
stdfs::path golden_dir() { return testing::source_dir() / "core/tests/agent/mcp_client/golden"; }

TEST(McpConfigFormat, GoldenSavesOfTheEdgeCases) {
  std::vector<stdfs::path> inputs;
  for (const auto& entry : stdfs::directory_iterator(golden_dir())) {
    if (entry.path().string().ends_with(".in.json")) inputs.push_back(entry.path());
  }
  // A directory is listed in no fixed order; sorting makes runs repeatable, which matters because
  // a failed ASSERT ends the test at that input.
  std::sort(inputs.begin(), inputs.end());
  // Without a lower bound, an empty or misplaced directory would let the loop run zero times and
  // the test pass.
  ASSERT_GE(inputs.size(), 10u);
  for (const stdfs::path& input : inputs) {
    // The 8 is the length of ".in.json": "x.in.json" gives "x", which is paired with "x.out.json".
    const std::string name = input.filename().string().substr(0, input.filename().string().size() - 8);
    SCOPED_TRACE(name);
    const std::string golden = testing::read_text(golden_dir() / (name + ".out.json"));
    auto config = parse_mcp_config(testing::read_text(input));
    ASSERT_TRUE(config) << config.error().message;
    EXPECT_EQ(mcp_config_text(config->servers), golden);
    // The golden text is itself a fixed point.
    auto again = parse_mcp_config(golden);
    ASSERT_TRUE(again) << again.error().message;
    // Equal text alone would not show that the second read lost nothing, so the lists are compared
    // as well.
    EXPECT_EQ(again->servers, config->servers);
    EXPECT_EQ(mcp_config_text(again->servers), golden);
  }
}

TEST(McpConfigFormat, AnEntryOfNameOnlyTakesTheDefaults) {
  auto config = parse_mcp_config(R"({"servers":[{"name":"a"}]})");
  ASSERT_TRUE(config);
  ASSERT_EQ(config->servers.size(), 1u);
  const McpServerConfig& s = config->servers[0];
  // This comparison takes its expected values from the struct's own defaults, so it would still
  // hold if one of them changed. The checks after it pin the values themselves.
  EXPECT_EQ(s, (McpServerConfig{.name = "a"}));
  EXPECT_EQ(s.transport, McpTransport::Stdio);
  EXPECT_TRUE(s.enabled);
  EXPECT_FALSE(s.command);
  EXPECT_FALSE(s.url);
  // A tool without a schema reads as null; an empty list writes "[]".
  auto tool = parse_mcp_config(R"({"servers":[{"name":"t","tools":[{"name":"x"}]}]})");
  ASSERT_TRUE(tool);
  // The schema is held as JSON text, so a missing one is the four letters "null" and not an empty
  // string.
  EXPECT_EQ(tool->servers[0].tools, (std::vector<CachedMcpTool>{{"x", "", "null"}}));
  EXPECT_EQ(mcp_config_text({}), "{\n  \"servers\": []\n}");
}

TEST(McpConfigFormat, RefusedInputsNameTheFaultAndWhereItIs) {
  // Columns count from 1 and point at the start of the offending token. In the repeated top-level
  // key, the second "servers" opens at column 15. A missing field is reported at the brace that
  // closes its object, column 27 in the "no name" row, and text that is cut short one past its
  // end: 23 characters give column 24.
  const struct {
    const char* name;
    // An owned string, since the row for 129 levels is put together at run time. Its brackets
    // start at column 61, so the 124th, the first one too deep after the five outer levels, stands
    // at column 184.
    std::string text;
    std::string message;
  } cases[] = {
      {"byte-order mark", "\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"repeated top-level key", R"({"servers":[],"servers":[]})", "duplicate field `servers` at line 1 column 15"},
      {"repeated server key", "{\"servers\":[\n{\"name\":\"a\",\"name\":\"b\"}]}",
       "duplicate field `name` at line 2 column 13"},
      {"repeated enabled", R"({"servers":[{"name":"a","enabled":true,"enabled":false}]})", "duplicate field `enabled`"},
      {"repeated tool key", R"({"servers":[{"name":"a","tools":[{"name":"t","description":"","description":""}]}]})",
       "duplicate field `description`"},
      {"upper-case transport", R"({"servers":[{"name":"a","transport":"HTTP"}]})",
       "unknown variant `HTTP`, expected `stdio` or `http` at line 1 column 37"},
      {"null args", R"({"servers":[{"name":"a","args":null}]})",
       "invalid type: null, expected a sequence at line 1 column 32"},
      {"null env", R"({"servers":[{"name":"a","env":null}]})", "invalid type: null, expected a map"},
      {"null headers", R"({"servers":[{"name":"a","headers":null}]})", "invalid type: null, expected a map"},
      {"null enabled", R"({"servers":[{"name":"a","enabled":null}]})", "invalid type: null, expected a boolean"},
      {"null tools", R"({"servers":[{"name":"a","tools":null}]})", "invalid type: null, expected a sequence"},
      {"null transport", R"({"servers":[{"name":"a","transport":null}]})", "invalid type: null, expected a string"},
      {"null servers", R"({"servers":null})", "invalid type: null, expected a sequence"},
      {"no name", "{\"servers\":[{\"command\":\"x\"}\n]}", "missing field `name` at line 1 column 27"},
      {"tool without name", R"({"servers":[{"name":"a","tools":[{}]}]})", "missing field `name`"},
      {"a number as text", R"({"servers":[{"name":5}]})", "invalid type: number, expected a string"},
      {"a number in args", R"({"servers":[{"name":"a","args":["x",1]}]})", "invalid type: number, expected a string"},
      {"a number in env", R"({"servers":[{"name":"a","env":{"K":1}}]})", "invalid type: number, expected a string"},
      {"an array for the file", "[1,2]", "invalid type: sequence, expected struct McpConfig at line 1 column 1"},
      {"a server that is text", R"({"servers":["a"]})", "invalid type: string, expected struct McpServerConfig"},
      {"129 levels", R"({"servers":[{"name":"a","tools":[{"name":"t","input_schema":)" + std::string(124, '[') +
                         std::string(124, ']') + "}]}]}",
       "recursion limit exceeded at line 1 column 184"},
      {"trailing text", R"({"servers":[]} x)", "trailing characters at line 1 column 16"},
      {"two documents", "{}\n{}", "trailing characters at line 2 column 1"},
      {"empty text", "", "at line 1 column 1"},
      {"cut short", R"({"servers":[{"name":"a")", "at line 1 column 24"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto config = parse_mcp_config(c.text);
    ASSERT_FALSE(config);
    EXPECT_EQ(config.error().kind, ErrorKind::InvalidData);
    // The message is searched for the fragment, so a row may leave out the position or, as the
    // last two do, give nothing else.
    EXPECT_NE(config.error().message.find(c.message), std::string::npos) << config.error().message;
  }
}

// Five outer levels and 123 brackets make 128, the deepest input that reads; one bracket more is
// the refused row of the table above. The two tests together hold the limit from both sides.
TEST(McpConfigFormat, DepthOfExactlyTheLimitReads) {
  // The file, the list, the server, the tools, a tool: five levels; the
  // schema takes the other 123.
  const std::string text = R"({"servers":[{"name":"a","tools":[{"name":"t","input_schema":)" + std::string(123, '[') +
                           std::string(123, ']') + "}]}]}";
  auto config = parse_mcp_config(text);
  ASSERT_TRUE(config) << config.error().message;
  EXPECT_EQ(config->servers[0].tools[0].input_schema, std::string(123, '[') + std::string(123, ']'));
}

// The refusal of repeated keys covers the config's own fields. A schema is foreign JSON, so there
// a second "type" replaces the first instead of failing the whole file.
TEST(McpConfigFormat, RepeatedNamesInsideASchemaKeepTheLast) {
  auto config =
      parse_mcp_config(R"({"servers":[{"name":"a","tools":[{"name":"t","input_schema":{"type":"x","type":"object"}}]}]})");
  ASSERT_TRUE(config) << config.error().message;
  EXPECT_EQ(config->servers[0].tools[0].input_schema, R"({"type":"object"})");
}

TEST(McpConfigFormat, HttpNeedsAUrlThatIsNotBlank) {
  // The url is still unset here, so choosing the Http transport is not enough.
  McpServerConfig server{.name = "h", .transport = McpTransport::Http};
  EXPECT_FALSE(is_http(server));
  server.url = "  ";
  EXPECT_FALSE(is_http(server));
  server.url = "https://x/mcp";
  EXPECT_TRUE(is_http(server));
  // The url stays in place, which shows that a usable url does not turn a stdio server into an
  // HTTP one.
  server.transport = McpTransport::Stdio;
  EXPECT_FALSE(is_http(server));
}

}  // namespace
}  // namespace vessarin::agent::mcp_client
