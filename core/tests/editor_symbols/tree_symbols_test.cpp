/*
 * Checks symbol extraction from source text, from the choice of grammar and tags query by language
 * id to the finished symbols. The small steps come first, each in a table: id to query, kind word
 * to category, and byte point to line and column. Whole extractions follow, on short texts whose
 * expected lines and columns can be counted by hand. They pin what callers rely on: one-based
 * character positions, one symbol per name and place, source order under a maximum, and an empty
 * result for input that can't be read. The last tests pass in their own query, to reach capture
 * combinations directly.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "editor/symbols/tree_symbols.hpp"

namespace vessarin::editor::symbols {
namespace {

using lsp::CompletionCategory;
using lsp::SymbolCategory;

// Keeps order and repeats, so a whole list can be compared at once.
std::vector<std::string> names_of(const std::vector<EditorSymbol>& symbols) {
  std::vector<std::string> out;
  for (const auto& s : symbols) out.push_back(s.name);
  return out;
}

// Gives the first symbol of that name, or null. The pointer goes into the caller's vector, so the
// vector must be a named one that outlives it, not a temporary.
const EditorSymbol* find(const std::vector<EditorSymbol>& symbols, std::string_view name) {
  for (const auto& s : symbols) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

// Ids are matched without regard to case, as "RS" and "Rs" show, and are mostly file extensions.
// Some full names, such as "javascript" and "golang", have no query, though "rust" does. A nullopt
// in the table means the lookup must give nothing.
TEST(TreeSymbols, QueryForLanguage) {
  const std::vector<std::pair<std::string_view, std::optional<code::Grammar>>> cases = {
      {"rs", code::Grammar::Rust},       {"RS", code::Grammar::Rust},        {"Rs", code::Grammar::Rust},
      {"rust", code::Grammar::Rust},     {"c", code::Grammar::C},            {"h", code::Grammar::C},
      {"c++", code::Grammar::Cpp},       {"hxx", code::Grammar::Cpp},        {"go", code::Grammar::Go},
      {"js", code::Grammar::JavaScript}, {"cjs", code::Grammar::JavaScript}, {"py", code::Grammar::Python},
      {"ts", code::Grammar::TypeScript}, {"tsx", code::Grammar::Tsx},        {"javascript", std::nullopt},
      {"typescript", std::nullopt},      {"golang", std::nullopt},           {"css", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [id, grammar] : cases) {
    auto q = symbol_query_for_language(id);
    EXPECT_EQ(q.has_value(), grammar.has_value()) << id;
    if (q && grammar) {
      EXPECT_EQ(q->grammar, *grammar) << id;
      EXPECT_FALSE(q->tags.empty()) << id;
    }
  }
  // TypeScript's own query alone, not joined with JavaScript's.
  EXPECT_EQ(symbol_query_for_language("ts")->tags, code::published_query(code::Grammar::TypeScript, code::QueryFile::Tags));
}

// The words are those after "definition." or "reference." in a capture name. Words outside the
// listed groups, such as "call", fall to Value, and case matters: "Function" is a Value too.
TEST(TreeSymbols, KindWords) {
  const std::vector<std::pair<std::string_view, CompletionCategory>> cases = {
      {"function", CompletionCategory::Function}, {"method", CompletionCategory::Function},
      {"macro", CompletionCategory::Function},    {"class", CompletionCategory::Type},
      {"struct", CompletionCategory::Type},       {"enum", CompletionCategory::Type},
      {"union", CompletionCategory::Type},        {"trait", CompletionCategory::Type},
      {"type", CompletionCategory::Type},         {"interface", CompletionCategory::Type},
      {"field", CompletionCategory::Field},       {"member", CompletionCategory::Field},
      {"property", CompletionCategory::Field},    {"module", CompletionCategory::Module},
      {"package", CompletionCategory::Module},    {"namespace", CompletionCategory::Module},
      {"constant", CompletionCategory::Value},    {"call", CompletionCategory::Value},
      {"implementation", CompletionCategory::Value}, {"Function", CompletionCategory::Value},
  };
  for (const auto& [word, category] : cases) EXPECT_EQ(category_for_kind(word), category) << word;
  // Value has no symbol category of its own name and becomes Variable, so a reference.call capture
  // yields a Variable.
  EXPECT_EQ(symbol_kind_for(CompletionCategory::Value), SymbolCategory::Variable);
  EXPECT_EQ(symbol_kind_for(CompletionCategory::Module), SymbolCategory::Module);
}

// Input rows and columns are zero-based and count bytes; the results are one-based and count
// characters. In the second row "x" is byte 0, "é" bytes 1 and 2, the space byte 3 and "y" byte 4,
// so byte 4 is column 4 and not 5. A row past the end of the text keeps its number and gets column
// 1.
TEST(TreeSymbols, PointToLineColumn) {
  const std::string text = "ab\nxé y\n";
  struct Case {
    std::uint32_t row, column;
    std::uint64_t line, col;
  };
  const std::vector<Case> cases = {
      {0, 0, 1, 1}, {0, 2, 1, 3}, {0, 9, 1, 3},  // cut to the line
      {1, 1, 2, 2}, {1, 2, 2, 2},               // inside é: its start
      {1, 3, 2, 3}, {1, 4, 2, 4}, {2, 0, 3, 1}, {7, 4, 8, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(point_to_line_column(text, c.row, c.column), std::make_pair(c.line, c.col)) << c.row << ":" << c.column;
  }
}

TEST(TreeSymbols, RustDefinitionsAndReferences) {
  const std::string text =
      "mod shapes {}\nstruct Point { x: i32 }\ntrait Area {}\nfn area(p: Point) -> i32 { helper(p) }\n"
      "fn helper(p: Point) -> i32 { for i in 0..3 {} 0 }\nmacro_rules! twice { () => {} }\n";
  // The upper-case id shows that extraction takes the same spellings as the query lookup.
  auto symbols = extract_symbols("RS", "src/lib.rs", text, 100);
  const EditorSymbol* area = find(symbols, "area");
  ASSERT_NE(area, nullptr);
  EXPECT_TRUE(area->is_definition);
  EXPECT_EQ(area->kind, SymbolCategory::Function);
  EXPECT_EQ(area->file_path, "src/lib.rs");
  EXPECT_EQ(area->source, "tree-sitter");
  EXPECT_EQ(area->start_line, 4u);
  EXPECT_EQ(area->start_column, 4u);
  EXPECT_EQ(area->end_line, 4u);
  EXPECT_EQ(area->end_column, 8u);
  ASSERT_NE(find(symbols, "shapes"), nullptr);
  EXPECT_EQ(find(symbols, "shapes")->kind, SymbolCategory::Module);
  ASSERT_NE(find(symbols, "Point"), nullptr);
  EXPECT_EQ(find(symbols, "Point")->kind, SymbolCategory::Type);
  ASSERT_NE(find(symbols, "twice"), nullptr);
  EXPECT_EQ(find(symbols, "twice")->kind, SymbolCategory::Function);
  // The call is a reference at its own place, the definition another symbol.
  int helpers = 0;
  for (const auto& s : symbols) {
    if (s.name == "helper") {
      ++helpers;
      EXPECT_EQ(s.is_definition, s.start_line == 5) << s.start_line;
    }
    EXPECT_GE(s.name.size(), 2u);
  }
  EXPECT_EQ(helpers, 2);
  // One-character names are dropped, which leaves out the loop variable and the parameters.
  EXPECT_EQ(find(symbols, "i"), nullptr);
  EXPECT_EQ(find(symbols, "p"), nullptr);
}

TEST(TreeSymbols, OnePositionGivesOneSymbol) {
  // A Go type's name is captured by the type definition and by the type
  // reference patterns; the definition is kept.
  const std::string text = "package main\ntype Shape struct{}\nfunc (s Shape) Area() int { return 0 }\n";
  auto symbols = extract_symbols("go", "a.go", text, 100);
  int shapes_at_2 = 0;
  for (const auto& s : symbols) {
    if (s.name == "Shape" && s.start_line == 2) {
      ++shapes_at_2;
      EXPECT_TRUE(s.is_definition);
      EXPECT_EQ(s.kind, SymbolCategory::Type);
    }
  }
  EXPECT_EQ(shapes_at_2, 1);
  ASSERT_NE(find(symbols, "Area"), nullptr);
  EXPECT_EQ(find(symbols, "Area")->kind, SymbolCategory::Function);
}

TEST(TreeSymbols, TypeScriptQueryAlone) {
  const std::string text =
      "interface Shape { area(): number }\nmodule Geo {}\nfunction plain() {}\nclass Plain {}\n"
      "let s: Shape;\n";
  // The TypeScript query has patterns for interfaces, modules and signatures. The plain function
  // and class are in the text to show that they don't turn up, which they would if the JavaScript
  // query were joined to it.
  auto ts = names_of(extract_symbols("ts", "a.ts", text, 100));
  EXPECT_NE(std::find(ts.begin(), ts.end(), "Shape"), ts.end());
  EXPECT_NE(std::find(ts.begin(), ts.end(), "Geo"), ts.end());
  EXPECT_NE(std::find(ts.begin(), ts.end(), "area"), ts.end());
  EXPECT_EQ(std::find(ts.begin(), ts.end(), "plain"), ts.end());
  EXPECT_EQ(std::find(ts.begin(), ts.end(), "Plain"), ts.end());
  // The JavaScript query finds plain functions and classes.
  auto js = extract_symbols("js", "a.js", "function plain() {}\nclass Plain {}\n", 100);
  ASSERT_NE(find(js, "plain"), nullptr);
  EXPECT_EQ(find(js, "plain")->kind, SymbolCategory::Function);
  ASSERT_NE(find(js, "Plain"), nullptr);
  EXPECT_EQ(find(js, "Plain")->kind, SymbolCategory::Type);
}

// On the third line each "é" is two bytes but one column. The text before the call, from "v" to
// the space after the semicolon, is 10 characters long, so "after" starts at column 11.
TEST(TreeSymbols, ColumnsCountCharacters) {
  const std::string text = "x = \"é\"; def after(): pass\n";
  auto symbols = extract_symbols("py", "a.py", "s = \"é\"\ndef f2(): pass\nv = \"éé\"; after()\n", 100);
  const EditorSymbol* after = find(symbols, "after");
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(after->start_line, 3u);
  EXPECT_EQ(after->start_column, 11u);  // bytes would say 13
  EXPECT_FALSE(after->is_definition);
  (void)text;
}

// The names start at "f0" because a single "f" would be too short to be a symbol. Both extractions
// read the same text, so the shorter list must be a prefix of the longer one, symbol for symbol.
TEST(TreeSymbols, MaxKeepsTheFirstInOrder) {
  std::string text;
  for (int i = 0; i < 200; ++i) text += "fn f" + std::to_string(i) + "() {}\n";
  auto all = extract_symbols("rs", "a.rs", text, 1000);
  ASSERT_EQ(all.size(), 200u);
  auto first = extract_symbols("rs", "a.rs", text, 80);
  ASSERT_EQ(first.size(), 80u);
  for (std::size_t i = 0; i < first.size(); ++i) EXPECT_EQ(first[i], all[i]);
  EXPECT_EQ(first.front().name, "f0");
  EXPECT_EQ(first.back().name, "f79");
}

TEST(TreeSymbols, NothingForBadInput) {
  EXPECT_TRUE(extract_symbols("css", "a.css", "a { color: red }", 10).empty());
  EXPECT_TRUE(extract_symbols("kotlin", "a.kt", "fun main() {}", 10).empty());
  EXPECT_TRUE(extract_symbols("rs", "a.rs", "", 10).empty());
  std::string huge = "fn big() {}\n";
  // Padding with spaces changes the size but adds no symbols. One byte over the limit gives
  // nothing, while a text of exactly the limit is still read and yields "big".
  huge.resize(kMaxSymbolTextBytes + 1, ' ');
  EXPECT_TRUE(extract_symbols("rs", "a.rs", huge, 10).empty());
  huge.resize(kMaxSymbolTextBytes);
  EXPECT_EQ(extract_symbols("rs", "a.rs", huge, 10).size(), 1u);
  // A name that is not valid UTF-8 gives no symbol.
  EXPECT_TRUE(extract_symbols("c", "a.c", "int f\xff\xfe(void) { return 0; }\n", 10).empty());
}

TEST(TreeSymbols, AGivenTagsQuery) {
  const std::string text = "fn alpha() {}\nfn beta() {}\n";
  // Without a "name" capture, or without compiling, there are no symbols.
  EXPECT_TRUE(extract_symbols_with_query(code::Grammar::Rust, "(function_item name: (identifier) @title) @definition.function",
                                         "a.rs", text, 10)
                  .empty());
  // The pattern's bracket is never closed, so the query doesn't compile. That shows as an empty
  // list, not as an exception.
  EXPECT_TRUE(extract_symbols_with_query(code::Grammar::Rust, "(function_item", "a.rs", text, 10).empty());
  // A match without a kind capture is passed over.
  EXPECT_TRUE(
      extract_symbols_with_query(code::Grammar::Rust, "(function_item name: (identifier) @name)", "a.rs", text, 10).empty());
  // The kind comes from the capture name and not from the syntax node: a function captured as
  // definition.macro goes through the word "macro", which maps to Function.
  auto symbols = extract_symbols_with_query(
      code::Grammar::Rust, "(function_item name: (identifier) @name) @definition.macro", "a.rs", text, 10);
  ASSERT_EQ(names_of(symbols), (std::vector<std::string>{"alpha", "beta"}));
  EXPECT_EQ(symbols[1].kind, SymbolCategory::Function);
  EXPECT_EQ(symbols[1].start_line, 2u);
  // The first definition kind of a match wins; "definition." alone is no kind.
  symbols = extract_symbols_with_query(
      code::Grammar::Rust,
      "(function_item name: (identifier) @name @reference.call @definition.struct @definition.module @definition.)",
      "a.rs", text, 10);
  ASSERT_EQ(symbols.size(), 2u);
  // The reference capture comes first in the query but loses to a definition. Of the two
  // definitions struct precedes module, hence Type.
  EXPECT_TRUE(symbols[0].is_definition);
  EXPECT_EQ(symbols[0].kind, SymbolCategory::Type);
}

// A smoke test for each grammar: an id whose tags query failed to compile against its grammar
// would give an empty list here.
TEST(TreeSymbols, EveryListedLanguageGivesSymbols) {
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      {"c", "int area(void) { return 0; }\n"},
      {"cpp", "class Shape { void draw(); };\n"},
      {"go", "package main\nfunc Area() {}\n"},
      {"js", "function area() {}\n"},
      {"py", "def area(): pass\n"},
      {"rs", "fn area() {}\n"},
      {"ts", "interface Area {}\n"},
      {"tsx", "interface Area {}\n"},
  };
  for (const auto& [id, text] : cases) EXPECT_FALSE(extract_symbols(id, "f", text, 10).empty()) << id;
}

}  // namespace
}  // namespace vessarin::editor::symbols
