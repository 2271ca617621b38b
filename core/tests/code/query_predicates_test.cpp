/*
 * Runs small Rust queries over one fixed source and compares the captured texts, to pin how
 * predicates filter matches and in which order captures arrive. The helper captured() does the
 * parse, the compile and the capture walk, and turns each capture into "name:text" for comparison.
 * The last test skips the helper because its queries must already fail in SyntaxQuery::compile.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "code/syntax_tree.hpp"

namespace vessarin::code {
namespace {

// The identifiers in text order are f, a, b, a, ab, ab, at bytes 3, 17, 32, 36, 47 and 52. The
// expected lists and the byte range below depend on this layout, so an edit here shifts them all.
constexpr std::string_view kSource = "fn f() {\n    let a = 1;\n    let b = a;\n    let ab = ab;\n}\n";

// The texts of the captures, in the capture cursor's order, over [from, to).
std::vector<std::string> captured(std::string_view query_text, std::uint32_t from = 0,
                                  std::uint32_t to = UINT32_MAX) {
  auto parser = Parser::create(Grammar::Rust);
  EXPECT_TRUE(parser.ok());
  auto tree = parser->parse(kSource);
  EXPECT_TRUE(tree.ok());
  auto query = SyntaxQuery::compile(Grammar::Rust, query_text);
  EXPECT_TRUE(query.ok()) << query.error().message;
  std::vector<std::string> out;
  // EXPECT_TRUE only records a failure, and ASSERT can't be used in a function that returns a
  // value, so this return keeps a failed query from being dereferenced.
  if (!query.ok()) return out;
  query->for_each_capture_in_order(*tree, kSource, from, to, [&](const QueryCapture& capture) {
    out.push_back(std::string(query->capture_name(capture.index)) + ":" + std::string(capture.node.text(kSource)));
    return true;
  });
  return out;
}

using Texts = std::vector<std::string>;

TEST(QueryPredicates, TextPredicatesFilterMatches) {
  struct Case {
    std::string_view query;
    Texts expected;
  };
  // For "^a" both a and ab pass, so #match? searches and need not cover the whole text, while #eq?
  // with "a" leaves ab out. The declaration patterns skip `let a = 1`, whose value is a literal
  // and not an identifier.
  const Case cases[] = {
      {"((identifier) @x (#eq? @x \"a\"))", {"x:a", "x:a"}},
      {"((identifier) @x (#not-eq? @x \"a\"))", {"x:f", "x:b", "x:ab", "x:ab"}},
      {"((identifier) @x (#match? @x \"^a\"))", {"x:a", "x:a", "x:ab", "x:ab"}},
      {"((identifier) @x (#match? @x \"b$\"))", {"x:b", "x:ab", "x:ab"}},
      {"((identifier) @x (#not-match? @x \"^a\"))", {"x:f", "x:b"}},
      {"((identifier) @x (#any-of? @x \"b\" \"f\"))", {"x:f", "x:b"}},
      {"((identifier) @x (#not-any-of? @x \"b\" \"f\"))", {"x:a", "x:a", "x:ab", "x:ab"}},
      // Two captures compared with each other: `let ab = ab` only.
      {"(let_declaration pattern: (identifier) @p value: (identifier) @v (#eq? @p @v))", {"p:ab", "v:ab"}},
      {"(let_declaration pattern: (identifier) @p value: (identifier) @v (#not-eq? @p @v))", {"p:b", "v:a"}},
      // Properties and directives are not conditions.
      {"((identifier) @x (#is-not? local) (#set! priority 105))", {"x:f", "x:a", "x:b", "x:a", "x:ab", "x:ab"}},
  };
  for (const Case& c : cases) EXPECT_EQ(captured(c.query), c.expected) << c.query;
}

TEST(QueryPredicates, CapturesComeInTextOrderWithinTheByteRange) {
  // Line 2 ("    let b = a;") spans bytes 24..38.
  EXPECT_EQ(captured("(identifier) @x", 24, 38), (Texts{"x:b", "x:a"}));
  // The declaration starts at byte 28 and its name at 32, so @d comes before @x although it ends
  // last. `let a = 1;` ends at byte 23 and stays outside the range.
  EXPECT_EQ(captured("(let_declaration) @d (identifier) @x", 24, 38),
            (Texts{"d:let b = a;", "x:b", "x:a"}));
}

TEST(QueryPredicates, UnreadablePredicatesFailTheCompile) {
  // In turn: a broken regular expression, a missing operand, a literal where the capture belongs,
  // a capture used as the expression, and a capture in the list of words.
  for (std::string_view bad : {
           "((identifier) @x (#match? @x \"(\"))",
           "((identifier) @x (#eq? @x))",
           "((identifier) @x (#eq? \"a\" @x))",
           "((identifier) @x (#match? @x @x))",
           "((identifier) @x (#any-of? @x @x))",
       }) {
    auto query = SyntaxQuery::compile(Grammar::Rust, bad);
    EXPECT_FALSE(query.ok()) << bad;
  }
}

}  // namespace
}  // namespace vessarin::code
