/*
 * Checks the set of grammars against what has to stay in step with it: a sample text per grammar,
 * the language ids that select one, and the query texts shipped for it. Two tests loop over
 * all_grammars(), so a new grammar is picked up there by itself, while the literal name count, the
 * id list and the size tables are edited by hand. Samples go through Parser::create and parse to a
 * tree whose root is inspected; queries go from published_query into SyntaxQuery::compile for the
 * same grammar.
 */
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "code/grammar.hpp"
#include "code/syntax_tree.hpp"
#include "editor_highlight/grammar_samples.hpp"

namespace vessarin::code {
namespace {

TEST(Grammar, EverySampleParsesWithoutErrorToItsRoot) {
  // The loop walks the samples, not the grammars, so without this count a grammar that lacks a
  // sample would go unnoticed.
  ASSERT_EQ(testing::grammar_samples().size(), all_grammars().size());
  for (const testing::GrammarSample& sample : testing::grammar_samples()) {
    SCOPED_TRACE(std::string(grammar_name(sample.grammar)));
    auto parser = Parser::create(sample.grammar);
    // A failed ASSERT leaves the whole test, so later samples don't run; a failed EXPECT lets the
    // loop go on.
    ASSERT_TRUE(parser.ok()) << parser.error().message;
    EXPECT_EQ(parser->grammar(), sample.grammar);
    auto tree = parser->parse(sample.text);
    ASSERT_TRUE(tree.ok()) << tree.error().message;
    EXPECT_EQ(tree->root().kind(), sample.root_kind);
    // A parse can succeed and still hold error nodes, so tree.ok() alone would let a sample with
    // broken syntax pass.
    EXPECT_FALSE(tree->root().has_error());
  }
}

TEST(Grammar, OneParserSwitchesBetweenGrammars) {
  auto parser = Parser::create(Grammar::Rust);
  ASSERT_TRUE(parser.ok());
  // Starting from Rust matters: if the switch had no effect, the Python text would be read by Rust
  // rules and the root would not be an error-free "module".
  ASSERT_TRUE(parser->set_grammar(Grammar::Python).ok());
  auto tree = parser->parse("def f():\n    pass\n");
  ASSERT_TRUE(tree.ok());
  EXPECT_EQ(tree->root().kind(), "module");
  EXPECT_FALSE(tree->root().has_error());
}

TEST(Grammar, NamesRoundTrip) {
  // The set drops duplicates, so a size of 16 shows both that there are 16 grammars and that no
  // two share a name; two equal names would give 15.
  std::set<std::string_view> names;
  for (Grammar g : all_grammars()) {
    names.insert(grammar_name(g));
    EXPECT_EQ(grammar_named(grammar_name(g)), g);
  }
  EXPECT_EQ(names.size(), 16u);
  // Names match by exact case: the capitalised spelling finds nothing.
  EXPECT_EQ(grammar_named("Rust"), std::nullopt);
}

TEST(Grammar, LanguageIdsAreExactAndCaseSensitive) {
  // Several ids may share a grammar, such as "sh" and "zsh" for Bash. The nullopt rows pin what
  // must not be accepted: "mts" and "cts" although "mjs" and "cjs" are known, "RS" for its case, "
  // rs" because blanks are not trimmed, and the empty id.
  const std::vector<std::pair<std::string_view, std::optional<Grammar>>> cases = {
      {"c", Grammar::C},           {"h", Grammar::C},
      {"cc", Grammar::Cpp},        {"hh", Grammar::Cpp},
      {"cpp", Grammar::Cpp},       {"cxx", Grammar::Cpp},
      {"c++", Grammar::Cpp},       {"hpp", Grammar::Cpp},
      {"hxx", Grammar::Cpp},       {"css", Grammar::Css},
      {"go", Grammar::Go},         {"golang", Grammar::Go},
      {"js", Grammar::JavaScript}, {"jsx", Grammar::JavaScript},
      {"mjs", Grammar::JavaScript}, {"cjs", Grammar::JavaScript},
      {"javascript", Grammar::JavaScript}, {"ts", Grammar::TypeScript},
      {"typescript", Grammar::TypeScript}, {"tsx", Grammar::Tsx},
      {"py", Grammar::Python},     {"python", Grammar::Python},
      {"rs", Grammar::Rust},       {"rust", Grammar::Rust},
      {"json", Grammar::Json},     {"jsonc", Grammar::Json},
      {"toml", Grammar::Toml},     {"yml", Grammar::Yaml},
      {"yaml", Grammar::Yaml},     {"sh", Grammar::Bash},
      {"zsh", Grammar::Bash},      {"bash", Grammar::Bash},
      {"shell", Grammar::Bash},    {"htm", Grammar::Html},
      {"html", Grammar::Html},     {"xml", Grammar::Html},
      {"md", Grammar::Markdown},   {"mdown", Grammar::Markdown},
      {"markdown", Grammar::Markdown}, {"inline", Grammar::MarkdownInline},
      {"markdown_inline", Grammar::MarkdownInline}, {"markdown-inline", Grammar::MarkdownInline},
      {"mts", std::nullopt},       {"cts", std::nullopt},
      {"scss", std::nullopt},      {"vue", std::nullopt},
      {"svelte", std::nullopt},    {"Rust", std::nullopt},
      {"RS", std::nullopt},        {"", std::nullopt},
      {" rs", std::nullopt},
  };
  for (const auto& [id, grammar] : cases) EXPECT_EQ(grammar_for_language(id), grammar) << "id \"" << id << "\"";
}

// The sizes of the published query files identify the package releases.
TEST(Grammar, PublishedQueriesAreTheShippedFiles) {
  struct Size {
    Grammar grammar;
    std::size_t highlights;
    std::size_t injections;
  };
  // Sizes are in bytes, and 0 means the grammar has no query of that kind. Changing a shipped text
  // by a single byte fails here until its row is updated.
  const Size sizes[] = {
      {Grammar::C, 1432, 0},          {Grammar::Cpp, 939, 119},       {Grammar::Css, 1177, 0},
      {Grammar::Go, 1421, 0},         {Grammar::JavaScript, 2739, 889}, {Grammar::TypeScript, 515, 0},
      {Grammar::Tsx, 515, 0},         {Grammar::Python, 1957, 0},     {Grammar::Rust, 3527, 247},
      {Grammar::Json, 172, 0},        {Grammar::Toml, 501, 0},        {Grammar::Yaml, 962, 0},
      {Grammar::Bash, 577, 0},        {Grammar::Html, 197, 177},      {Grammar::Markdown, 806, 465},
      {Grammar::MarkdownInline, 658, 136},
  };
  for (const Size& s : sizes) {
    SCOPED_TRACE(std::string(grammar_name(s.grammar)));
    EXPECT_EQ(published_query(s.grammar, QueryFile::Highlights).size(), s.highlights);
    EXPECT_EQ(published_query(s.grammar, QueryFile::Injections).size(), s.injections);
  }
  // A length says nothing about content, so one text is also searched for a capture name it must
  // contain.
  EXPECT_TRUE(published_query(Grammar::Rust, QueryFile::Highlights).find("@keyword") != std::string_view::npos);
}

// Lists 12 of the 16 grammars; Toml, Yaml, Bash and MarkdownInline have no row, so their tags
// queries are checked only by the compile test.
TEST(Grammar, PublishedTagsQueries) {
  const std::pair<Grammar, std::size_t> sizes[] = {
      {Grammar::C, 375},       {Grammar::Cpp, 668},    {Grammar::Go, 1097},  {Grammar::JavaScript, 2218},
      {Grammar::TypeScript, 573}, {Grammar::Tsx, 573}, {Grammar::Python, 350}, {Grammar::Rust, 1194},
      {Grammar::Css, 0},       {Grammar::Json, 0},     {Grammar::Html, 0},   {Grammar::Markdown, 0},
  };
  for (const auto& [grammar, size] : sizes) {
    EXPECT_EQ(published_query(grammar, QueryFile::Tags).size(), size) << grammar_name(grammar);
  }
}

// Every published query compiles for its own grammar, predicates included;
// the failures are listed together.
TEST(Grammar, EveryPublishedQueryCompiles) {
  std::vector<std::string> failures;
  for (Grammar g : all_grammars()) {
    for (QueryFile file : {QueryFile::Highlights, QueryFile::Injections, QueryFile::Tags}) {
      std::string_view text = published_query(g, file);
      // An empty text stands for a query the grammar doesn't have, not for a failure.
      if (text.empty()) continue;
      auto query = SyntaxQuery::compile(g, text);
      if (!query.ok()) {
        failures.push_back(std::string(grammar_name(g)) +
                           (file == QueryFile::Highlights ? " highlights: " : file == QueryFile::Tags ? " tags: " : " injections: ") + query.error().message);
      }
    }
  }
  // The leading :: is needed to reach GoogleTest, because a plain testing:: in this namespace
  // finds the project's own helpers.
  EXPECT_TRUE(failures.empty()) << ::testing::PrintToString(failures);
}

}  // namespace
}  // namespace vessarin::code
