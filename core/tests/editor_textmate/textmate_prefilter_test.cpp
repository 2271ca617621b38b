// The cheap test before a search (the strings every match must contain) and
// the interned scope stacks: neither may change a single token.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "editor/textmate/textmate.hpp"
#include "editor/textmate/textmate_grammars.hpp"

namespace vessarin::editor::textmate {
namespace {

using Strings = std::vector<std::string>;

struct LiteralCase {
  const char* pattern;
  std::optional<Strings> expected;
};

TEST(TextMateRequiredLiterals, ReadsWhatEveryMatchMustContain) {
  const std::vector<LiteralCase> cases = {
      {"record", Strings{"record"}},
      // Lookaheads read text at or after the search position, so they count.
      {R"((?=\w?[\w\s]*\brecord\s+[$\w]+))", Strings{"record"}},
      {R"((?=\w?[-\w\s]*\b(?:class|(?<!@)interface|enum)\s+[$\w]+))", Strings{"class", "interface", "enum"}},
      // The longest run of plain characters wins; escaped punctuation is plain.
      {R"(\bfoo\.barbaz\()", Strings{"foo.barbaz("}},
      {R"(a\d+longer)", Strings{"longer"}},
      // A repeat of at least one keeps what the atom requires; an optional one does not.
      {R"((?:abc)+x)", Strings{"abc"}},
      {R"(x(?:abc)?)", Strings{"x"}},
      {R"(ab*)", Strings{"a"}},
      {R"(ab{2,3})", Strings{"a"}},
      {"\\t=", Strings{"\t="}},
      // An alternative without a literal: every position may match.
      {R"(class|\w+)", std::nullopt},
      {R"(\w+)", std::nullopt},
      {R"([abc]+)", std::nullopt},
      {"", std::nullopt},
      // Lookbehinds and negative lookaheads read elsewhere or require absence.
      {R"((?<=import)\s)", std::nullopt},
      {R"((?!class)\w)", std::nullopt},
      // Case-insensitive or extended parts, escapes with arguments and
      // back-references: the reading gives up.
      {R"((?i)select)", std::nullopt},
      {R"((?i:select) from)", std::nullopt},
      {"(?x) class # comment", std::nullopt},
      {R"(\x41bc)", std::nullopt},
      {R"(\p{L}abc)", std::nullopt},
      {R"((a)xyz\1)", std::nullopt},
      {R"(\Qabc\E)", std::nullopt},
      {R"((?(1)ab|cd))", std::nullopt},
      // Malformed: no reading.
      {"(abc", std::nullopt},
      {"abc)", std::nullopt},
      {"[abc", std::nullopt},
      // A class with "]" first and a POSIX class inside.
      {R"([]x[:alpha:]]+end)", Strings{"end"}},
      // Dot-all flags change nothing for literals.
      {R"((?s)begin.*)", Strings{"begin"}},
  };
  for (const LiteralCase& c : cases) EXPECT_EQ(required_literals(c.pattern), c.expected) << c.pattern;
}

// Lines in many languages' shapes, each run through every built-in grammar.
std::vector<std::string> mixed_lines() {
  return {
      "package org.example; import java.util.*;",
      "@SuppressWarnings(\"unchecked\") public final class Item<T extends Comparable<T>> implements Runnable {",
      "    record Point(int x, int y) {} enum Kind { A, B } interface I { void f(); }",
      "    Runnable r = () -> System.out.println(names.size() > LIMIT ? 'y' : 'n'); // note",
      "  /* block", "     still */ int[] a = new int[] {1, 2, 0x1F, 1.5e3f};",
      "def add(item) = @items << item; text = <<~SQL", "  SELECT * FROM t WHERE id = #{id}", "  SQL",
      "SELECT c.id, COUNT(*) AS n FROM carts c LEFT JOIN items i ON i.cart_id = c.id WHERE c.name LIKE 'a%';",
      "local t = { a = 1, [\"b\"] = 2.5e3 } --[[ long", "comment ]] function M.f(x, ...) return x end",
      "<?php $s = \"v {$a} $r[0]\" . 'x' . <<<EOT", "text $a", "EOT;", "?>",
      "<root xmlns:a=\"urn:a\"><a:item id='1'/><![CDATA[ raw ]]></root>",
      "ifeq ($(OS),Linux)", "\t$(CC) -o $@ $^ $(LDFLAGS)", "endif",
      "function Get-Thing { param([string]$Name = 'x') Write-Host \"v $Name $($N + 1)\" }",
      "@echo off & set X=1 & if \"%X%\"==\"1\" goto :eof", "[section]", "key = value ; c",
      "--- a/file", "+++ b/file", "@@ -1,2 +1,3 @@", "-old", "+new",
      "FROM debian:12 AS build", "RUN apt-get update && apt-get install -y cmake",
      "data class P(val x: Int = 0x1F) { fun f(k: Int): String = \"v=${x + k}\" }",
      "main :: IO () -- comment", "main = putStrLn \"hi\" >> return ()",
      "object O extends App { val xs = List(1, 2).map(_ * 2) }",
      "my %h = (a => 1); print <<\"END\";", "text $h{a}", "END",
      "", "\t  \t", "\xc3\xa9t\xc3\xa9 \"\xe2\x82\xac\" // \xf0\x9f\x98\x80",
  };
}

TEST(TextMatePrefilter, EveryBuiltInGrammarGivesTheSameTokensWithAndWithoutIt) {
  const GrammarSet& set = GrammarSet::builtin();
  const std::vector<std::string> lines = mixed_lines();
  for (const GrammarEntry& entry : set.entries()) {
    SCOPED_TRACE(entry.name);
    std::unique_ptr<Grammar> fast = Grammar::create(set.registry(), entry.scope_name);
    std::unique_ptr<Grammar> plain = Grammar::create(set.registry(), entry.scope_name);
    ASSERT_NE(fast, nullptr);
    ASSERT_NE(plain, nullptr);
    plain->set_prefilter(false);
    ParseState fast_state = fast->initial_state();
    ParseState plain_state = plain->initial_state();
    // Twice through, so the second pass starts inside whatever the first left open.
    for (int pass = 0; pass < 2; ++pass) {
      for (const std::string& line : lines) {
        const LineResult a = fast->tokenize_line(line, fast_state);
        const LineResult b = plain->tokenize_line(line, plain_state);
        ASSERT_EQ(a.error, b.error) << line;
        ASSERT_EQ(a.tokens, b.tokens) << line;
      }
    }
    EXPECT_EQ(fast->scopes_of(fast_state.stack.back().scopes), plain->scopes_of(plain_state.stack.back().scopes));
  }
}

TEST(TextMateScopeStacks, EqualStacksShareAnIdAndReadBackInOrder) {
  GrammarRegistry registry;
  ASSERT_TRUE(registry.add(R"j({"scopeName":"source.t","patterns":[
    {"begin":"\\(","end":"\\)","name":"meta.paren","patterns":[{"match":"\\d+","name":"constant.numeric"}]},
    {"match":"\\d+","name":"constant.numeric other.two"}]})j"));
  std::unique_ptr<Grammar> grammar = Grammar::create(registry, "source.t");
  ASSERT_NE(grammar, nullptr);
  ParseState state = grammar->initial_state();
  ScopedLine line;
  grammar->tokenize_line("(1) 2 (3", state, line);
  ASSERT_FALSE(line.error);
  // "(", "1", ")", " ", "2", " ", "(", "3"
  ASSERT_EQ(line.spans.size(), 8u);
  EXPECT_EQ(line.spans[0].scopes, line.spans[6].scopes);  // both "(" in meta.paren
  EXPECT_EQ(line.spans[1].scopes, line.spans[7].scopes);  // both digits inside the parens
  EXPECT_EQ(line.spans[3].scopes, line.spans[5].scopes);  // the root
  EXPECT_NE(line.spans[1].scopes, line.spans[4].scopes);
  EXPECT_EQ(grammar->scopes_of(line.spans[1].scopes),
            (Strings{"source.t", "meta.paren", "constant.numeric"}));
  EXPECT_EQ(grammar->scopes_of(line.spans[4].scopes), (Strings{"source.t", "constant.numeric", "other.two"}));
  EXPECT_EQ(grammar->innermost_scope(line.spans[4].scopes), "other.two");
  EXPECT_EQ(grammar->scopes_of(grammar->outer_scopes(line.spans[4].scopes)),
            (Strings{"source.t", "constant.numeric"}));
  EXPECT_EQ(grammar->outer_scopes(line.spans[3].scopes), -1);
  // The open paren is in the state; the next line starts inside it, and the
  // list form of the same line gives the same tokens.
  EXPECT_EQ(grammar->scopes_of(state.stack.back().scopes), (Strings{"source.t", "meta.paren"}));
  ParseState copy = state;
  const LineResult listed = grammar->tokenize_line("4)", copy);
  grammar->tokenize_line("4)", state, line);
  ASSERT_EQ(listed.tokens.size(), line.spans.size());
  for (std::size_t i = 0; i < listed.tokens.size(); ++i) {
    EXPECT_EQ(listed.tokens[i].start, line.spans[i].start);
    EXPECT_EQ(listed.tokens[i].end, line.spans[i].end);
    EXPECT_EQ(listed.tokens[i].scopes, grammar->scopes_of(line.spans[i].scopes));
  }
  EXPECT_EQ(state, copy);
  EXPECT_EQ(grammar->scopes_of(state.stack.back().scopes), (Strings{"source.t"}));
}

}  // namespace
}  // namespace vessarin::editor::textmate
