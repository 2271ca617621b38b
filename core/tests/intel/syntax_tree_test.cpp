#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "intel/call_graph.hpp"
#include "code/syntax_tree.hpp"

namespace vessarin::intel {
namespace {

TEST(SyntaxTree, ParsesRustAndExposesFieldsAndText) {
  auto parser = code::Parser::create(code::Grammar::Rust);
  ASSERT_TRUE(parser.ok()) << parser.error().message;
  std::string source = "fn main() {\n    helper(1);\n}\n";
  auto tree = parser->parse(source);
  ASSERT_TRUE(tree.ok());
  code::SyntaxNode root = tree->root();
  EXPECT_EQ(root.kind(), "source_file");

  auto query = code::SyntaxQuery::compile(code::Grammar::Rust, "(function_item name: (identifier) @fn)");
  ASSERT_TRUE(query.ok()) << query.error().message;
  std::vector<std::string> names;
  code::SyntaxNode fn_node;
  query->for_each_capture(*tree, [&](std::string_view capture, const code::SyntaxNode& node) {
    EXPECT_EQ(capture, "fn");
    names.emplace_back(node.text(source));
    fn_node = node;
    return true;
  });
  EXPECT_EQ(names, std::vector<std::string>{"main"});
  EXPECT_EQ(fn_node.start_point(), (code::TextPoint{0, 3}));
  EXPECT_EQ(fn_node.parent().kind(), "function_item");
  EXPECT_EQ(fn_node.parent().child_by_field("name").text(source), "main");
  EXPECT_TRUE(fn_node.parent().child_by_field("no_such_field").is_null());
}

TEST(SyntaxTree, BadQueryNamesTheFault) {
  auto query = code::SyntaxQuery::compile(code::Grammar::Rust, "(no_such_node) @x");
  ASSERT_FALSE(query.ok());
  EXPECT_NE(query.error().message.find("node type error"), std::string::npos) << query.error().message;
}

TEST(SyntaxTree, NullNodeIsHarmless) {
  code::SyntaxNode none;
  EXPECT_TRUE(none.is_null());
  EXPECT_EQ(none.kind(), "");
  EXPECT_TRUE(none.parent().is_null());
  EXPECT_EQ(none.text("abc"), "");
}

TEST(TextEditBetween, FindsPrefixAndSuffixOnCharacterBoundaries) {
  struct Case {
    std::string old_text, new_text;
    std::uint32_t start, old_end, new_end;
    code::TextPoint start_point, old_end_point, new_end_point;
  };
  const std::vector<Case> cases = {
      {"fn a() {}\n", "fn b() {}\n", 3, 4, 4, {0, 3}, {0, 4}, {0, 4}},
      {"x\nabc\n", "x\nabXYc\n", 4, 4, 6, {1, 2}, {1, 2}, {1, 4}},
      // "é" (C3 A9) to "è" (C3 A8): the shared first byte is not a boundary.
      {"a\xC3\xA9z", "a\xC3\xA8z", 1, 3, 3, {0, 1}, {0, 3}, {0, 3}},
      {"same", "same", 4, 4, 4, {0, 4}, {0, 4}, {0, 4}},
      {"", "new\n", 0, 0, 4, {0, 0}, {0, 0}, {1, 0}},
  };
  for (const Case& c : cases) {
    code::TextEdit e = text_edit_between(c.old_text, c.new_text);
    EXPECT_EQ(e.start_byte, c.start) << c.new_text;
    EXPECT_EQ(e.old_end_byte, c.old_end) << c.new_text;
    EXPECT_EQ(e.new_end_byte, c.new_end) << c.new_text;
    EXPECT_EQ(e.start_point, c.start_point) << c.new_text;
    EXPECT_EQ(e.old_end_point, c.old_end_point) << c.new_text;
    EXPECT_EQ(e.new_end_point, c.new_end_point) << c.new_text;
  }
}

TEST(SyntaxTreeCache, IncrementalUpdateMatchesAFreshParse) {
  auto parser = code::Parser::create(code::Grammar::Rust);
  ASSERT_TRUE(parser.ok());
  SyntaxTreeCache cache(std::move(*parser));
  cache.update("./src\\lib.rs", "fn a() { b(); }\n");
  ASSERT_NE(cache.find("src/lib.rs"), nullptr);
  EXPECT_EQ(cache.entries().size(), 1u);
  EXPECT_EQ(cache.entries()[0].key, "src/lib.rs");

  cache.update("src/lib.rs", "fn a() { b(); c(); }\nfn d() { a(); }\n");
  ASSERT_EQ(cache.entries().size(), 1u);
  auto rows = collect_call_edges(cache, "a", CallDirection::Callers, 10);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].name, "d");
  EXPECT_EQ(rows[0].line, 2u);
  EXPECT_EQ(rows[0].column, 10u);
  auto callees = collect_call_edges(cache, "a", CallDirection::Callees, 10);
  ASSERT_EQ(callees.size(), 2u);
  EXPECT_EQ(callees[0].name, "b");
  EXPECT_EQ(callees[1].name, "c");

  // Over the size limit the text is kept without a tree.
  cache.update("src/lib.rs", std::string(kCallGraphMaxFileBytes + 1, ' '));
  EXPECT_FALSE(cache.find("src/lib.rs")->tree.has_value());
  cache.update("big.rs", std::string(kCallGraphMaxFileBytes + 1, ' '));
  EXPECT_FALSE(cache.find("big.rs")->tree.has_value());
}

TEST(SyntaxTreeCache, ParallelBatchEqualsOneUpdateAtATime) {
  std::vector<std::pair<std::string, std::string>> texts;
  for (int i = 0; i < 12; ++i) {
    texts.emplace_back("f" + std::to_string(i) + ".rs", "fn caller_" + std::to_string(i) + "() { target(); }\n");
  }
  texts.emplace_back("./f3.rs", "fn changed() {\n    target();\n}\n");  // a key seen before, new text
  texts.emplace_back("huge.rs", std::string(kCallGraphMaxFileBytes + 1, ' '));

  auto one = code::Parser::create(code::Grammar::Rust);
  auto two = code::Parser::create(code::Grammar::Rust);
  ASSERT_TRUE(one.ok() && two.ok());
  SyntaxTreeCache sequential(std::move(*one));
  for (const auto& [key, text] : texts) sequential.update(key, text);
  SyntaxTreeCache batch(std::move(*two));
  batch.update_all(texts, 4);

  ASSERT_EQ(batch.entries().size(), 13u);
  EXPECT_FALSE(batch.find("huge.rs")->tree.has_value());
  auto rows = collect_call_edges(batch, "target", CallDirection::Callers, 50);
  EXPECT_EQ(rows, collect_call_edges(sequential, "target", CallDirection::Callers, 50));
  ASSERT_EQ(rows.size(), 12u);
  EXPECT_EQ(rows[3].path, "f3.rs");
  EXPECT_EQ(rows[3].name, "changed");
  EXPECT_EQ(rows[3].line, 2u);
}

}  // namespace
}  // namespace vessarin::intel
