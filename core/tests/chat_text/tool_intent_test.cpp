#include "chat_text/tool_intent.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vessarin::chat_text {
namespace {

std::string chars_of(char c, std::size_t n) { return std::string(n, c); }

TEST(ToolCallIntent, Table) {
  const std::string long_path = "/" + chars_of('d', 30) + "/" + chars_of('f', 40) + ".rs";
  const std::string long_cmd = "cargo test --workspace --all-features -- --nocapture --test-threads 1 " + chars_of('x', 20);
  const std::pair<std::string, std::string> cases[] = {
      // No arguments.
      {"Read", ""},
      {"Read   ", ""},
      // Intent wins over everything, cut to 80 (no glyph filter).
      {R"(Read {"file_path":"src/a.rs","intent":"check the parser"})", "check the parser"},
      {R"(Read {"intent":"","path":"x"})", ""},
      {"Read {\"intent\":\"" + chars_of('i', 100) + "\"}", chars_of('i', 79) + "\u2026"},
      // A path, shortened in the middle past 54 characters.
      {R"(Read {"file_path":"src/a.rs"})", "src/a.rs"},
      {"Read {\"path\":\"" + long_path + "\"}",
       long_path.substr(0, 21) + "\u2026" + long_path.substr(long_path.size() - 32)},
      // A query beats a path.
      {R"(Grep {"path":"src","pattern":"fn main"})", "fn main"},
      {"WebSearch {\"query\":\"" + chars_of('q', 70) + "\"}", chars_of('q', 63) + "\u2026"},
      // A command with "$ " in front, its middle cut.
      {R"(Bash {"command":"make test"})", "$ make test"},
      {"Bash {\"command\":\"" + long_cmd + "\"}",
       "$ " + long_cmd.substr(0, 21) + "\u2026" + long_cmd.substr(long_cmd.size() - 32)},
      // Scalar pairs in text order, nested values skipped.
      {R"(Tool {"n":3,"ok":true,"s":"x"})", "n: 3 \u00b7 ok: true"},
      {R"(Tool {"nested":{"a":1},"f":1.50,"list":[1],"z":null,"b":false})", "f: 1.50 \u00b7 b: false"},
      {R"(Tool {"a":{"b":{"c":1}}})", "{\"a\":{\"b\":{\"c\":1}}}"},
      // Arrays count their elements.
      {R"(Tool [1,2,{"x":3},[4],"5"])", "5 items"},
      {"Tool []", "0 items"},
      // Other JSON values and non-JSON text fall back to the text unquoted.
      {R"(Tool "just a string")", "just a string"},
      {"Tool 42", "42"},
      {"Grep pattern path=src", "pattern path=src"},
      // The fallback's cut goes through the glyph filter too.
      {"Tool " + chars_of('w', 70), chars_of('w', 63) + "..."},
      {"Tool \"\"\"", ""},
      {"Tool caf\u00e9 \u2014 \U0001F600", "caf\u00e9 - "},
      // Cut argument JSON: the lenient reader still finds closed fields.
      {R"(Read {"file_path":"src/a.rs","content":"abc)", "src/a.rs"},
      {R"(Read {"query":"unterminated)", "{\"query\":\"unterminated"},
      {R"(Read {"query":"he said \"hi\"","path":"p"})", "he said \"hi\""},
      {R"(Read {"path":"p","query":"unterminated)", "p"},
      // Nested only: the key is found anywhere in the text.
      {R"(Tool {"outer":{"query":"deep"}})", "deep"},
      // Delegation: the task after the colon, else everything after the arrow.
      {"Delegate \u2192 Scout: fix the tests", "fix the tests"},
      {"Delegate -> Scout: fix \u201cit\u201d", "fix it"},
      {"Delegate \u2192 Scout", "Scout"},
      {"Delegate", ""},
      {"Delegate \u2192 S: " + chars_of('t', 130), chars_of('t', 119) + "..."},
      // Hand-off.
      {"Handoff \u2192 engineer", "engineer"},
      {"Handoff", ""},
      {"Handoff \u2192   ", ""},
      // Free-text tools.
      {"MemoryRemember  use the \u2192 arrow\u2192x  ", "use the -> arrow->x"},
      {"NotesSet", ""},
      {"DispatchPlan a \u2192 b", "Plan a -> b"},
      {"VessarinPrepare " + chars_of('p', 80), chars_of('p', 71) + "..."},
  };
  for (const auto& [description, want] : cases) EXPECT_EQ(tool_call_intent(description), want) << description;
}

TEST(FindJsonStringField, Table) {
  struct Case {
    std::string text;
    std::string key;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {R"({"a":"x"})", "a", "x"},
      {R"({"a" :  "x y"})", "a", "x y"},
      {R"({"a":1})", "a", std::nullopt},
      {R"({"a":"x)", "a", std::nullopt},
      {R"({"a":"x\)", "a", std::nullopt},
      {R"({"a":"q\"r\\s\nt"})", "a", "q\"r\\snt"},
      {R"({"b":"a"})", "a", std::nullopt},
      {R"({"ab":"1","a":"2"})", "a", "2"},
      {R"("a")", "a", std::nullopt},
      {"{\"a\":\"caf\u00e9\"}", "a", "caf\u00e9"},
      {"", "a", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(find_json_string_field(c.text, c.key), c.want) << c.text;
}

TEST(StripArrowPrefix, Table) {
  EXPECT_EQ(strip_arrow_prefix("  \u2192  x  "), "x  ");
  EXPECT_EQ(strip_arrow_prefix(" -> x"), "x");
  EXPECT_EQ(strip_arrow_prefix("\u2192\u2192x"), "\u2192x");
  EXPECT_EQ(strip_arrow_prefix("x"), "x");
  EXPECT_EQ(strip_arrow_prefix(""), "");
}

TEST(ScalarFieldPairs, Table) {
  EXPECT_EQ(scalar_field_pairs(R"({"a":1,"b":"t","c":true})", 2), (std::vector<std::string>{"a: 1", "b: t"}));
  EXPECT_EQ(scalar_field_pairs(R"({"a":-2.5e3,"b":18446744073709551615})", 5),
            (std::vector<std::string>{"a: -2.5e3", "b: 18446744073709551615"}));
  EXPECT_EQ(scalar_field_pairs("{\"s\":\"" + chars_of('v', 50) + "\"}", 1),
            (std::vector<std::string>{"s: " + chars_of('v', 14) + "\u2026" + chars_of('v', 21)}));
  EXPECT_TRUE(scalar_field_pairs("[1,2]", 2).empty());
  EXPECT_TRUE(scalar_field_pairs(R"({"a":1)", 2).empty());
  EXPECT_TRUE(scalar_field_pairs(R"({"a":null,"b":[],"c":{}})", 2).empty());
  // Deep nesting is read without recursion.
  const std::string deep = "{\"a\":" + std::string(100000, '[') + std::string(100000, ']') + ",\"b\":1}";
  EXPECT_EQ(scalar_field_pairs(deep, 2), (std::vector<std::string>{"b: 1"}));
}

}  // namespace
}  // namespace vessarin::chat_text
