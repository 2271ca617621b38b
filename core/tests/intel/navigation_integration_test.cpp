// Definition and References on real workspace files: position inference,
// the semantic answer through the editor bridge, and the identifier-level
// fallback with its exact texts.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <string>

#include "editor_bridge/editor_intelligence.hpp"
#include "intel/editor_tools.hpp"
#include "intel/positions.hpp"
#include "intel_fixture.hpp"

namespace vessarin::intel {
namespace {

using testing::TempWorkspace;

constexpr std::string_view kLib =
    "pub fn foo(x: u32) -> u32 {\n"   // 1
    "    x + 1\n"                     // 2
    "}\n"                             // 3
    "\n"                              // 4
    "fn caller() {\n"                 // 5
    "    let y = foo(2);  // foo\n"   // 6
    "}\n"                             // 7
    "\n"                              // 8
    "pub   struct    foo_holder;\n"   // 9
    "const\tfoo: u32 = 3;\n"          // 10
    "let héllo = foo;\n";             // 11

class Navigation : public ::testing::Test {
 protected:
  void SetUp() override {
    ws.write("src/lib.rs", kLib);
    ws.write("src/notes.rs", "// nothing named here\n");
    ws.write("bad/latin1.rs", "fn foo() {} // caf\xE9\n");
  }
  TempWorkspace ws;
};

TEST_F(Navigation, IdentifierAtPosition) {
  struct Case {
    std::int64_t line, column;
    std::string expected;  // identifier, or "!" + error text
  };
  const std::vector<Case> cases = {
      {1, 8, "foo"},
      {1, 10, "foo"},
      {1, 11, "foo"},     // on the "(" right after the name
      {1, 1, "pub"},
      {6, 200, "foo"},    // past the end: the last character, inside the comment's "foo"
      {11, 5, "h"},       // "é" is no identifier character
      {11, 6, "h"},
      {11, 7, "llo"},     // the column counts characters: "é" is one
      {11, 10, "llo"},
      {11, 11, "!position is not on an identifier"},
      {4, 1, "!position is on an empty line"},
      {2, 1, "!position is not on an identifier"},
      {12, 1, "!line 12 is outside `src/lib.rs`"},
      {0, 1, "!line 0 is outside `src/lib.rs`"},
      {1, 0, "pub"},
  };
  for (const Case& c : cases) {
    auto got = identifier_at_position(ws.root(), "src/lib.rs", c.line, c.column);
    std::string text = got ? *got : "!" + got.error().message;
    EXPECT_EQ(text, c.expected) << c.line << ":" << c.column;
  }
  auto missing = identifier_at_position(ws.root(), "src/none.rs", 1, 1);
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.error().message.starts_with("could not read `src/none.rs` for position fallback: "))
      << missing.error().message;
  auto latin = identifier_at_position(ws.root(), "bad/latin1.rs", 1, 4);
  ASSERT_FALSE(latin.ok());
  EXPECT_TRUE(latin.error().message.starts_with("could not read `bad/latin1.rs` for position fallback: "));
  auto outside = identifier_at_position(ws.root(), "../etc/passwd", 1, 1);
  ASSERT_FALSE(outside.ok());
  EXPECT_TRUE(outside.error().message.starts_with("Refused: ")) << outside.error().message;
}

TEST_F(Navigation, DefinitionFallbackListsDeclarationSites) {
  tools::ToolOutput out = definition_tool(Json{{"symbol", " foo "}}, ws.root(), nullptr);
  EXPECT_TRUE(out.ok);
  EXPECT_EQ(out.text,
            "Definition fallback for `foo` — 2 declaration site(s) (identifier-level; LSP semantic navigation was not "
            "used):\n"
            "src/lib.rs:1  pub fn foo(x: u32) -> u32 {\n"
            "src/lib.rs:10  const foo: u32 = 3;");
}

TEST_F(Navigation, DefinitionFromAPositionWithoutEditorFallsBackOnTheInferredName) {
  // line 6, column 14 is inside "foo" of the call: inferred, whole workspace searched.
  tools::ToolOutput out =
      definition_tool(Json{{"path", "src/lib.rs"}, {"line", 6}, {"column", 14}}, ws.root(), nullptr);
  EXPECT_TRUE(out.text.starts_with("Definition fallback for `foo` — 2 declaration site(s)")) << out.text;
}

TEST_F(Navigation, DefinitionWithoutAnythingToSearchForIsAnError) {
  const std::string expected =
      "Definition needs either `path`, `line`, and `column` for LSP navigation, or `symbol` for the identifier-level "
      "fallback.";
  EXPECT_EQ(definition_tool(Json::object(), ws.root(), nullptr), tools::ToolOutput::error(expected));
  // line 0 is not eligible for navigation and there is no symbol.
  EXPECT_EQ(definition_tool(Json{{"path", "src/lib.rs"}, {"line", 0}, {"column", 3}}, ws.root(), nullptr),
            tools::ToolOutput::error(expected));
  EXPECT_EQ(references_tool(Json{{"line", "6"}}, ws.root(), nullptr).text,
            "References needs either `path`, `line`, and `column` for LSP navigation, or `symbol` for the "
            "identifier-level fallback.");
}

TEST_F(Navigation, EligiblePositionOffAnIdentifierWithoutEditorExplainsTheFallback) {
  tools::ToolOutput out =
      definition_tool(Json{{"path", "src/lib.rs"}, {"line", 4}, {"column", 1}}, ws.root(), nullptr);
  EXPECT_TRUE(out.ok);
  EXPECT_EQ(out.text, R"json({
  "status": "unavailable",
  "mode": "semantic_lsp",
  "reason": "editor intelligence is unavailable in this context (no LSP navigation provider)",
  "definitions": [],
  "truncated": false,
  "fallback": "Provide `symbol` to use the identifier-level fallback search."
})json");
}

TEST_F(Navigation, SemanticAnswerComesFromTheBridge) {
  auto snapshot = std::make_shared<editor_bridge::SharedEditorSnapshot>();
  IntelligenceHandle handle = std::make_shared<editor_bridge::EditorIntelligenceBridge>(snapshot);
  editor_bridge::EditorIntelligenceSnapshot snap;
  snap.ready = true;
  editor_bridge::NavigationEntry entry;
  entry.path = "src/lib.rs";
  entry.label = "foo";
  entry.note = "rust-analyzer";
  entry.start_line = 6;
  entry.start_column = 13;
  entry.end_line = 6;
  entry.end_column = 16;
  editor_bridge::EditorLocation def;
  def.path = "src/lib.rs";
  def.name = "foo";
  def.kind = 12;
  def.start = {1, 8};
  def.end = {1, 11};
  entry.definitions = {def, def};
  entry.references = {def};
  snap.navigation.push_back(entry);
  snapshot->publish(snap);

  Json out = Json::parse(
      definition_tool(Json{{"path", "src/lib.rs"}, {"line", 6}, {"column", 14}, {"max", 1}}, ws.root(), handle).text);
  EXPECT_EQ(out["status"], "available");
  EXPECT_EQ(out["mode"], "semantic_lsp");
  EXPECT_TRUE(out["reason"].is_null());
  EXPECT_EQ(out["query"]["name"], "foo");
  EXPECT_EQ(out["query"]["source"], "rust-analyzer");
  EXPECT_EQ(out["query"]["definitions"].size(), 2u);
  EXPECT_EQ(out["query"]["references"][0]["is_definition"], false);
  ASSERT_EQ(out["definitions"].size(), 1u);
  EXPECT_EQ(out["definitions"][0]["kind"], "function");
  EXPECT_EQ(out["truncated"], true);
  std::vector<std::string> keys;
  for (auto& [k, v] : out.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"status", "mode", "reason", "query", "definitions", "truncated"}));

  // A position the editor has no answer for falls back on the identifier there.
  tools::ToolOutput fallback =
      references_tool(Json{{"path", "src/lib.rs"}, {"line", 1}, {"column", 8}}, ws.root(), handle);
  EXPECT_TRUE(fallback.text.starts_with("References fallback for `foo` — ")) << fallback.text;
  // No identifier there and no symbol: the editor's reason.
  Json none = Json::parse(
      references_tool(Json{{"path", "src/lib.rs"}, {"line", 4}, {"column", 1}}, ws.root(), handle).text);
  EXPECT_EQ(none["reason"], "no LSP navigation result is available for that file position");
  EXPECT_EQ(none["references"], Json::array());
}

TEST_F(Navigation, ReferencesFallbackCountsEveryOccurrence) {
  tools::ToolOutput out = references_tool(Json{{"symbol", "foo"}, {"path", "src"}}, ws.root(), nullptr);
  EXPECT_TRUE(out.ok);
  EXPECT_EQ(out.text,
            "References fallback for `foo` — 4 occurrence(s) across 1 file(s) (identifier-level; LSP semantic "
            "navigation was not used; [def] = a declaration):\n"
            "src/lib.rs:1 [def]  pub fn foo(x: u32) -> u32 {\n"
            "src/lib.rs:6  let y = foo(2);  // foo\n"
            "src/lib.rs:10 [def]  const\tfoo: u32 = 3;\n"
            "src/lib.rs:11  let héllo = foo;");
  tools::ToolOutput cut = references_tool(Json{{"symbol", "foo"}, {"path", "src"}, {"max", 1}}, ws.root(), nullptr);
  EXPECT_TRUE(cut.text.ends_with("src/lib.rs:1 [def]  pub fn foo(x: u32) -> u32 {\n…(truncated — raise `max` or narrow with `path`.)"))
      << cut.text;
}

TEST_F(Navigation, ReferencesListingIsCappedAt400) {
  std::string many;
  for (int i = 0; i < 500; ++i) many += "    bar();\n";
  ws.write("many/calls.rs", "fn f() {\n" + many + "}\n");
  tools::ToolOutput out = references_tool(Json{{"symbol", "bar"}, {"path", "many"}, {"max", 1000}}, ws.root(), nullptr);
  EXPECT_TRUE(out.text.starts_with("References fallback for `bar` — 500 occurrence(s) across 1 file(s)")) << out.text;
  EXPECT_EQ(std::count(out.text.begin(), out.text.end(), '\n'), 1 + 400);
  EXPECT_TRUE(out.text.ends_with("\n…(truncated — raise `max` or narrow with `path`.)"));
}

TEST_F(Navigation, FallbackAnswersWithoutFindings) {
  EXPECT_EQ(definition_tool(Json{{"symbol", "nothing_here"}}, ws.root(), nullptr).text,
            "Definition: no `<keyword> nothing_here` declaration found in source files. It may be defined in a "
            "dependency, generated by a macro, or named differently — try References to see where it's used, or "
            "Grep.");
  EXPECT_EQ(references_tool(Json{{"symbol", "nothing_here"}}, ws.root(), nullptr).text,
            "References: `nothing_here` is not used in any source file under the search scope.");
}

TEST_F(Navigation, FallbackScopeIsConfinedAndMetacharactersAreLiteral) {
  tools::ToolOutput refused = references_tool(Json{{"symbol", "foo"}, {"path", "../"}}, ws.root(), nullptr);
  EXPECT_FALSE(refused.ok);
  EXPECT_TRUE(refused.text.starts_with("Refused: ")) << refused.text;
  // "f.o" must not match "foo".
  EXPECT_TRUE(references_tool(Json{{"symbol", "f.o"}}, ws.root(), nullptr).text.starts_with("References: `f.o` is not used"));
}

TEST_F(Navigation, FallbackOutputIsRedacted) {
  ws.write("src/secret.rs", "const token: &str = \"ghp_abcdefghijklmnopqrstuvwxyz0123456789\";\n");
  tools::ToolOutput out = definition_tool(Json{{"symbol", "token"}}, ws.root(), nullptr);
  EXPECT_NE(out.text.find("[REDACTED]"), std::string::npos) << out.text;
  EXPECT_EQ(out.text.find("ghp_abcdefghijklmnopqrstuvwxyz0123456789"), std::string::npos);
}

}  // namespace
}  // namespace vessarin::intel
