/*
 * Checks how a highlight name or a query's capture name becomes a colour, and which query text
 * each language id is given. A few colours are written out for the dark and light themes; the
 * later tests then use highlight_color as their reference for the full colour lists and for
 * capture names. The last test covers the step before that, comparing the served queries with
 * those the grammars publish.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "editor/highlight/grammar_queries.hpp"
#include "editor/highlight/highlight_names.hpp"

namespace vessarin::editor::highlight {
namespace {

TEST(HighlightNames, ColoursOfBothThemes) {
  struct Case {
    std::string_view name;
    std::uint32_t dark;
    std::uint32_t light;
  };
  const Case cases[] = {
      {"attribute", 0x9CDCFE, 0x001080},  {"comment", 0x6A9955, 0x008000},
      {"keyword", 0x569CD6, 0x0000FF},    {"function.macro", 0xDCDCAA, 0x795E26},
      {"string.escape", 0xD7BA7D, 0xEE0000}, {"tag", 0x569CD6, 0x800000},
      {"text.reference", 0x4EC9B0, 0x267F99},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(highlight_color(c.name, true), Rgba::rgb(c.dark)) << c.name;
    EXPECT_EQ(highlight_color(c.name, false), Rgba::rgb(c.light)) << c.name;
  }
  // This lookup takes exact names alone. "function.method" has no colour here, though as a capture
  // it takes the colour of "function" further down.
  EXPECT_EQ(highlight_color("variable", true), std::nullopt);
  EXPECT_EQ(highlight_color("function.method", true), std::nullopt);
}

TEST(HighlightNames, ListHasEveryNameInOrder) {
  EXPECT_EQ(HIGHLIGHT_NAMES.front(), "attribute");
  EXPECT_EQ(HIGHLIGHT_NAMES[9], "keyword");
  EXPECT_EQ(HIGHLIGHT_NAMES.back(), "text.reference");
  auto dark = highlight_colors(true);
  auto light = highlight_colors(false);
  // Colours are found by position, so entry i of either list must belong to name i. Reordering the
  // names without the colours would break this.
  for (std::size_t i = 0; i < kHighlightNameCount; ++i) {
    EXPECT_EQ(dark[i], highlight_color(HIGHLIGHT_NAMES[i], true));
    EXPECT_EQ(light[i], highlight_color(HIGHLIGHT_NAMES[i], false));
  }
}

TEST(HighlightNames, CaptureTakesItsLongestNamedPrefix) {
  struct Case {
    std::string_view capture;
    std::optional<std::string_view> name;  // whose colour it takes
  };
  // "constant.builtin.boolean" is not a name itself, so its last part is dropped and
  // "constant.builtin" decides. "function.builtin" is one and keeps its own colour. A capture that
  // is empty or starts with a dot has no named prefix and stays without colour.
  const Case cases[] = {
      {"function.method", "function"},
      {"string.special.key", "string.special"},
      {"keyword.function", "keyword"},
      {"function.builtin", "function.builtin"},
      {"constant.builtin.boolean", "constant.builtin"},
      {"variable", std::nullopt},
      {"operator", std::nullopt},
      {"punctuation.delimiter", std::nullopt},
      {"", std::nullopt},
      {".keyword", std::nullopt},
  };
  for (const Case& c : cases) {
    for (bool dark : {true, false}) {
      std::optional<Rgba> expected = c.name ? highlight_color(*c.name, dark) : std::nullopt;
      EXPECT_EQ(capture_color(c.capture, dark), expected) << c.capture;
    }
  }
}

TEST(GrammarHighlightQuery, ThirteenGrammarsJoinedAsTheyShip) {
  // Ids for which no query is served, among them "Rust" with a capital, although "rs" is served
  // below.
  for (std::string_view id : {"html", "xml", "md", "markdown_inline", "vue", "Rust"}) {
    EXPECT_EQ(grammar_highlight_query(id), std::nullopt) << id;
  }
  int served = 0;
  for (std::string_view id : {"c", "cpp", "css", "go", "js", "ts", "tsx", "py", "rs", "json", "toml", "yaml", "sh"}) {
    auto g = grammar_highlight_query(id);
    ASSERT_TRUE(g.has_value()) << id;
    EXPECT_EQ(g->grammar, *code::grammar_for_language(id));
    ++served;
  }
  EXPECT_EQ(served, 13);
  auto js = code::published_query(code::Grammar::JavaScript, code::QueryFile::Highlights);
  auto ts = code::published_query(code::Grammar::TypeScript, code::QueryFile::Highlights);
  // TypeScript's query is the JavaScript one, a line break and then its own additions, in that
  // order. Tsx shares this text but must keep its own grammar, as the checks below show.
  EXPECT_EQ(grammar_highlight_query("ts")->query, std::string(js) + "\n" + std::string(ts));
  EXPECT_EQ(grammar_highlight_query("tsx")->query, grammar_highlight_query("typescript")->query);
  EXPECT_EQ(grammar_highlight_query("tsx")->grammar, code::Grammar::Tsx);
  // C++ is served its own published query with nothing of C's joined to it. The size pins that
  // text, so a query of another length needs a new number here.
  EXPECT_EQ(grammar_highlight_query("cpp")->query, code::published_query(code::Grammar::Cpp, code::QueryFile::Highlights));
  EXPECT_EQ(grammar_highlight_query("cpp")->query.size(), 939u);
}

}  // namespace
}  // namespace vessarin::editor::highlight
