/*
 * Exercises the tree layer on short Rust texts: parsing only chosen byte ranges, reading a query's
 * patterns and properties, and walking its matches or captures. A Parser yields a tree, a
 * SyntaxQuery is compiled apart from it, and the two meet in for_each_match or in a CaptureStream,
 * both of which also take the source text. Node texts are cut from that same source, so the string
 * given to parse has to be the one handed on.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "code/syntax_tree.hpp"

namespace vessarin::code {
namespace {

TEST(SyntaxTree, IncludedRangesLimitTheParse) {
  // Two stretches of Rust inside other text, parsed as one document.
  const std::string text = "xx fn a() {} yy fn b() {} zz";
  auto parser = Parser::create(Grammar::Rust);
  ASSERT_TRUE(parser.ok());
  // Each range gives start and end byte, then start and end as row and column; on a single line
  // the column equals the byte. Bytes 3 to 13 hold "fn a() {} " and 16 to 26 hold "fn b() {} ",
  // with the end excluded.
  ASSERT_TRUE(parser->set_included_ranges({TextRange{3, 13, {0, 3}, {0, 13}}, TextRange{16, 26, {0, 16}, {0, 26}}}));
  auto tree = parser->parse(text);
  ASSERT_TRUE(tree.ok());
  const SyntaxNode root = tree->root();
  EXPECT_FALSE(root.has_error());
  EXPECT_EQ(root.start_byte(), 3u);
  ASSERT_EQ(root.child_count(), 2u);
  EXPECT_EQ(root.child(1).child_by_field("name").text(text), "b");
  EXPECT_TRUE(root.child(0).is_named());
  // The node ends at 12, not 13, because the blank after the closing brace lies in the included
  // range but not in the function.
  EXPECT_EQ(root.child(0).range(), (TextRange{3, 12, {0, 3}, {0, 12}}));
  ASSERT_EQ(root.children().size(), 2u);
  EXPECT_TRUE(root.children()[1].same_as(root.child(1)));
  EXPECT_TRUE(root.child(0).same_as(root.child(0)));
  EXPECT_FALSE(root.child(0).same_as(root.child(1)));
  // Ranges out of order are refused; none means the whole text again.
  EXPECT_FALSE(parser->set_included_ranges({TextRange{16, 26, {0, 16}, {0, 26}}, TextRange{3, 13, {0, 3}, {0, 13}}}));
  ASSERT_TRUE(parser->set_included_ranges({}));
  // With the limits lifted, "xx", "yy" and "zz" are parsed as Rust too, which gives the errors
  // that were absent above.
  EXPECT_TRUE(parser->parse(text)->root().has_error());
}

TEST(SyntaxTree, PatternsPropertiesAndMatches) {
  const std::string query_text =
      "((identifier) @name (#set! kind \"id\") (#set! flag))\n"
      "((integer_literal) @number (#eq? @number \"2\"))\n";
  auto query = SyntaxQuery::compile(Grammar::Rust, query_text);
  ASSERT_TRUE(query.ok()) << query.error().message;
  ASSERT_EQ(query->pattern_count(), 2u);
  EXPECT_EQ(query->pattern_start_byte(0), 0u);
  // The second pattern's start is looked up in the query text, so rewording the first pattern
  // doesn't break the check.
  EXPECT_EQ(query->pattern_start_byte(1), query_text.find("((integer"));
  // Captures are numbered in order of first appearance across the whole query: @name is 0 and
  // @number is 1.
  EXPECT_EQ(query->capture_index("number"), std::optional<std::uint32_t>(1));
  EXPECT_FALSE(query->capture_index("nothing").has_value());
  auto props = query->pattern_properties(0);
  ASSERT_EQ(props.size(), 2u);
  EXPECT_EQ(props[0].key, "kind");
  EXPECT_EQ(props[0].value, std::optional<std::string>("id"));
  EXPECT_EQ(props[1].key, "flag");
  // A #set! with only a key is kept as a property without a value, which differs from an empty
  // value.
  EXPECT_FALSE(props[1].value.has_value());
  EXPECT_TRUE(query->pattern_properties(1).empty());

  const std::string text = "fn f() { let a = 1; let b = 2; }";
  auto parser = Parser::create(Grammar::Rust);
  auto tree = parser->parse(text);
  std::vector<std::string> seen;
  query->for_each_match(*tree, text, [&](std::uint32_t pattern, const std::vector<MatchCapture>& captures) {
    seen.push_back(std::to_string(pattern) + ":" + std::string(captures.at(0).node.text(text)));
    return true;
  });
  // In the library's order; the #eq? test drops the literal 1.
  EXPECT_EQ(seen, (std::vector<std::string>{"0:f", "0:a", "0:b", "1:2"}));
  // Disabling keeps the numbering: the remaining pattern is still reported as 1.
  query->disable_pattern(0);
  seen.clear();
  query->for_each_match(*tree, text, [&](std::uint32_t pattern, const std::vector<MatchCapture>&) {
    seen.push_back(std::to_string(pattern));
    return true;
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"1"}));
}

TEST(SyntaxTree, CaptureStreamPeeksAndDropsMatches) {
  auto query = SyntaxQuery::compile(Grammar::Rust, "(let_declaration pattern: (identifier) @p value: (_) @v)");
  ASSERT_TRUE(query.ok());
  const std::string text = "fn f() { let a = 1; let b = 2; }";
  auto parser = Parser::create(Grammar::Rust);
  auto tree = parser->parse(text);
  CaptureStream stream(*query, *tree, text, [](std::uint32_t) { return true; });
  // Peeking shows the coming capture with its whole match, so both @p and @v are there before
  // next() is called.
  const CaptureStream::Item* first = stream.peek();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->capture.node.text(text), "a");
  EXPECT_EQ(first->match.size(), 2u);
  auto a = stream.next();
  ASSERT_TRUE(a.has_value());
  // Dropping the first match takes its value capture with it.
  stream.remove_match(a->match_id);
  std::vector<std::string> rest;
  while (auto item = stream.next()) rest.push_back(std::string(item->capture.node.text(text)));
  // Without remove_match the literal "1" would come first here, as the second capture of the
  // dropped match.
  EXPECT_EQ(rest, (std::vector<std::string>{"b", "2"}));
  EXPECT_EQ(stream.peek(), nullptr);
}

}  // namespace
}  // namespace vessarin::code
