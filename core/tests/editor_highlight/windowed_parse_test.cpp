// Long documents coloured from windows: the first screen before the whole
// parse, the same colours once the whole tree is there, an edit's re-parse
// equal to a fresh parse, and a minified line whose work stays bounded.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "editor/highlight/grammar_queries.hpp"
#include "editor/highlight/query_highlighter.hpp"
#include "highlight_support.hpp"

namespace vessarin::editor::highlight {
namespace {

using test::line_count;

// Generated C++ past `bytes`: classes with comments, strings and templates.
std::string long_cpp(std::size_t bytes) {
  std::string out = "#include <string>\n\nnamespace big {\n";
  for (int i = 0; out.size() < bytes; ++i) {
    const std::string n = std::to_string(i);
    out += "// Item " + n + " keeps a value.\n";
    out += "template <typename T>\nclass Item" + n + " {\n public:\n";
    out += "  T get() const noexcept { return value_ * " + n + "; }\n";
    out += "  std::string name() const { return \"item\\t" + n + "\"; }\n";
    out += " private:\n  T value_;\n};\n\n";
  }
  out += "}  // namespace big\n";
  return out;
}

GrammarHighlights cpp() { return *grammar_highlight_query("cpp"); }

// The colours of lines [first, to) from a parse of the whole text.
HighlightedLines whole(std::string_view text, std::size_t first, std::size_t to) {
  QueryHighlighter engine;
  engine.set_grammar(cpp());
  EXPECT_TRUE(engine.parse_whole(text));
  return engine.highlight_lines(text, first, to);
}

bool any_colour(const HighlightedLines& lines) {
  for (const auto& line : lines) {
    if (!line.empty()) return true;
  }
  return false;
}

TEST(WindowedParse, FirstScreenComesFromAWindowWithTheWholeParseColours) {
  const std::string text = long_cpp(3 * kWholeParseBytes);
  QueryHighlighter engine;
  engine.set_grammar(cpp());
  ASSERT_TRUE(engine.windowed_for(text.size()));
  const HighlightedLines first = engine.highlight_lines(text, 0, 60);
  EXPECT_EQ(engine.whole_parses(), 0u);
  EXPECT_EQ(engine.window_parses(), 1u);
  ASSERT_TRUE(engine.window().has_value());
  EXPECT_EQ(engine.window()->first_line, 0u);
  EXPECT_LT(engine.window()->end_line, line_count(text));
  ASSERT_EQ(first.size(), 60u);
  EXPECT_TRUE(any_colour(first));
  EXPECT_EQ(first, whole(text, 0, 60));
  // A scroll inside the window parses nothing more.
  (void)engine.highlight_lines(text, 100, 160);
  EXPECT_EQ(engine.window_parses(), 1u);
}

TEST(WindowedParse, AWindowDeepInTheFileMatchesTheWholeParse) {
  const std::string text = long_cpp(3 * kWholeParseBytes);
  const std::size_t middle = line_count(text) / 2;
  QueryHighlighter engine;
  engine.set_grammar(cpp());
  const HighlightedLines lines = engine.highlight_lines(text, middle, middle + 60);
  EXPECT_EQ(engine.whole_parses(), 0u);
  EXPECT_GT(engine.window()->first_line, 0u);
  EXPECT_EQ(lines, whole(text, middle, middle + 60));
}

TEST(WindowedParse, TheWholeParseTakesOverAndFollowsEdits) {
  std::string text = long_cpp(2 * kWholeParseBytes);
  QueryHighlighter engine;
  engine.set_grammar(cpp());
  (void)engine.highlight_lines(text, 0, 60);
  ASSERT_TRUE(engine.wants_whole_parse(text.size()));
  ASSERT_TRUE(engine.parse_whole(text));
  EXPECT_FALSE(engine.wants_whole_parse(text.size()));
  EXPECT_FALSE(engine.windowed_for(text.size()));

  // An edit that opens a block comment over the rest of the screen: the
  // incremental re-parse gives what a fresh parse of the new text gives.
  const std::size_t line = line_count(text) / 3;
  std::size_t at = 0;
  for (std::size_t l = 0; l < line; ++l) at = text.find('\n', at) + 1;
  text.insert(at, "/* opened\n");
  engine.mark_stale();
  EXPECT_TRUE(engine.wants_whole_parse(text.size()));
  const HighlightedLines edited = engine.highlight_lines(text, line, line + 60);
  EXPECT_EQ(edited, whole(text, line, line + 60));
}

TEST(WindowedParse, AGivenUpWholeParseKeepsTheWindowsServing) {
  const std::string text = long_cpp(2 * kWholeParseBytes);
  QueryHighlighter engine;
  engine.set_grammar(cpp());
  const HighlightedLines before = engine.highlight_lines(text, 0, 60);
  EXPECT_FALSE(engine.parse_whole(text, [] { return true; }));
  EXPECT_TRUE(engine.wants_whole_parse(text.size()));
  EXPECT_EQ(engine.highlight_lines(text, 0, 60), before);
  ASSERT_TRUE(engine.parse_whole(text));
  EXPECT_EQ(engine.highlight_lines(text, 0, 60), before);
}

TEST(WindowedParse, AMinifiedLineIsColouredFromItsFirstWindowOnly) {
  std::string text;
  while (text.size() < 2 * kWholeParseBytes) text += "var a=function(b){return b+\"x\";};";
  QueryHighlighter engine;
  engine.set_grammar(*grammar_highlight_query("js"));
  // As the view's worker reads its rope: lines and bytes, never the whole.
  struct OneLine final : LineSource {
    explicit OneLine(const std::string& t) : text(t) {}
    std::size_t bytes() const override { return text.size(); }
    std::size_t lines() const override { return 1; }
    std::size_t line_byte(std::size_t line) const override { return line == 0 ? 0 : text.size(); }
    std::string read(std::size_t from, std::size_t to) const override {
      read_bytes += to - from;
      return text.substr(from, to - from);
    }
    const std::string& text;
    mutable std::size_t read_bytes = 0;
  } source(text);
  ASSERT_TRUE(engine.windowed_for(text.size()));
  const HighlightedLines lines = engine.highlight_window(source, 0, 1);
  EXPECT_LE(source.read_bytes, kCutWindowBytes);
  ASSERT_EQ(lines.size(), 1u);
  ASSERT_FALSE(lines[0].empty());
  EXPECT_LE(lines[0].back().end, kCutWindowBytes);
  ASSERT_TRUE(engine.window().has_value());
  EXPECT_TRUE(engine.window()->cut);
  // The same request again is the same window, not a new parse.
  (void)engine.highlight_window(source, 0, 1);
  EXPECT_EQ(engine.window_parses(), 1u);
  // Its whole parse is refused: every request would pass over the line.
  EXPECT_FALSE(engine.parse_whole(text));
  EXPECT_FALSE(engine.wants_whole_parse(text.size()));
  EXPECT_EQ(engine.whole_parses(), 0u);
}

TEST(WindowedParse, AVeryLongDocumentIsNeverParsedWhole) {
  const std::string text = long_cpp(kWindowOnlyBytes + 1000);
  QueryHighlighter engine;
  engine.set_grammar(cpp());
  const HighlightedLines lines = engine.highlight_lines(text, 10, 70);
  EXPECT_TRUE(any_colour(lines));
  EXPECT_FALSE(engine.wants_whole_parse(text.size()));
  // An edit re-parses a window, not the document.
  engine.mark_stale();
  (void)engine.highlight_lines(text, 10, 70);
  EXPECT_EQ(engine.whole_parses(), 0u);
  EXPECT_EQ(engine.window_parses(), 2u);
}

TEST(WindowedParse, ShortDocumentsAreParsedWholeAsBefore) {
  const std::string text = long_cpp(kWholeParseBytes / 2);
  QueryHighlighter engine;
  engine.set_grammar(cpp());
  EXPECT_FALSE(engine.windowed_for(text.size()));
  (void)engine.highlight_lines(text, 0, 60);
  EXPECT_EQ(engine.whole_parses(), 1u);
  EXPECT_EQ(engine.window_parses(), 0u);
}

}  // namespace
}  // namespace vessarin::editor::highlight
