/*
 * Checks the injection engine from its name tables up to finished line spans. The lower tests fit
 * capture names, look up languages and add configurations; the middle ones run the highlighter and
 * inspect its layers and its Start, Source and End events; the upper ones read colours from
 * per-line spans. Many cases go through one shared configuration set, whose chosen language and
 * theme are set again by each call of injected_lines. Tests that look at the stale flag or need
 * queries of their own build a separate set, so that they don't depend on what ran before.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "editor/highlight/highlight_configs.hpp"
#include "editor/highlight/highlight_names.hpp"
#include "editor/highlight/injection_highlighter.hpp"
#include "injection_support.hpp"

namespace vessarin::editor::highlight {
namespace {

using test::color_of;
using test::has_layer;
using test::injected_lines;
using test::layers_of;

// Dereferences the optional without a check, so the name must be one that has a colour. It takes
// the dark theme, which is also the default of injected_lines; a test of the light theme has to
// ask highlight_color itself.
Rgba named_color(std::string_view name) { return *highlight_color(name, true); }

TEST(InjectionHighlighter, CaptureNamesFitTheHighlightNames) {
  // The parts of a name count, not their order or position: builtin.type fits type.builtin, and
  // function.method.builtin fits function.builtin across the part between. Capture parts that the
  // list lacks are ignored, as in string.special.key. A name such as text.emphasis gets nothing,
  // so sharing only the part text with text.title is not enough.
  const std::vector<std::pair<std::string_view, std::optional<std::string_view>>> cases = {
      {"keyword", "keyword"},
      {"keyword.function", "function"},
      {"function.method", "function"},
      {"function.builtin", "function.builtin"},
      {"function.method.builtin", "function.builtin"},
      {"string.special.key", "string.special"},
      {"builtin.type", "type.builtin"},
      {"text.title", "text.title"},
      {"variable", std::nullopt},
      {"punctuation.delimiter", std::nullopt},
      {"text.emphasis", std::nullopt},
      {"injection.content", std::nullopt},
  };
  for (const auto& [capture, expected] : cases) {
    auto index = fit_highlight_name(capture);
    if (!expected) {
      EXPECT_FALSE(index.has_value()) << capture;
    } else {
      // This has to be an ASSERT, since the next line dereferences the index.
      ASSERT_TRUE(index.has_value()) << capture;
      EXPECT_EQ(HIGHLIGHT_NAMES[*index], *expected) << capture;
    }
  }
}

TEST(InjectionHighlighter, RegistryHoldsEveryGrammar) {
  const HighlightConfigSet& set = test::shared_configs();
  EXPECT_EQ(set.configurations.size(), 16u);
  // File extensions and aliases count as names too, but the match is exact: rust is found while
  // Rust and RS are not, and the empty name finds nothing.
  const std::vector<std::pair<std::string_view, bool>> cases = {
      {"rs", true},          {"rust", true},  {"tsx", true},    {"inline", true},  {"markdown_inline", true},
      {"md", true},          {"xml", true},   {"htm", true},    {"cpp", true},     {"sh", true},
      {"Rust", false},       {"RS", false},   {"vue", false},   {"svelte", false}, {"mts", false},
      {"scss", false},       {"kotlin", false}, {"", false},
  };
  for (const auto& [id, supported] : cases) EXPECT_EQ(highlight_configs_support(set, id), supported) << id;
  EXPECT_FALSE(highlight_configs_support(HighlightConfigSet{}, "rust"));
}

// Both queries have to compile before an entry is made. The first call fails in the highlights
// query through a node name the grammar lacks, the second has a good highlights query and fails in
// the injections query alone.
TEST(InjectionHighlighter, AQueryThatFailsLeavesTheConfigurationOut) {
  HighlightConfigMap map;
  add_highlight_config(map, "rust", code::Grammar::Rust, "(no_such_node) @keyword", "");
  EXPECT_TRUE(map.empty());
  add_highlight_config(map, "rust", code::Grammar::Rust, "\"fn\" @keyword", "((");
  EXPECT_TRUE(map.empty());
  add_highlight_config(map, "rust", code::Grammar::Rust, "\"fn\" @keyword", "");
  ASSERT_EQ(map.size(), 1u);
  // A later good one replaces, a later bad one keeps what is there.
  add_highlight_config(map, "rust", code::Grammar::Rust, "(", "");
  ASSERT_EQ(map.size(), 1u);
  // One index, for the single capture of the good query, shows that the entry survived the failed
  // call with its contents intact and not just its key.
  EXPECT_EQ(map.begin()->second.highlight_indices.size(), 1u);
}

// A Markdown fence's info string names the grammar of its content.
TEST(InjectionHighlighter, MarkdownFencesTakeTheirLanguage) {
  struct Case {
    std::string_view info;
    std::optional<std::string_view> layer;  // the injected configuration
    std::string_view body;
    std::string_view token;
    std::string_view highlight;  // the token's colour
  };
  const std::vector<Case> cases = {
      {"rust", "rust", "fn main() {}", "fn", "keyword"},
      {"rs", "rust", "fn main() {}", "fn", "keyword"},
      {"sh", "bash", "echo \"hi\"", "\"hi\"", "string"},
      {"json", "json", "{\"a\": 12}", "12", "number"},
      {"python", "python", "def f(): pass", "def", "keyword"},
      // The info string's first word is the language.
      {"rust lang", "rust", "fn main() {}", "fn", "keyword"},
      // No configuration: the block keeps Markdown's own literal colour.
      {"kotlin", std::nullopt, "fun main() {}", "fun", "text.literal"},
      {"Rust", std::nullopt, "fn main() {}", "fn", "text.literal"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.info));
    // The heading and the blank line put the fence away from the start of the text, so the offsets
    // of the injected layer differ from offsets within its content.
    const std::string text = "# Title\n\n```" + std::string(c.info) + "\n" + std::string(c.body) + "\n```\n";
    // The layer at index 0 is the document's own, and it carries the configuration's name,
    // markdown, although the language was asked for as md.
    auto layers = layers_of("md", text);
    ASSERT_FALSE(layers.empty());
    EXPECT_EQ(layers[0].language, "markdown");
    if (c.layer) {
      EXPECT_TRUE(has_layer(layers, *c.layer, 1));
    } else {
      // With an unknown language no third kind of layer may appear; inline layers are allowed
      // because Markdown's own injections create them.
      for (const auto& l : layers) EXPECT_TRUE(l.language == "markdown" || l.language == "markdown_inline") << l.language;
    }
    auto lines = injected_lines("md", text);
    EXPECT_EQ(color_of(lines, text, c.token), named_color(c.highlight)) << c.token;
  }
}

// The injected range takes in the line break that ends the content but neither of the fence lines,
// so the Rust parser never sees the backticks or the info string.
TEST(InjectionHighlighter, FenceLayerCoversTheContentOnly) {
  const std::string text = "```rust\nlet x = 1;\n```\n";
  auto layers = layers_of("markdown", text);
  // Points into layers, so the vector must not change while the pointer is in use.
  const HighlightLayer* rust = nullptr;
  for (const auto& l : layers) {
    if (l.language == "rust") rust = &l;
  }
  ASSERT_NE(rust, nullptr);
  ASSERT_EQ(rust->ranges.size(), 1u);
  EXPECT_EQ(text.substr(rust->ranges[0].start_byte, rust->ranges[0].end_byte - rust->ranges[0].start_byte),
            "let x = 1;\n");
}

TEST(InjectionHighlighter, HtmlScriptStyleAndTaggedTemplates) {
  // Depth counts nesting and not the order of appearance: the style element gives css at depth 1,
  // while the css template inside the script lies below javascript and gets depth 2. Both must
  // exist side by side.
  const std::string text =
      "<html>\n<script>\nconst s = css`a { color: red; }`;\nlet n = 42;\n</script>\n"
      "<style>\np { margin: 0; }\n</style>\n</html>\n";
  auto layers = layers_of("html", text);
  EXPECT_TRUE(has_layer(layers, "html", 0));
  EXPECT_TRUE(has_layer(layers, "javascript", 1));
  EXPECT_TRUE(has_layer(layers, "css", 1));
  // The tagged template inside the script: three layers deep.
  EXPECT_TRUE(has_layer(layers, "css", 2));
  auto lines = injected_lines("html", text);
  EXPECT_EQ(color_of(lines, text, "const"), named_color("keyword"));
  EXPECT_EQ(color_of(lines, text, "42"), named_color("number"));
  EXPECT_EQ(color_of(lines, text, "<html>") , std::nullopt);
  EXPECT_EQ(color_of(lines, text, "html"), named_color("tag"));
  EXPECT_EQ(color_of(lines, text, "margin"), named_color("property"));
  EXPECT_EQ(color_of(lines, text, "color"), named_color("property"));
}

TEST(InjectionHighlighter, FrontMatterInlineAndHtmlBlocks) {
  const std::string text = "---\ntitle: Hello\n---\n\nSome `code` and *em*.\n\n<div>\n</div>\n";
  auto layers = layers_of("md", text);
  EXPECT_TRUE(has_layer(layers, "yaml", 1));
  EXPECT_TRUE(has_layer(layers, "markdown_inline", 1));
  EXPECT_TRUE(has_layer(layers, "html", 1));
  auto lines = injected_lines("md", text);
  // YAML's string pattern comes before its key pattern, and the first wins.
  EXPECT_EQ(color_of(lines, text, "title"), named_color("string"));
  EXPECT_EQ(color_of(lines, text, "`code`"), named_color("text.literal"));
  // Emphasis is parsed in the inline layer, but its capture name fits no highlight, so the text
  // stays without a colour.
  EXPECT_EQ(color_of(lines, text, "em"), std::nullopt);
  EXPECT_EQ(color_of(lines, text, "div"), named_color("tag"));
}

TEST(InjectionHighlighter, KeywordFunctionIsFunctionHere) {
  // Both `keyword` and `function` fit with one part; `function` comes first.
  HighlightConfigSet set;
  // A set with one hand-written query keeps the result independent of the published Rust queries,
  // which might capture the same token under another name.
  add_highlight_config(set.configurations, "rust", code::Grammar::Rust, "\"fn\" @keyword.function\n", "");
  select_highlight_language(set, "rs");
  const std::string text = "fn main() {}\n";
  auto lines = highlight_lines_injected(set, text, 0, 2);
  EXPECT_EQ(color_of(lines, text, "fn"), named_color("function"));
}

// This is the reverse of QueryHighlighter, where the later of two captures on one node paints last
// and wins.
TEST(InjectionHighlighter, TheFirstPatternOfANodeWins) {
  HighlightConfigMap map;
  add_highlight_config(map, "rust", code::Grammar::Rust, "(identifier) @keyword\n(identifier) @string\n", "");
  ASSERT_EQ(map.size(), 1u);
  Highlighter highlighter;
  // The lookup finds nothing for any name, so only the root layer can give events.
  auto events = highlighter.highlight(map.begin()->second, "fn a() {}", [](std::string_view) { return nullptr; });
  ASSERT_TRUE(events.ok());
  std::vector<HighlightEvent> starts;
  for (const auto& e : *events) {
    if (e.kind == HighlightEvent::Kind::Start) starts.push_back(e);
  }
  // Exactly one Start means that the second capture is dropped. If it were nested inside the
  // first, the innermost highlight would colour the identifier as a string.
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(HIGHLIGHT_NAMES[starts[0].highlight], "keyword");
}

// Consumers paint bytes from Source events and keep a stack from Start and End, so the events must
// form one gapless sweep. Each Source begins where the last one ended and is never empty, the
// depth never falls below zero, and at the end all bytes are covered and all highlights closed.
TEST(InjectionHighlighter, EventsCoverEveryByteOnce) {
  const std::string text = "```rust\nfn a() { \"x\" }\n```\n\ntext *em* `c`\n";
  HighlightConfigSet& set = test::shared_configs();
  auto layers = layers_of("md", text);
  // More than two layers make sure that the sweep crosses borders between layers; with a single
  // layer the test would prove little.
  ASSERT_GT(layers.size(), 2u);
  const InjectionLookup lookup = test::config_lookup(set);
  auto events = set.highlighter.highlight(set.configurations.at("markdown"), text, lookup);
  ASSERT_TRUE(events.ok());
  std::uint32_t at = 0;
  int depth = 0;
  for (const auto& e : *events) {
    if (e.kind == HighlightEvent::Kind::Source) {
      EXPECT_EQ(e.start, at);
      EXPECT_LT(e.start, e.end);
      at = e.end;
    }
    depth += e.kind == HighlightEvent::Kind::Start ? 1 : e.kind == HighlightEvent::Kind::End ? -1 : 0;
    EXPECT_GE(depth, 0);
  }
  EXPECT_EQ(at, text.size());
  EXPECT_EQ(depth, 0);
}

TEST(InjectionHighlighter, BadInjections) {
  struct Case {
    std::string_view name;
    std::string text;
    std::size_t layer_count;  // every layer, the document's included
  };
  const std::vector<Case> cases = {
      // A language with capitals names no configuration.
      {"capitals", "```RUST\nfn a() {}\n```\n", 1},
      // An empty fence has no content node to inject into.
      {"empty fence", "```rust\n```\n", 1},
      {"empty document", "", 1},
  };
  // The lookup takes one exact name and does not split it. That a fence marked "rust lang" still
  // gets Rust is therefore due to the step that picks the first word before the lookup.
  EXPECT_FALSE(code::grammar_for_language("rust lang").has_value());
  EXPECT_FALSE(code::grammar_for_language("RUST").has_value());
  for (const Case& c : cases) {
    auto layers = layers_of("md", c.text);
    // Inline layers depend on the prose around the fence, so they are left out of the count; a
    // result of 1 then means that only the document's own layer is there.
    std::size_t non_inline = 0;
    for (const auto& l : layers) non_inline += l.language != "markdown_inline" ? 1 : 0;
    EXPECT_EQ(non_inline, c.layer_count) << c.name;
  }
}

TEST(InjectionHighlighter, UnclosedFenceRunsToTheEnd) {
  const std::string text = "intro\n\n```rust\nfn a() {}\nfn b() {}\n";
  auto layers = layers_of("md", text);
  ASSERT_TRUE(has_layer(layers, "rust", 1));
  auto lines = injected_lines("md", text);
  // Five line breaks make six lines, the last one empty. Index 4 is "fn b() {}", the second line
  // of the open fence, so its colour shows that the layer goes on beyond the first content line.
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[4].front().color, named_color("keyword"));
  EXPECT_EQ(lines[4].front().start, 0u);
  EXPECT_EQ(lines[4].front().end, 2u);
}

TEST(InjectionHighlighter, ManyFences) {
  std::string text;
  // Each block is three lines, so the text has 150001 with the empty one at the end. The last
  // index, 49999, is odd, which makes the final block JSON.
  for (int i = 0; i < 50000; ++i) text += i % 2 == 0 ? "```rust\nfn a() {}\n```\n" : "```json\n[1]\n```\n";
  auto lines = injected_lines("md", text);
  ASSERT_EQ(lines.size(), test::line_count(text));
  EXPECT_EQ(lines[1].front().color, named_color("keyword"));
  // Counted from the end: the empty line, the closing fence, then the content. Its three spans are
  // the two brackets and the number at column 1.
  const auto& last_json = lines[lines.size() - 3];  // "[1]"
  ASSERT_EQ(last_json.size(), 3u);
  EXPECT_EQ(last_json[1], (HighlightSpan{1, 2, named_color("number")}));
}

TEST(InjectionHighlighter, LineCacheAndStaleFlag) {
  HighlightConfigSet set = build_highlight_configs();
  const std::string text = "```rust\nfn a() {}\n```\nx é `y`\n";
  // No language: empty lists, one per existing line.
  select_highlight_language(set, "kotlin");
  EXPECT_FALSE(set.current.has_value());
  auto plain = highlight_lines_injected(set, text, 0, 100);
  // The request for 100 lines is cut to the five that exist, counting the empty one after the last
  // line break.
  ASSERT_EQ(plain.size(), 5u);
  for (const auto& l : plain) EXPECT_TRUE(l.empty());

  select_highlight_language(set, "markdown");
  ASSERT_EQ(set.current, std::optional<std::string>("markdown"));
  EXPECT_TRUE(set.stale);
  auto one = highlight_lines_injected(set, text, 1, 2);
  EXPECT_FALSE(set.stale);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].front(), (HighlightSpan{0, 2, named_color("keyword")}));
  // Served from the cache until something marks it stale.
  auto cached = highlight_lines_injected(set, "", 0, 5);
  EXPECT_EQ(cached.size(), 5u);
  // Span offsets count characters: "x é `y`" has the code span at 4..7.
  EXPECT_EQ(cached[3].back(), (HighlightSpan{4, 7, named_color("text.literal")}));
  // A range that starts past the last line, or that ends before it starts, gives an empty list and
  // no error.
  EXPECT_TRUE(highlight_lines_injected(set, text, 5, 9).empty());
  EXPECT_TRUE(highlight_lines_injected(set, text, 3, 2).empty());

  // Spans hold finished colours and not highlight names, so a change of theme has to mark the
  // cached lines stale.
  set_highlight_dark(set, false);
  EXPECT_TRUE(set.stale);
  auto light = highlight_lines_injected(set, text, 1, 2);
  EXPECT_EQ(light[0].front().color, *highlight_color("keyword", false));
  // Setting the theme that is already in force must leave the cache valid; otherwise each repeated
  // call would cost a new pass.
  set_highlight_dark(set, false);
  EXPECT_FALSE(set.stale);
  mark_highlights_stale(set);
  EXPECT_EQ(highlight_lines_injected(set, "plain\n", 0, 9).size(), 2u);
}

}  // namespace
}  // namespace vessarin::editor::highlight

namespace vessarin::editor::highlight {
namespace {

// Scrambled documents of Markdown and HTML pieces (multi-byte characters
// and stray bytes included): every span stays inside its line and spans
// come in order.
TEST(InjectionHighlighter, ScrambledDocumentsKeepSpansInsideTheirLines) {
  static constexpr std::string_view kPieces[] = {
      "```", "rust", "\n", "fn a() {}", "<script>", "</script>", "<style>", "p{}", "---", "css`x{}`", "é",
      "\xff", "> ", "*", "`", "[a](b)", "json", " ", "{\"k\": 1}", "<b>", "\t", "🙂", "```sh\n",
  };
  // A fixed seed gives the same 150 documents on every run, so a failure can be repeated; the text
  // is printed with it.
  std::uint32_t seed = 12345;
  auto next = [&seed] {
    // Unsigned arithmetic wraps modulo 2 to the 32nd, which is well defined. The low bits of such
    // a generator repeat after short periods, so the lowest eight are dropped before the modulo
    // below.
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  for (int round = 0; round < 150; ++round) {
    std::string text;
    // Between 0 and 59 pieces, so an empty document can come up too.
    const int pieces = static_cast<int>(next() % 60);
    for (int i = 0; i < pieces; ++i) text += kPieces[next() % std::size(kPieces)];
    const std::string_view language = round % 2 == 0 ? "md" : "html";
    auto lines = test::injected_lines(language, text);
    ASSERT_EQ(lines.size(), test::line_count(text)) << text;
    std::size_t line_start = 0;
    for (std::size_t l = 0; l < lines.size(); ++l) {
      const std::size_t nl = text.find('\n', line_start);
      // The line's own break belongs to it, so a span may cover the newline. After a final newline
      // the search finds nothing and the last line is measured as empty.
      const std::size_t line_end = nl == std::string::npos ? text.size() : nl + 1;
      const std::size_t chars = test::chars_in(std::string_view(text).substr(line_start, line_end - line_start));
      // Starts again at zero for each line. Spans of one line may touch but not overlap: 0 to 2
      // followed by 2 to 5 passes, followed by 1 to 5 fails.
      std::uint32_t last_end = 0;
      for (const HighlightSpan& s : lines[l]) {
        EXPECT_LT(s.start, s.end) << text;
        EXPECT_LE(last_end, s.start) << text;
        EXPECT_LE(s.end, chars) << text;
        last_end = s.end;
      }
      line_start = line_end;
    }
  }
}

}  // namespace
}  // namespace vessarin::editor::highlight
