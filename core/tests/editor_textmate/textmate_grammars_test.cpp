/*
 * Checks the built-in grammar set from three sides. A language string must resolve to the right
 * entry, each entry's scope name must yield a Grammar that tokenizes a line to its end, and dotted
 * scope names must map to highlight names. The first two tests go through GrammarSet::builtin(),
 * while the third calls the scope functions directly and needs no grammar.
 */
#include "editor/textmate/textmate_grammars.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vessarin::editor::textmate {
namespace {

TEST(TextMateGrammarSet, LookupByExtensionThenNameThenPlainText) {
  const GrammarSet& set = GrammarSet::builtin();
  struct Case {
    const char* language;
    const char* grammar;
  };
  const std::vector<Case> cases = {
      {"java", "java"},   {"rb", "ruby"},  {"RB", "ruby"},         {"ps1", "powershell"}, {"mk", "make"},
      {"Kt", "kotlin"},   {"cs", "csharp"}, {"php", "php"},        {"lua", "lua"},        {"pl", "perl"},
      {"sql", "sql"},     {"swift", "swift"}, {"scala", "scala"},  {"hs", "haskell"},     {"dockerfile", "docker"},
      {"ini", "ini"},     {"xml", "xml"},  {"diff", "diff"},       {"bat", "bat"},        {"csharp", "csharp"},
      // Names that are no extension of theirs.
      {"haskell", "haskell"}, {"PowerShell", "powershell"}, {"objective-c", "objective-c"},
      {"", "Plain Text"}, {"xyz", "Plain Text"}, {"txt", "Plain Text"},
  };
  // The language is streamed because a bare name mismatch would not show which row of the table
  // failed.
  for (const Case& c : cases) EXPECT_EQ(set.lookup(c.language).name, c.grammar) << c.language;
}

TEST(TextMateGrammarSet, EveryBuiltInGrammarTokenizesALine) {
  const GrammarSet& set = GrammarSet::builtin();
  for (const GrammarEntry& entry : set.entries()) {
    std::unique_ptr<Grammar> grammar = Grammar::create(set.registry(), entry.scope_name);
    ASSERT_NE(grammar, nullptr) << entry.name;
    ParseState state = grammar->initial_state();
    // Quotes, two comment markers, a number and a tag give grammars of very different kinds
    // something to match.
    const std::string line = "x = \"text\" // 42 <tag a='1'> # -- ;";
    LineResult result = grammar->tokenize_line(line, state);
    EXPECT_FALSE(result.error) << entry.name;
    ASSERT_FALSE(result.tokens.empty()) << entry.name;
    // The last token must end at byte 35, the length of the line, so no tail is left without a
    // token.
    EXPECT_EQ(result.tokens.back().end, line.size()) << entry.name;
    EXPECT_EQ(result.tokens.front().scopes.front(), entry.scope_name) << entry.name;
  }
}

TEST(TextMateScopeColors, LongestTableEntryOfTheInnermostScope) {
  EXPECT_EQ(scope_highlight_name("keyword.control.java"), "keyword");
  EXPECT_EQ(scope_highlight_name("storage.modifier.java"), "keyword");
  EXPECT_EQ(scope_highlight_name("constant.numeric.decimal"), "number");
  EXPECT_EQ(scope_highlight_name("constant.character.escape.java"), "escape");
  EXPECT_EQ(scope_highlight_name("constant.other"), "");
  // A table entry matches whole dotted parts, so "keyword" does not cover "keywords".
  EXPECT_EQ(scope_highlight_name("keywords"), "");
  EXPECT_EQ(scope_highlight_name("entity.name.class.java"), "type");
  EXPECT_EQ(scopes_highlight_name({"source.java", "string.quoted.double.java", "constant.character.escape.java"}),
            "escape");
  // The punctuation scope has no table entry, so the search moves outward to the string scope.
  EXPECT_EQ(scopes_highlight_name({"source.java", "string.quoted.double.java", "punctuation.definition.string"}),
            "string");
  EXPECT_EQ(scopes_highlight_name({"source.java", "meta.class"}), "");
}

}  // namespace
}  // namespace vessarin::editor::textmate
