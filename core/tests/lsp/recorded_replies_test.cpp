// Replies clangd and pyright gave on the fixture projects (recorded by the
// peer test), read into records: every entry the server meant is there, with
// the fields that matter.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <string>

#include "lsp/readers.hpp"
#include "reply_checks.hpp"
#include "support/test_env.hpp"
#include "util/json.hpp"

namespace vessarin::lsp {
namespace {

// Loads one recording by its bare name, such as "clangd_hover". A text that does not parse marks
// the test as failed but does not stop it, because a function that returns a value cannot use
// ASSERT; the caller then goes on with a null Json.
Json recorded(const std::string& name) {
  std::ifstream in(vessarin::testing::source_dir() / "core/tests/lsp/recorded" / (name + ".json"), std::ios::binary);
  // The extra parentheses around the first iterator keep this line from being parsed as a function
  // declaration.
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto value = json::parse(text);
  EXPECT_TRUE(value.ok()) << name;
  return value ? std::move(*value) : Json();
}

// Reduces the records to their names, in order, so one comparison checks content, count and
// sequence together.
std::vector<std::string> names_of(const std::vector<LspLocation>& symbols) {
  std::vector<std::string> names;
  for (const LspLocation& s : symbols) names.push_back(s.name);
  return names;
}

TEST(RecordedReplies, EveryEntryReadsForBothServers) {
  // Each server needs five recordings, named server, underscore, request. Adding a server to this
  // list means adding all five files and a document URI for it.
  for (const char* server : {"clangd", "pyright"}) {
    const std::string s = server;
    // A DocumentSymbol in LSP carries no URI of its own, so the symbol reader has to be told which
    // document was asked about. The diagnostics check takes the URI from the recording instead.
    const std::string uri = s == "clangd" ? "file:///fixture/main.cpp" : "file:///fixture/main.py";
    testing::expect_completion_whole(recorded(s + "_completion"), s + " completion");
    testing::expect_hover_read(recorded(s + "_hover"), s + " hover");
    testing::expect_locations_whole(recorded(s + "_definition"), s + " definition");
    testing::expect_symbols_whole(recorded(s + "_document_symbol"), uri, s + " symbols");
    testing::expect_diagnostics_whole(recorded(s + "_diagnostics"), s + " diagnostics");
  }
}

TEST(RecordedReplies, ClangdCompletionKeepsItsEditsAndKinds) {
  const Json reply = recorded("clangd_completion");
  const LspCompletionList list = read_completion_response(&reply);
  // This has to stop the test on failure, since items 0 and 1 are indexed below.
  ASSERT_EQ(list.items.size(), 2u);
  EXPECT_FALSE(list.is_incomplete);
  const LspCompletionItem& add = list.items[1];
  EXPECT_EQ(add.label, "add(int amount)") << "clangd's leading blank is trimmed";
  EXPECT_EQ(add.insert_text, "add");
  EXPECT_EQ(add.category, CompletionCategory::Function);
  EXPECT_EQ(add.detail, "void");
  ASSERT_TRUE(add.text_edit);
  EXPECT_EQ(add.text_edit->range, (LspRange{11, 10, 11, 10}));
  EXPECT_FALSE(add.is_snippet);
  EXPECT_EQ(list.items[0].category, CompletionCategory::Field);
}

TEST(RecordedReplies, PyrightCompletionKeepsItsResolveData) {
  const Json reply = recorded("pyright_completion");
  const LspCompletionList list = read_completion_response(&reply);
  EXPECT_TRUE(list.is_incomplete);
  // Looked up by label because the position in this list is not part of what is checked.
  auto add = std::find_if(list.items.begin(), list.items.end(), [](const auto& i) { return i.label == "add"; });
  ASSERT_NE(add, list.items.end());
  EXPECT_EQ(add->category, CompletionCategory::Function);
  EXPECT_EQ(add->insert_text, "add");
  // The data is held by pointer and is read on the next line, so a missing one must end the test
  // here.
  ASSERT_NE(add->data, nullptr);
  EXPECT_EQ((*add->data)["symbolLabel"], "add");
}

TEST(RecordedReplies, SymbolsFlattenParentsFirst) {
  const Json clangd = recorded("clangd_document_symbol");
  // Order counts in this comparison: a walk that put children before their parent would fail even
  // with the right set of names.
  EXPECT_EQ(names_of(read_symbol_list(&clangd, "file:///fixture/main.cpp")),
            (std::vector<std::string>{"Counter", "total", "add", "twice", "main"}));
  const Json pyright = recorded("pyright_document_symbol");
  const auto symbols = read_symbol_list(&pyright, "file:///fixture/main.py");
  EXPECT_EQ(names_of(symbols),
            (std::vector<std::string>{"Counter", "__init__", "add", "amount", "total", "twice", "value", "counter"}));
  // The indexes follow the name list above: 0 is Counter, 5 is twice and 7 is counter.
  EXPECT_EQ(symbols[0].category, SymbolCategory::Type);
  // Characters 6 to 13 are seven columns, the length of "Counter", after the six of "class ".
  EXPECT_EQ(symbols[0].range, (LspRange{3, 6, 3, 13})) << "the selection range, not the whole class";
  EXPECT_EQ(symbols[5].category, SymbolCategory::Function);
  EXPECT_EQ(symbols[7].category, SymbolCategory::Variable);
}

TEST(RecordedReplies, HoverDefinitionAndDiagnosticsKeepTheirFields) {
  const Json clangd_hover = recorded("clangd_hover");
  auto hover = read_hover(&clangd_hover);
  ASSERT_TRUE(hover);
  EXPECT_NE(hover->text.find("int twice(int value)"), std::string::npos);
  // Characters 14 to 19 cover the five letters of "twice", so the range is the hovered name only.
  EXPECT_EQ(hover->range, (LspRange{11, 14, 11, 19}));
  const Json pyright_hover = recorded("pyright_hover");
  EXPECT_EQ(read_hover(&pyright_hover)->text, "(function) def twice(value: int) -> int");

  const Json definition = recorded("pyright_definition");
  const auto targets = read_location_list(&definition);
  ASSERT_EQ(targets.size(), 1u);
  // A plain location has neither a name nor a symbol kind, which reads as an empty name and the
  // category Other. Characters 4 to 9 are "twice" after "def ".
  EXPECT_EQ(targets[0], (LspLocation{"file:///fixture/main.py", "", std::nullopt, {11, 4, 11, 9}, SymbolCategory::Other}));

  const Json clangd = recorded("clangd_diagnostics");
  // The notification keeps its URI beside the list, not in each entry, so the reader gets both and
  // every record is stamped with that URI.
  const auto c = read_published_diagnostics(&clangd["diagnostics"], clangd["uri"].get<std::string>());
  ASSERT_EQ(c.size(), 1u);
  // Comparing the whole record pins every field at once. Characters 9 to 22 are thirteen columns,
  // the length of missing_value.
  EXPECT_EQ(c[0], (LspDiagnostic{"file:///fixture/main.cpp", "Use of undeclared identifier 'missing_value'", "clang",
                                 "undeclared_var_use", {14, 9, 14, 22}, DiagnosticSeverity::Error}));
  const Json pyright = recorded("pyright_diagnostics");
  const auto p = read_published_diagnostics(&pyright["diagnostics"], pyright["uri"].get<std::string>());
  ASSERT_EQ(p.size(), 1u);
  // Only these three fields are pinned for pyright; its range and severity are not compared here.
  EXPECT_EQ(p[0].message, "\"missing_value\" is not defined");
  EXPECT_EQ(p[0].code, "reportUndefinedVariable");
  EXPECT_EQ(p[0].source, "Pyright");
}

}  // namespace
}  // namespace vessarin::lsp
