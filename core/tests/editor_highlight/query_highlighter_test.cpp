/*
 * Checks the engine that colours a text with one grammar and one highlight query, without nested
 * languages. A test sets a grammar, asks for a range of lines and compares the spans, whose
 * offsets count characters from the start of their own line. The engine keeps its syntax tree
 * between calls, so a changed text needs mark_stale before it is seen. Small queries written in
 * the tests pin down the painting rules, while the shipped queries are tried on samples, ranges,
 * very large or deep input and broken bytes.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "editor/highlight/grammar_queries.hpp"
#include "editor/highlight/highlight_names.hpp"
#include "editor/highlight/query_highlighter.hpp"
#include "editor_highlight/grammar_samples.hpp"
#include "highlight_support.hpp"

namespace vessarin::editor::highlight {
namespace {

using test::color_of;
using test::highlight_all;
using test::highlight_fresh;

// Pairs a query written in the test with the Rust grammar, so a test decides exactly which nodes
// are captured.
GrammarHighlights rust_with(std::string query) { return GrammarHighlights{code::Grammar::Rust, std::move(query)}; }

// The name must have a colour in the chosen theme, since the optional is dereferenced unchecked.
Rgba named(std::string_view name, bool dark = true) { return *highlight_color(name, dark); }

TEST(QueryHighlighter, EachGrammarColoursItsSample) {
  int checked = 0;
  for (const testing::GrammarSample& sample : testing::grammar_samples()) {
    auto grammar = grammar_highlight_query(sample.language_id);
    // A sample with an empty token stands for a language that must have no query at all.
    if (sample.token.empty()) {
      EXPECT_FALSE(grammar.has_value()) << sample.language_id;
      continue;
    }
    SCOPED_TRACE(std::string(sample.language_id));
    ASSERT_TRUE(grammar.has_value());
    QueryHighlighter engine;
    engine.set_grammar(*grammar);
    ASSERT_TRUE(engine.has_query());
    HighlightedLines lines = highlight_all(engine, sample.text);
    EXPECT_EQ(lines.size(), test::line_count(sample.text));
    EXPECT_EQ(color_of(lines, sample.text, sample.token), highlight_color(sample.highlight_name, true))
        << "token " << sample.token;
    ++checked;
  }
  // Without this count the test would still pass if samples vanished from the table or lost their
  // tokens.
  EXPECT_EQ(checked, 13);
}

TEST(QueryHighlighter, RustFnInBothThemes) {
  const std::string text = "fn main() {}\n";
  QueryHighlighter engine;
  engine.set_grammar(*grammar_highlight_query("rust"));
  EXPECT_EQ(color_of(highlight_all(engine, text), text, "fn"), Rgba::rgb(0x569CD6));
  // The same engine goes from dark to light and back without a new set_grammar, so the colours
  // must follow the theme each time and not the moment the query was set.
  engine.set_dark(false);
  EXPECT_EQ(color_of(highlight_all(engine, text), text, "fn"), Rgba::rgb(0x0000FF));
  engine.set_dark(true);
  EXPECT_EQ(color_of(highlight_all(engine, text), text, "fn"), Rgba::rgb(0x569CD6));
}

TEST(QueryHighlighter, CaptureNamesTakeTheirDottedPrefixColour) {
  const std::string text = "fn main() { let s = \"k\"; go(s); }";
  struct Case {
    std::string query;
    std::string_view token;
    std::optional<Rgba> color;
  };
  // Names are shortened from the right until one has a colour, so keyword.function takes the
  // colour of keyword. The injection engine fits the same name to function instead.
  const Case cases[] = {
      {"(function_item \"fn\" @keyword.function)", "fn", named("keyword")},
      {"(string_literal) @string.special.key", "\"k\"", named("string.special")},
      {"(call_expression function: (identifier) @function.method)", "go", named("function")},
      {"(identifier) @variable", "main", std::nullopt},
  };
  for (const Case& c : cases) {
    HighlightedLines lines = highlight_fresh(rust_with(c.query), text);
    EXPECT_EQ(color_of(lines, text, c.token), c.color) << c.query;
  }
  // A name without a colour paints nothing at all.
  EXPECT_EQ(highlight_fresh(rust_with("(identifier) @variable"), text), HighlightedLines(1));
}

TEST(QueryHighlighter, EscapeInsideAStringGivesThreeSpans) {
  const std::string text = "let s = \"a\\nb\";";
  HighlightedLines lines = highlight_fresh(*grammar_highlight_query("rs"), text);
  ASSERT_EQ(lines.size(), 1u);
  // The literal covers columns 8 to 14 and the escape 10 to 12, so the string is cut in two around
  // it. The gap between 3 and 8 has no capture with a colour and therefore no span.
  const std::vector<HighlightSpan> expected = {
      {0, 3, named("keyword")},
      {8, 10, named("string")},
      {10, 12, named("escape")},
      {12, 14, named("string")},
  };
  EXPECT_EQ(lines[0], expected);
}

TEST(QueryHighlighter, InnerAndLaterCapturesWin) {
  const std::string text = "fn main() {}";
  // Two captures of the same node: the later one paints last.
  HighlightedLines same = highlight_fresh(rust_with("(identifier) @keyword (identifier) @function"), text);
  EXPECT_EQ(color_of(same, text, "main"), named("function"));
  // An enclosing capture keeps what its inner one does not cover.
  HighlightedLines nested = highlight_fresh(rust_with("(function_item) @string (identifier) @function"), text);
  ASSERT_EQ(nested.size(), 1u);
  // The function covers all twelve columns and the name 3 to 7, which leaves the outer colour on
  // both sides.
  const std::vector<HighlightSpan> expected = {
      {0, 3, named("string")}, {3, 7, named("function")}, {7, 12, named("string")}};
  EXPECT_EQ(nested[0], expected);
}

TEST(QueryHighlighter, SpansCountCharactersNotBytes) {
  const std::string text = "let x = 1;\n    let s = \"éé\"; // ç";
  HighlightedLines lines = highlight_fresh(*grammar_highlight_query("rust"), text);
  ASSERT_EQ(lines.size(), 2u);
  // Columns start again at zero on the second line. Counted in bytes the string would be 12 to 18
  // and the comment 20 to 25, because each accented letter takes two bytes.
  const std::vector<HighlightSpan> expected = {
      {4, 7, named("keyword")},
      {12, 16, named("string")},
      {18, 22, named("comment")},
  };
  EXPECT_EQ(lines[1], expected);
}

TEST(QueryHighlighter, CapturedLineBreakBelongsToItsLine) {
  const std::string text = "# note\nx = 1\n";
  HighlightedLines lines = highlight_fresh(*grammar_highlight_query("py"), text);
  ASSERT_EQ(lines.size(), 3u);
  ASSERT_FALSE(lines[0].empty());
  EXPECT_EQ(lines[0].front().start, 0u);
  EXPECT_EQ(lines[0].front().color, named("comment"));
  // The text "# note" is six characters long. An end of 7 is accepted as well, for a span that
  // includes the line break; what matters is that nothing spills into the next line.
  EXPECT_GE(lines[0].front().end, 6u);
  EXPECT_TRUE(lines[2].empty());
}

TEST(QueryHighlighter, JoinedTypeScriptQueryAndCppOwnQuery) {
  const std::string ts = "interface P { x: number }\nconst p = 1;\n";
  HighlightedLines ts_lines = highlight_fresh(*grammar_highlight_query("ts"), ts);
  EXPECT_EQ(color_of(ts_lines, ts, "interface"), named("keyword"));  // TypeScript's own query
  EXPECT_EQ(color_of(ts_lines, ts, "const"), named("keyword"));      // from the JavaScript query
  const std::string cpp = "class A { public: virtual int f() { return 1; } };\n";
  HighlightedLines cpp_lines = highlight_fresh(*grammar_highlight_query("cpp"), cpp);
  EXPECT_EQ(color_of(cpp_lines, cpp, "virtual"), named("keyword"));
  // The C++ query stands alone here, unlike the TypeScript one, which is joined with JavaScript's.
  EXPECT_EQ(color_of(cpp_lines, cpp, "return"), std::nullopt);  // only C's query lists it
}

TEST(QueryHighlighter, LineRanges) {
  const std::string text = "fn a() {}\nfn b() {}\nfn c() {}";
  QueryHighlighter engine;
  engine.set_grammar(*grammar_highlight_query("rust"));
  struct Case {
    std::size_t first;
    std::size_t to;
    std::size_t lists;
  };
  // The end is cut to the three existing lines, so 2 to 99 gives one list. A start past the last
  // line, a reversed range and an empty one all give none.
  const Case cases[] = {{0, 3, 3}, {0, 10, 3}, {1, 2, 1}, {2, 99, 1}, {3, 5, 0}, {2, 1, 0}, {1, 1, 0}};
  for (const Case& c : cases) {
    HighlightedLines lines = engine.highlight_lines(text, c.first, c.to);
    EXPECT_EQ(lines.size(), c.lists) << c.first << ".." << c.to;
    for (const auto& spans : lines) EXPECT_FALSE(spans.empty());
  }
  // A later range equals the same lines of the whole.
  HighlightedLines whole = engine.highlight_lines(text, 0, 3);
  EXPECT_EQ(engine.highlight_lines(text, 1, 2)[0], whole[1]);
}

TEST(QueryHighlighter, QueryThatDoesNotCompileGivesEmptyLists) {
  const std::string text = "fn a() {}\nfn b() {}\n";
  QueryHighlighter engine;
  engine.set_grammar(rust_with("(function_item @broken"));
  EXPECT_FALSE(engine.has_query());
  // The caller still gets one list per line, three here with the empty last line, so it can index
  // by line whether or not the query compiled.
  EXPECT_EQ(highlight_all(engine, text), HighlightedLines(3));
  // Without any grammar the same holds.
  QueryHighlighter none;
  EXPECT_EQ(none.highlight_lines(text, 0, 2), HighlightedLines(2));
}

TEST(QueryHighlighter, OnlyMarkStaleMakesItReparse) {
  QueryHighlighter engine;
  engine.set_grammar(*grammar_highlight_query("rust"));
  const std::string before = "fn a() {}";
  // The two keywords differ in length, so the first span tells which tree was used: 0 to 2 comes
  // from the old text, 0 to 3 from the new one.
  const std::string after = "let a = 1;";
  highlight_all(engine, before);
  // Not stale: the old tree stays (its "fn" keyword span is reported).
  EXPECT_EQ(engine.highlight_lines(after, 0, 1)[0].front(), (HighlightSpan{0, 2, named("keyword")}));
  engine.mark_stale();
  EXPECT_EQ(engine.highlight_lines(after, 0, 1)[0].front(), (HighlightSpan{0, 3, named("keyword")}));
}

TEST(QueryHighlighter, FiveMegabyteMinifiedLine) {
  std::string minified;
  while (minified.size() < 5 * 1024 * 1024) minified += "var a=function(b){return b+\"x\";};";
  QueryHighlighter js;
  js.set_grammar(*grammar_highlight_query("js"));
  HighlightedLines one = js.highlight_lines(minified, 0, 1);
  ASSERT_EQ(one.size(), 1u);
  // One copy of the statement is 33 bytes, so the line holds 158,876 copies. Fewer than one span
  // per copy already passes, but a limit that cut the line short well before its end would fail.
  EXPECT_GT(one[0].size(), 100000u);
  EXPECT_EQ(color_of(one, minified, "var"), named("keyword"));
}

TEST(QueryHighlighter, TenThousandLevelsOfNesting) {
  // The number sits at column 10000, inside all the brackets, so it is coloured only if the parse
  // and the query both get through every level.
  std::string deep = std::string(10000, '[') + "1" + std::string(10000, ']');
  QueryHighlighter json;
  json.set_grammar(*grammar_highlight_query("json"));
  HighlightedLines nested = json.highlight_lines(deep, 0, 1);
  ASSERT_EQ(nested.size(), 1u);
  EXPECT_EQ(color_of(nested, deep, "1"), named("number"));
}

}  // namespace
}  // namespace vessarin::editor::highlight

namespace vessarin::editor::highlight {
namespace {

// The editor hands over text decoded from a rope of scalar values, so bytes
// that are not UTF-8 never come; should some arrive anyway, spans still stay
// inside their lines.
TEST(QueryHighlighter, StrayBytesStayInsideTheirLines) {
  // Covers the kinds of broken input: bytes that never occur in UTF-8, a continuation byte without
  // a lead, a lead byte cut off by the line break, and a three-byte character that ends with the
  // text.
  const std::string text = "fn \xff\xfe() {}\n// \x80\xc3\n\xe2\x82";
  HighlightedLines lines = highlight_fresh(*grammar_highlight_query("rust"), text);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].front(), (HighlightSpan{0, 2, named("keyword")}));
  for (const auto& spans : lines) {
    // Begins at zero for each line, so the check covers order within a line; spans that touch are
    // allowed.
    std::uint32_t previous_end = 0;
    for (const HighlightSpan& span : spans) {
      EXPECT_LT(span.start, span.end);
      EXPECT_GE(span.start, previous_end);
      previous_end = span.end;
    }
  }
}

}  // namespace
}  // namespace vessarin::editor::highlight
