/*
 * Feeds literal Markdown through the rewriting, block, inline, table, link and document functions
 * and compares the results with exact values. rewrite_markdown turns code spans and link targets
 * into private links, split_blocks cuts text into fences, tables and chunks, and split_chunk sets
 * apart the lines holding such links. parse_commonmark is a separate route that builds a tree of
 * nodes. The tests share just the constant path index, so their order does not matter.
 */
#include "view_model/markdown_rewrite.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "view_model/markdown_document.hpp"

namespace vessarin::view_model {
namespace {

// Keys are lower case and paths keep their own case, so finding Main.RS depends on the name being
// folded before the lookup.
const PathIndex kIndex = {{"main.rs", "src/main.rs"}, {"readme.md", "docs/README.md"}};

struct RewriteCase {
  const char* name;
  std::string text;
  bool with_index;
  std::string expected;
};

TEST(MarkdownRewrite, CodeSpansAndLinkTargetsBecomePrivateLinks) {
  // Text that fails a rule comes back as it was, so many rows expect their own input. The prefix
  // mem_ with 13 characters after it is linked, but not with three characters or fourteen dashes.
  // Three backticks leave the whole text alone, even though the first two enclose a valid path. A
  // bare name in a code span needs the index; its label keeps the typed case while the target
  // takes the stored path.
  const std::vector<RewriteCase> cases = {
      {"memory id", "see `mem_0123456789ab-` here", false,
       "see [mem_0123456789ab-](halvicor-mem:mem_0123456789ab-) here"},
      {"memory of dashes only", "`mem_--------------`", false, "`mem_--------------`"},
      {"short memory id", "`mem_abc`", false, "`mem_abc`"},
      {"relative path", "open `src/app/main.cpp` now", false, "open [src/app/main.cpp](halvicor-file:src/app/main.cpp) now"},
      {"span with a space", "`src/a b.cpp`", false, "`src/a b.cpp`"},
      {"span beginning with http", "`http://x/y.html`", false, "`http://x/y.html`"},
      {"bare name in the index, mixed case", "`Main.RS`", true, "[Main.RS](halvicor-file:src/main.rs)"},
      {"bare name without an index", "`main.rs`", false, "`main.rs`"},
      {"bare name not in the index", "`lib.rs`", true, "`lib.rs`"},
      {"odd backticks copied", "a `src/x.rs` and ` b", false, "a `src/x.rs` and ` b"},
      {"inside a fence", "```\n`src/x.rs`\n```", false, "```\n`src/x.rs`\n```"},
      {"relative markdown link", "[guide](docs/guide.md)", false, "[guide](halvicor-file:docs/guide.md)"},
      {"https link", "[x](https://a.b/c.md)", false, "[x](https://a.b/c.md)"},
      {"mailto link", "[m](mailto:a@b.c)", false, "[m](mailto:a@b.c)"},
      {"anchor link", "[a](#top)", false, "[a](#top)"},
      {"target with a space", "[a](some thing)", false, "[a](some thing)"},
      {"html file", "[page](index.html)", false, "[page](halvicor-file:index.html)"},
      {"indexed bare name link", "[r](readme.md)", true, "[r](halvicor-file:docs/README.md)"},
      {"no closing parenthesis", "[a](b.md and more", false, "[a](b.md and more"},
      {"no opening bracket", "x](b.md) y", false, "x](b.md) y"},
      {"nested brackets", "[[a]](b/c.md)", false, "[[a]](halvicor-file:b/c.md)"},
      {"ssh key path stays a path", "`../../.ssh/id_rsa`", false, "`../../.ssh/id_rsa`"},
      {"javascript target", "[x](javascript:alert(1))", false, "[x](javascript:alert(1))"},
      {"custom scheme", "[x](foo://bar.md)", false, "[x](foo://bar.md)"},
      {"carriage returns dropped", "a\r\nb", false, "a\nb"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rewrite_markdown(c.text, c.with_index ? &kIndex : nullptr).text, c.expected) << c.name;
  }
}

TEST(MarkdownRewrite, HooksAreEveryPrivateTarget) {
  // Hooks follow the order of the text and include targets made by the rewrite as well as those
  // already private in the input, even one with nothing after its prefix.
  const auto r = rewrite_markdown("`mem_0123456789abc` and [x](y/z.md) and [e](halvicor-file:)", nullptr);
  EXPECT_EQ(r.hooks, (std::vector<std::string>{"halvicor-mem:mem_0123456789abc", "halvicor-file:y/z.md",
                                               "halvicor-file:"}));
}

TEST(MarkdownRewrite, PredicatesFollowTheirRules) {
  struct P {
    const char* text;
    bool path, file, html;
  };
  // A separator, slash or backslash, decides between path and file name, so no row is both.
  // Dockerfile counts only as an extension, as in app.Dockerfile. The HTML test also accepts the
  // bare word html.
  const std::vector<P> cases = {
      {"src/main.rs", true, false, false}, {"main.rs", false, true, false}, {"Dockerfile", false, false, false},
      {"app.Dockerfile", false, true, false}, {"a\\b.txt", true, false, false}, {"x/y.toolongext", false, false, false},
      {"index.HTM", false, true, true}, {"html", false, false, true}, {".env", false, false, false},
      {"notes.unknown", false, false, false}, {"https/x.rs", false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(looks_like_path(c.text), c.path) << c.text;
    EXPECT_EQ(looks_like_file_name(c.text), c.file) << c.text;
    EXPECT_EQ(is_html_extension(c.text), c.html) << c.text;
  }
}

TEST(MarkdownBlocks, FencesTablesAndChunks) {
  {
    // Backticks do not close a tilde fence, so that line stays in the code, and just the first
    // word after the opening marker becomes the language. The final newline leaves an empty last
    // line that gains its own newline, hence the two at the end of the last chunk.
    const auto blocks = split_blocks("intro\n~~~rust extra words\nlet a = 1;\n```\n~~~\nafter\n");
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(std::get<ChunkBlock>(blocks[0]).text, "intro\n");
    const auto& code = std::get<CodeBlockPart>(blocks[1]);
    EXPECT_EQ(code.lang, "rust");
    EXPECT_EQ(code.code, "let a = 1;\n```\n");
    EXPECT_EQ(std::get<ChunkBlock>(blocks[2]).text, "after\n\n");
  }
  {
    const auto blocks = split_blocks("```\n```\n");
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(std::get<CodeBlockPart>(blocks[0]).lang, "");
    EXPECT_EQ(std::get<CodeBlockPart>(blocks[0]).code, "");
  }
  {
    const auto blocks = split_blocks("```py\nnever closed\nstill code");
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(std::get<CodeBlockPart>(blocks[0]).code, "never closed\nstill code\n");
  }
  {
    // Rows keep the cells they were written with, three or one under a header of two, so layout
    // code must not assume that a row matches the header.
    const auto blocks = split_blocks("| a | b |\n|---|:---:|\n| 1 | 2 | 3 |\n| x |\n\nafter");
    ASSERT_EQ(blocks.size(), 2u);
    const auto& table = std::get<TableBlock>(blocks[0]);
    EXPECT_EQ(table.header, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(table.rows, (std::vector<std::vector<std::string>>{{"1", "2", "3"}, {"x"}}));
    EXPECT_EQ(table.ordinal, 0u);
  }
  EXPECT_EQ(split_blocks("| a | b |\n|--|--|\n").size(), 1u);  // two dashes: ordinary lines
  EXPECT_TRUE(std::holds_alternative<ChunkBlock>(split_blocks("| a | b |\n|--|--|\n")[0]));
  EXPECT_TRUE(std::holds_alternative<ChunkBlock>(split_blocks("| a |\n|---|\n")[0]));  // one cell
  EXPECT_TRUE(std::holds_alternative<ChunkBlock>(split_blocks("|||\n|||\n")[0]));
  {
    // Fences and tables share one counter: the first fence takes 0, the table 1 and the second
    // fence 2. Separate counters would give the table 0.
    const auto blocks = split_blocks("```\na\n```\n| a | b |\n| --- | --- |\n```\nb\n```\n");
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(std::get<TableBlock>(blocks[1]).ordinal, 1u);
    EXPECT_EQ(std::get<CodeBlockPart>(blocks[2]).ordinal, 2u);
  }
  EXPECT_EQ(code_copy_text("a\n\n\n"), "a");
}

TEST(MarkdownBlocks, ChunksSplitAtLinkLines) {
  // A link line becomes a piece of its own and loses its newline, while the plain pieces around it
  // keep theirs.
  const auto pieces = split_chunk("# Title\n- see [x](halvicor-file:a/b.rs)\nplain\n\n");
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_FALSE(pieces[0].link_line);
  EXPECT_EQ(pieces[0].text, "# Title\n");
  EXPECT_TRUE(pieces[1].link_line);
  EXPECT_EQ(pieces[1].text, "- see [x](halvicor-file:a/b.rs)");
  EXPECT_EQ(pieces[2].text, "plain\n\n");
  EXPECT_EQ(split_chunk("no links\n").size(), 1u);
}

TEST(MarkdownInline, SegmentsDoNotNest) {
  using K = SegmentKind;
  struct C {
    const char* text;
    std::vector<Segment> expected;
  };
  // Expected segments list kind, text and target. A marker without a partner stays text and joins
  // its neighbours in one segment. Underscores inside a word do not start emphasis, and a code
  // span keeps the asterisks it encloses.
  const std::vector<C> cases = {
      {"a **b** c", {{K::Text, "a ", ""}, {K::Strong, "b", ""}, {K::Text, " c", ""}}},
      {"__s__", {{K::Strong, "s", ""}}},
      {"*e* and _f_", {{K::Emphasis, "e", ""}, {K::Text, " and ", ""}, {K::Emphasis, "f", ""}}},
      {"snake_case_name", {{K::Text, "snake_case_name", ""}}},
      {"`x` `", {{K::Code, "x", ""}, {K::Text, " `", ""}}},
      {"[t](u) [v]", {{K::Link, "t", "u"}, {K::Text, " [v]", ""}}},
      {"[t] (u)", {{K::Text, "[t] (u)", ""}}},
      {"**open", {{K::Text, "**open", ""}}},
      {"a * b", {{K::Text, "a * b", ""}}},
      {"`**x**`", {{K::Code, "**x**", ""}}},
      {"_a_b", {{K::Text, "_a_b", ""}}},
      {"](", {{K::Text, "](", ""}}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_inline_markdown(c.text), c.expected) << c.text;
}

TEST(MarkdownTables, WidthEstimateAndLayout) {
  // Width is 7.2 per character plus 18, held between 72 and 420: 10 characters give 90, while 100
  // would give 738 and are cut to 420.
  EXPECT_FLOAT_EQ(estimate_cell_width("**"), 72.0f);
  EXPECT_FLOAT_EQ(estimate_cell_width(std::string(100, 'x')), 420.0f);
  EXPECT_FLOAT_EQ(estimate_cell_width(std::string(10, 'x')), 90.0f);
  EXPECT_FLOAT_EQ(estimate_cell_width("éé"), 72.0f);
  const std::vector<std::string> five = {"a", "b", "c", "d", "e"};
  const float w5 = table_width(table_column_widths(five, {}));
  EXPECT_FLOAT_EQ(w5, 5 * 72 + 4 * 12);
  EXPECT_EQ(choose_table_layout(5, w5, 700), TableLayout::Stacked);     // fits, but more than 4 columns
  // Overflow outranks the column count: 408 exceeds 300 by more than the allowed 8, so the table
  // scrolls although five columns would otherwise stack.
  EXPECT_EQ(choose_table_layout(5, w5, 300), TableLayout::Scrolling);
  EXPECT_EQ(choose_table_layout(3, 408, 400), TableLayout::Grid);       // exceeds by exactly 8
  EXPECT_EQ(choose_table_layout(3, 409, 400), TableLayout::Scrolling);
  EXPECT_EQ(choose_table_layout(3, 200, 320), TableLayout::Stacked);    // 320 / 3 < 110
  EXPECT_EQ(choose_table_layout(2, 5000, 200), TableLayout::Stacked);   // two columns never scroll
  EXPECT_EQ(choose_table_layout(2, 100, 300), TableLayout::Grid);
  // The header alone fixes the number of columns, so the third cell and the empty row add nothing.
  // The second column takes its widest cell, 20 * 7.2 + 18 = 162.
  const auto widths = table_column_widths({"a", "b"}, {{"1", std::string(20, 'y'), "extra"}, {}});
  EXPECT_EQ(widths.size(), 2u);
  EXPECT_FLOAT_EQ(widths[1], 20 * 7.2f + 18);
}

TEST(MarkdownLinks, OnlyWebAndMailTargetsOpen) {
  struct C {
    const char* target;
    bool allowed;
  };
  // The scheme may be in either case but must come first and have something after it. A space or
  // line break refuses the target, as does a private scheme.
  const std::vector<C> cases = {
      {"https://example.com/a?b=c", true}, {"HTTP://x.org", true}, {"mailto:a@b.c", true},
      {"file:///etc/passwd", false}, {"javascript:alert(1)", false}, {"vscode://open", false},
      {"../../.ssh/id_rsa", false}, {"https://", false}, {"https://a b", false}, {"-https://x", false},
      {"https://x\n", false}, {"", false}, {"halvicor-file:a.rs", false},
  };
  for (const auto& c : cases) EXPECT_EQ(external_link_allowed(c.target), c.allowed) << c.target;
  EXPECT_EQ(chip_hover_text("halvicor-file:halvicor-file:a.rs"), "a.rs");
  EXPECT_EQ(chip_hover_text("halvicor-mem:mem_1"), "halvicor-mem:mem_1");
}

TEST(MarkdownDocument, ModelKeepsRawHtmlAndImagesAsData) {
  // Raw HTML stays literal in its own node, and an image's plain text drops the emphasis marks.
  // &#0; becomes U+FFFD, bytes EF BF BD, while the unknown &bogus; is kept as typed.
  const Document doc = parse_commonmark("<script>alert(1)</script>\n\n![alt *t*](http://x/y.png \"T\") &amp; &#0; &bogus;\n");
  ASSERT_EQ(doc.root.children.size(), 2u);
  EXPECT_EQ(doc.root.children[0].kind, NodeKind::HtmlBlock);
  EXPECT_EQ(doc.root.children[0].text, "<script>alert(1)</script>\n");
  const Node& para = doc.root.children[1];
  ASSERT_EQ(para.children[0].kind, NodeKind::Image);
  EXPECT_EQ(para.children[0].target, "http://x/y.png");
  EXPECT_EQ(plain_text(para.children[0]), "alt t");
  EXPECT_EQ(plain_text(para), "alt t & \xEF\xBF\xBD &bogus;");
}

TEST(MarkdownDocument, BadInputStaysBounded) {
  std::string deep;
  // Each pass opens one more quote and one more list inside the last. The check asks for more than
  // 1000 nodes, not for an exact shape.
  for (int i = 0; i < 1000; ++i) deep += std::string(static_cast<std::size_t>(i) * 0, ' ') + "> - ";
  deep += "x\n";
  const Document d = parse_commonmark(deep);
  EXPECT_GT(d.node_count, 1000u);
  const std::string big(1 << 20, 'a');
  EXPECT_EQ(parse_commonmark(big).root.children.size(), 1u);
  EXPECT_EQ(split_blocks(big).size(), 1u);
  std::string wide = "|";
  std::string sep = "|";
  for (int i = 0; i < 200; ++i) {
    wide += " h |";
    sep += " --- |";
  }
  std::string rows;
  for (int i = 0; i < 10000; ++i) rows += "| a | b |\n";
  // The leading pipe opens the first cell instead of making an empty one, so 200 repeats give 200
  // columns. Rows much shorter than the header must still all be kept.
  const auto blocks = split_blocks(wide + "\n" + sep + "\n" + rows);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(std::get<TableBlock>(blocks[0]).header.size(), 200u);
  EXPECT_EQ(std::get<TableBlock>(blocks[0]).rows.size(), 10000u);
}

}  // namespace
}  // namespace vessarin::view_model
