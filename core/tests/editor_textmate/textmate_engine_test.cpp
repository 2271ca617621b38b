/*
 * Checks the TextMate tokenizer: grammars go into a registry as JSON, a `Grammar` is created for
 * one scope name, and lines are fed to it in order with a `ParseState` that carries open blocks
 * from one line to the next. Most features are cases of one table, which compares a short
 * description of each line's tokens. The separate tests cover what a table can't show: search and
 * match limits, grammars that recurse or nest too deeply, copying a state, refused grammar text,
 * and the rewriting of Oniguruma regexes for PCRE2.
 */
#include "editor/textmate/textmate.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace vessarin::editor::textmate {
namespace {

// A line's tokens as "text=innermost scope" pieces, outer scopes left out.
std::string describe(std::string_view line, const LineResult& result) {
  std::string out;
  for (const Token& t : result.tokens) {
    if (!out.empty()) out += ' ';
    // Token bounds are byte offsets with the end exclusive. Spaces within a token are kept, so a
    // token holding one space prints as a space before "=", which explains the double spaces in
    // the expected texts.
    out += std::string(line.substr(t.start, t.end - t.start));
    out += '=';
    out += t.scopes.empty() ? std::string("?") : t.scopes.back();
  }
  return out;
}

// The lines of one case share a single state and are read in order, so a block opened on one line
// can be expected on the next.
struct EngineCase {
  const char* label;
  const char* grammar;  // the repository and patterns of source.t
  std::vector<std::string> lines;
  std::vector<std::string> expected;  // one description per line
};

class EngineTable : public ::testing::TestWithParam<EngineCase> {};

TEST_P(EngineTable, TokensMatch) {
  const EngineCase& c = GetParam();
  GrammarRegistry registry;
  std::string error;
  // The case's fragment is spliced into an open JSON object, so it must be a list of members
  // without the outer braces. The raw strings use the delimiter j because the regexes inside may
  // contain a bracket followed by a quote.
  ASSERT_TRUE(registry.add(std::string(R"j({"scopeName":"source.t","name":"t",)j") + c.grammar + "}", &error)) << error;
  // Added before the grammar is created, so that the case with an include of another grammar can
  // find it. The other cases don't refer to it.
  ASSERT_TRUE(registry.add(R"j({"scopeName":"source.other","patterns":[{"match":"@\\w+","name":"keyword.other"}]})j"));
  std::unique_ptr<Grammar> grammar = Grammar::create(registry, "source.t");
  ASSERT_NE(grammar, nullptr);
  ParseState state = grammar->initial_state();
  // Guards the indexing of `expected` in the loop.
  ASSERT_EQ(c.lines.size(), c.expected.size());
  for (std::size_t i = 0; i < c.lines.size(); ++i) {
    LineResult result = grammar->tokenize_line(c.lines[i], state);
    EXPECT_FALSE(result.error) << c.label << " line " << i;
    EXPECT_EQ(describe(c.lines[i], result), c.expected[i]) << c.label << " line " << i;
    // Every byte of the line is in exactly one token.
    std::size_t at = 0;
    for (const Token& t : result.tokens) {
      // A token must start where the last one ended and must not be empty. Together with the final
      // check on `at`, this rules out gaps, overlaps and a lost tail.
      EXPECT_EQ(t.start, at);
      EXPECT_LT(t.start, t.end);
      at = t.end;
    }
    EXPECT_EQ(at, c.lines[i].size());
  }
}

// In the heredoc case the begin captures "EOT", so the end regex becomes ^EOT$ and "EOTX body"
// doesn't close the block. In the hex case "0xBEef" has four digits and matches. "0xabcde" has
// five: after at most four digits another digit follows, so \b fails and the text keeps the root
// scope. In the lookbehind case the last bar follows "x " and not "{" or "do", so it stays plain.
INSTANTIATE_TEST_SUITE_P(
    TextMateFeatures, EngineTable,
    ::testing::Values(
        EngineCase{"match and captures with sub-patterns",
                   R"j("patterns":[{"match":"(let) (\\w+(?:,\\w+)*)","captures":{
                        "1":{"name":"keyword.let"},
                        "2":{"name":"meta.names","patterns":[{"match":"\\w+","name":"variable.name"}]}}}])j",
                   {"let a,bc"},
                   {"let=keyword.let  =source.t a=variable.name ,=meta.names bc=variable.name"}},
        EngineCase{"heredoc: begin/end with a back-reference",
                   R"j("patterns":[{"begin":"<<(\\w+)","end":"^\\1$","name":"string.heredoc",
                        "beginCaptures":{"1":{"name":"keyword.tag"}},"endCaptures":{"0":{"name":"keyword.tag"}}}])j",
                   {"x <<EOT", "EOTX body", "EOT", "y"},
                   {"x =source.t <<=string.heredoc EOT=keyword.tag", "EOTX body=string.heredoc", "EOT=keyword.tag",
                    "y=source.t"}},
        EngineCase{"begin/end with contentName and nested patterns",
                   R"j("patterns":[{"begin":"\\(","end":"\\)","name":"meta.paren","contentName":"meta.inside",
                        "patterns":[{"include":"$self"},{"match":"\\d+","name":"constant.numeric"}]}])j",
                   {"(1(2))"},
                   {"(=meta.paren 1=constant.numeric (=meta.paren 2=constant.numeric )=meta.paren )=meta.paren"}},
        EngineCase{"while continues a block while its lines match",
                   R"j("patterns":[{"begin":"^> ","while":"^> ","name":"markup.quote",
                        "patterns":[{"match":"\\*\\w+\\*","name":"markup.bold"}]}])j",
                   {"> a *b*", "> c", "d"},
                   {"> =markup.quote a =markup.quote *b*=markup.bold", "> =markup.quote c=markup.quote", "d=source.t"}},
        EngineCase{"nested includes: repository, $self, another grammar",
                   R"j("patterns":[{"include":"#outer"}],"repository":{
                        "outer":{"patterns":[{"include":"#inner"},{"include":"source.other"}]},
                        "inner":{"match":"\\d+","name":"constant.numeric"}})j",
                   {"1 @at 2"},
                   {"1=constant.numeric  =source.t @at=keyword.other  =source.t 2=constant.numeric"}},
        EngineCase{"an include cycle ends",
                   R"j("patterns":[{"include":"#a"}],"repository":{
                        "a":{"patterns":[{"include":"#b"},{"match":"a","name":"keyword.a"}]},
                        "b":{"patterns":[{"include":"#a"},{"include":"$self"}]}})j",
                   {"aba"},
                   {"a=keyword.a b=source.t a=keyword.a"}},
        EngineCase{"a regex PCRE2 refuses is skipped",
                   R"j("patterns":[{"match":"(?~a)b","name":"bad"},{"match":"b","name":"keyword.b"}])j",
                   {"ab"},
                   {"a=source.t b=keyword.b"}},
        EngineCase{"a lookbehind of varying length",
                   R"j("patterns":[{"match":"(?<=\\{\\s*|do\\s+)\\|","name":"keyword.bar"}])j",
                   {"{  | do | x |"},
                   {"{  =source.t |=keyword.bar  do =source.t |=keyword.bar  x |=source.t"}},
        EngineCase{"a rule matching the empty string advances one character",
                   R"j("patterns":[{"match":"(?=x)","name":"empty"},{"match":"y","name":"keyword.y"}])j",
                   {"xxy"},
                   {"x=source.t x=source.t y=keyword.y"}},
        EngineCase{"\\h is a hex digit, {,n} a bounded repeat",
                   R"j("patterns":[{"match":"0x\\h{,4}\\b","name":"constant.numeric.hex"}])j",
                   {"0xBEef 0xabcde"},
                   {"0xBEef=constant.numeric.hex  0xabcde=source.t"}},
        EngineCase{"\\G anchors at the end of the begin",
                   R"j("patterns":[{"begin":"#","end":"$","name":"meta.directive",
                        "patterns":[{"match":"\\G\\w+","name":"keyword.directive"}]}])j",
                   {"#if x"},
                   {"#=meta.directive if=keyword.directive  x=meta.directive"}},
        EngineCase{"a capture name takes the match's text",
                   R"j("patterns":[{"match":"(\\w+):","name":"entity.$1.${1:/upcase}"}])j",
                   {"ab:"},
                   {"ab:=entity.ab.AB"}}),
    [](const ::testing::TestParamInfo<EngineCase>& info) {
      // GoogleTest allows only letters, digits and underscores in these names, and they must be
      // unique. Other characters become underscores, so two labels that differ in punctuation
      // alone would clash. The cast is needed because `isalnum` is undefined for negative values.
      std::string name;
      for (const char* p = info.param.label; *p != '\0'; ++p) {
        name += (std::isalnum(static_cast<unsigned char>(*p)) != 0) ? *p : '_';
      }
      return name;
    });

TEST(TextMateEngine, StepLimitIsAParseErrorThatKeepsTheState) {
  GrammarRegistry registry;
  ASSERT_TRUE(registry.add(R"j({"scopeName":"source.t","patterns":[
      {"begin":"/\\*","end":"\\*/","name":"comment.block"},
      {"match":"(a|aa)+$","name":"slow"},
      {"match":"\\w","name":"variable.w"}]})j"));
  std::unique_ptr<Grammar> grammar = Grammar::create(registry, "source.t");
  ASSERT_NE(grammar, nullptr);
  ParseState state = grammar->initial_state();
  (void)grammar->tokenize_line("/* open", state);
  // Taken while the comment is open, to show later that closing it changed the state.
  const ParseState before = state;
  const std::string big(1 << 20, 'w');
  LineLimits limits;
  // The text has 1 << 20 = 1,048,576 characters, far above 1000 searches. The limit therefore
  // tells a line that needs one search per character from a line that needs a few.
  limits.max_searches = 1000;
  // Inside the comment a megabyte is a few searches for its end.
  LineResult result = grammar->tokenize_line(big + " */ after", state, limits);
  // Outside it every character is a search of its own: over the budget.
  ParseState outside = grammar->initial_state();
  LineResult slow = grammar->tokenize_line(big, outside, limits);
  EXPECT_TRUE(slow.error);
  // A line that runs over its budget still gets a token, one that covers it whole, and the state
  // passed in is left as it was. A caller can go on with the next line.
  ASSERT_EQ(slow.tokens.size(), 1u);
  EXPECT_EQ(slow.tokens[0].end, big.size());
  EXPECT_EQ(outside, grammar->initial_state());
  EXPECT_FALSE(result.error);
  EXPECT_NE(state, before);
  // A backtracking blow-up inside one search meets PCRE2's match limit.
  ParseState fresh = grammar->initial_state();
  LineLimits tight;
  // The other limit, on work inside one regex match. Forty "a" can be split into "a" and "aa" in a
  // great many ways, and the "b" at the end makes $ fail for each of them, so the regex (a|aa)+$
  // backtracks past 1000 steps at once.
  tight.match_limit = 1000;
  LineResult blown = grammar->tokenize_line(std::string(40, 'a') + "b", fresh, tight);
  EXPECT_TRUE(blown.error);
  EXPECT_EQ(blown.tokens.size(), 1u);
}

// The capture's text "a" is tokenized again with the whole grammar, which matches "a" and captures
// it again without getting any shorter. The engine has to end this by itself: the line is an error
// with one token over its three bytes.
TEST(TextMateEngine, CapturesThatRetokenizeThemselvesEndAsAParseError) {
  GrammarRegistry registry;
  ASSERT_TRUE(registry.add(R"j({"scopeName":"source.t","patterns":[
      {"match":"(a)","captures":{"1":{"name":"keyword.a","patterns":[{"include":"$self"}]}}}]})j"));
  std::unique_ptr<Grammar> grammar = Grammar::create(registry, "source.t");
  ASSERT_NE(grammar, nullptr);
  ParseState state = grammar->initial_state();
  LineResult result = grammar->tokenize_line("a b", state);
  EXPECT_TRUE(result.error);
  ASSERT_EQ(result.tokens.size(), 1u);
  EXPECT_EQ(result.tokens[0].end, 3u);
  // Patterns nested past any real grammar's depth are left out.
  std::string deep = R"j({"scopeName":"source.deep","patterns":[)j";
  // Opens 5000 blocks inside each other and then closes them in the same number, so the JSON is
  // well formed and only its depth is unusual. Adding it must succeed.
  for (int i = 0; i < 5000; ++i) deep += R"j({"begin":"x","end":"y","patterns":[)j";
  for (int i = 0; i < 5000; ++i) deep += "]}";
  deep += "]}";
  ASSERT_TRUE(registry.add(deep));
  std::unique_ptr<Grammar> nested = Grammar::create(registry, "source.deep");
  ASSERT_NE(nested, nullptr);
  ParseState deep_state = nested->initial_state();
  // Each "x" can open one more block, so the line goes deep into the nested rules and must still
  // end without an error.
  EXPECT_FALSE(nested->tokenize_line(std::string(200, 'x'), deep_state).error);
}

TEST(TextMateEngine, StateIsCopyableForCheckpoints) {
  GrammarRegistry registry;
  ASSERT_TRUE(registry.add(R"j({"scopeName":"source.t","patterns":[
      {"begin":"\"","end":"\"","name":"string.quoted"}]})j"));
  std::unique_ptr<Grammar> grammar = Grammar::create(registry, "source.t");
  ParseState state = grammar->initial_state();
  (void)grammar->tokenize_line("x \"open", state);
  // The copy is made while the string is open. Tokenizing with `state` must not alter it, or the
  // second reading would start from a different place.
  ParseState copy = state;
  LineResult a = grammar->tokenize_line("still\" out", state);
  LineResult b = grammar->tokenize_line("still\" out", copy);
  EXPECT_EQ(a.tokens, b.tokens);
  EXPECT_EQ(state, copy);
  ASSERT_FALSE(a.tokens.empty());
  // The line holds only the closing quote, so its first token can be inside the string only if the
  // open block came over in the state.
  EXPECT_EQ(a.tokens.front().scopes.back(), "string.quoted");
}

TEST(TextMateEngine, BadGrammarTextIsRefusedWithAReason) {
  GrammarRegistry registry;
  std::string error;
  // Valid JSON, but an array where a grammar needs an object.
  EXPECT_FALSE(registry.add("[1,2]", &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(registry.add(R"j({"patterns":[]})j", &error));
  // The reason must name the missing member, so that whoever supplied the grammar can tell what to
  // add.
  EXPECT_NE(error.find("scopeName"), std::string::npos);
  EXPECT_FALSE(registry.add("{not json", &error));
  // A refused grammar leaves nothing behind in the registry, and creating one from a scope that
  // isn't there gives null.
  EXPECT_EQ(registry.size(), 0u);
  EXPECT_EQ(Grammar::create(registry, "source.none"), nullptr);
}

TEST(TextMateEngine, OnigurumaTranslation) {
  // In Oniguruma \h is a hex digit, while in PCRE2 it is horizontal space. Inside a class only the
  // ranges are put in, since a second pair of brackets would change the class.
  EXPECT_EQ(translate_oniguruma(R"j(\h+[\h_])j", true, true), "[0-9a-fA-F]+[0-9a-fA-F_]");
  // The flags say whether the anchors \A and \G may match at this point. With both false each
  // anchor becomes (?!), a lookahead that can't succeed, so the regex stays valid but that branch
  // fails.
  EXPECT_EQ(translate_oniguruma(R"j(\Aa\Gb)j", false, false), "(?!)a(?!)b");
  EXPECT_EQ(translate_oniguruma(R"j(\Aa\Gb)j", true, true), R"j(\Aa\Gb)j");
  EXPECT_EQ(translate_oniguruma("a{,3}", true, true), "a{0,3}");
  // Oniguruma's m lets the dot match a newline, which PCRE2 calls s.
  EXPECT_EQ(translate_oniguruma("(?mi:.)", true, true), "(?si:.)");
  // Neither the bracket that ends [:alpha:] nor the escaped one closes the class, so the text must
  // come through unchanged.
  EXPECT_EQ(translate_oniguruma("[[:alpha:]\\]]x", true, true), "[[:alpha:]\\]]x");
  // Under (?x) a # starts a comment that runs to the end of the line. The bracket in it must not
  // open a class, and the \h in it is not rewritten.
  EXPECT_EQ(translate_oniguruma("(?x) a # [ comment \\h\n b", true, true), "(?x) a # [ comment \\h\n b");
}

}  // namespace
}  // namespace vessarin::editor::textmate
