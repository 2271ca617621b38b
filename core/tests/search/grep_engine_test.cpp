// The buffer search must find exactly the lines a line-by-line search finds.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "search/grep_engine.hpp"
#include "search/text_scan.hpp"
#include "util/regex.hpp"

namespace vessarin::search {
namespace {

// The reference: every line (split at "\n", "\r" kept, final piece included)
// matched on its own.
std::string line_by_line(const std::string& pattern, const std::string& text, std::uint64_t& count) {
  rx::SafeOptions opts;
  // Each line is matched as a text of its own, so ^ and $ already mean its two ends without
  // multiline mode.
  opts.multiline = false;
  auto re = rx::SafeRegex::compile(pattern, opts);
  EXPECT_TRUE(re.ok()) << pattern;
  std::string rows;
  count = 0;
  std::size_t start = 0;
  std::size_t number = 1;
  while (true) {
    const std::size_t nl = text.find('\n', start);
    const std::string line = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    if (re->is_match(line)) {
      ++count;
      // Newlines go between rows and not after the last one, because the result is compared byte
      // for byte with the rows of the search.
      if (!rows.empty()) rows += '\n';
      rows += "f:" + std::to_string(number) + ":" + line;
    }
    if (nl == std::string::npos) break;
    start = nl + 1;
    ++number;
  }
  return rows;
}

// The search of `t` beside the line-by-line reference: the same count, with
// rows and without, and the same rows.
::testing::AssertionResult same_lines(const GrepPattern& compiled, const std::string& p, const std::string& t) {
  std::uint64_t want_count = 0;
  const std::string want = line_by_line(p, t, want_count);
  std::string rows;
  std::size_t row_count = 0;
  // The limit of 1000 rows lies far above the number of lines in these texts, so the rows can be
  // compared in full.
  const std::uint64_t count = compiled.search(t, "f:", &rows, 1000, &row_count);
  // Without a row buffer the search has nothing to write, and its count must not change for that.
  const std::uint64_t bare = compiled.search(t, "f:", nullptr, 0, nullptr);
  if (count == want_count && bare == want_count && row_count == want_count && rows == want) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "pattern " << p << " text " << testing::PrintToString(t) << ": count "
                                       << count << " (" << bare << " without rows), want " << want_count << "; rows "
                                       << testing::PrintToString(rows) << ", want " << testing::PrintToString(want);
}

// Patterns whose lines are first found by a text every match must hold,
// and patterns where no such text may be assumed.
TEST(GrepPattern, RequiredTextPrefilterAgreesWithLineByLineSearch) {
  // A text may be required only if no match can do without it. In ab?cd the b is optional, so a
  // filter looking for "abcd" would lose the line "acd"; size_t|int has no text common to both
  // branches, and (?i) lets the letters differ in case.
  const std::vector<std::string> patterns = {
      "[A-Z][a-z]+_t", "\\bsize_t\\b", "size_t\\s*\\*", "ab?cd",      "abc*de",      "ab+cd",       "x{2}yy",
      "a{0,2}bcd",     "(ab)?cd",      "(xy)+zz",      "[ab]cd",     "[]x]yz",      "[^]x]yz",     "\\.h$",
      "^#include",     "foo\\(",       "a\\.b.c",      "size_t|int", "(?i)SIZE_t",  "\\x41BC",     "\\pLbc",
      "\u00e9+te",     "te\u00e9?",    "cd+?e",        "\\Qa.b\\E",  "[[:alpha:]]_t", "  x",       "\\tab",
      "ab\\d+cd",      "_t\\b"};
  // Lines that match stand beside near misses such as "xyy" for x{2}yy, and the wanted text also
  // appears at the very start, at the end without a newline, and just before "\r".
  const std::vector<std::string> texts = {
      "size_t n;\nSize_t m;\nmy_size_t k;\n", "abcd\nacd\nabbcd\nxyzz\nxyxyzz\n", "abcde\nabde\nabccde\n",
      "xxyy\nxyy\nbcd\nabcd\naabcd\n", "]yz\nxyz\nayz\n", "a.h\nb.h\r\n#include <x>\n  #include\n",
      "foo(bar)\na.bxc\naXbxc\n", "SIZE_T\nsize_T\n", "ABC\nAbc\n", "\u00e9\u00e9te\nte\ntee\n", "cdde\ncde\n",
      "a.b\naxb\n", "q_t\n9_t\n  x\n\tab\nab12cd\n", "", "_t", "Widget_t\r\nValue_t", "\n\n_t\n"};
  for (const auto& p : patterns) {
    auto compiled = GrepPattern::compile(p);
    ASSERT_TRUE(compiled.ok()) << p;
    for (const auto& t : texts) EXPECT_TRUE(same_lines(*compiled, p, t));
  }
}

TEST(GrepPattern, BufferSearchAgreesWithLineByLineSearch) {
  const std::vector<std::string> patterns = {
      "foo",     "^foo",      "foo$",     "^$",       "\\s+$",     "[^a]",        "a.c",      "(?i)FOO",
      "\\bbar\\b", "x*",      "\\r$",     "o\\nb",    "(?s)o.b",   "\\Afoo",      "foo\\z",   "(?-m)^foo",
      "\\x0a",   "[\\n]",     "\u00e9",   "\\pL+$",   "$",         "^",           "o\\sb",    "[[:space:]]b",
      "(?m)^b",  "bar|^$",    "r\\r",     "\\D\\n",   "fo+",       "\\Bar",       "ba?r\\b",  " "};
  // Empty lines are the hard part: "\n" holds two of them and "a\n\nb" holds one in the middle,
  // each of which ^$ and x* must count once.
  const std::vector<std::string> texts = {
      "foo\nbar\n", "foo\r\nbar\r\n", "", "\n", "a\n\nb", "xfoo bar\nbar foo", "abc\nfoo",
      "caf\u00e9\nabc\n\n", "  \n\t\nfoo  ", "o\nb\no b\n", "a\r\n\r\n", "bar"};
  for (const auto& p : patterns) {
    auto compiled = GrepPattern::compile(p);
    ASSERT_TRUE(compiled.ok()) << p;
    for (const auto& t : texts) EXPECT_TRUE(same_lines(*compiled, p, t));
  }
}

// Literals between word boundaries, case-insensitive literals (with the
// Kelvin and long s signs that fold to k and s), against RE2 line by line.
TEST(GrepPattern, WordAndFoldedLiteralsAgreeWithLineByLineSearch) {
  // A boundary next to "-" works the other way round from one next to a letter: \b-x needs a word
  // character before the dash, so it matches in "a-x" but not at " -x".
  const std::vector<std::string> patterns_of_words = {
      "(?i)exit_failure", "(?i)size_t", "(?i)kelvin", "(?i)caf\u00e9", "(?i)e",      "\\bmalloc\\b", "\\bfoo",
      "foo\\b",         "\\b-x",    "x-\\b",     "\\bfoo_\\b",   "(?i)\\bfoo\\b", "\\bo\\b",      "(?i)ab?c_t"};
  // The Kelvin sign takes three bytes in UTF-8 and the long s two, against one for k and s, so a
  // folded search cannot assume that a match is as long as the literal.
  const std::vector<std::string> texts_of_words = {
      "EXIT_FAILURE\nexit_failure\r\nExit_Failurex\nexit failure\n", "\u017fize_t\nSIZE_T\nsize_t\nsise_t\n",
      "\u212aelvin\nKELVIN\nkelvn\n", "CAF\u00c9\ncaf\u00e9\ncafe\n", "xmalloc malloc\nmalloc_x\n(malloc)\nmalloc",
      "foo_ foo\nfoox\nxfoo\n", "a-x -x\nx- x-y\n", "o\n o \noo\n", "ABC_T\nac_t\nabbc_t\n"};
  for (const auto& p : patterns_of_words) {
    auto compiled = GrepPattern::compile(p);
    ASSERT_TRUE(compiled.ok()) << p;
    for (const auto& t : texts_of_words) EXPECT_TRUE(same_lines(*compiled, p, t));
  }
}

// Random sequences of characters, classes, anchors and quantifiers around a
// literal: the places of the literal that the atom filter lets through, and
// the anchored checks at them, find exactly RE2's lines.
TEST(GrepPattern, RandomAtomSequencesAgreeWithLineByLineSearch) {
  // The fixed seed repeats the same patterns and texts on each run, so a failure can be
  // reproduced.
  std::mt19937 rng(17);
  const std::vector<std::string> atoms = {"a",    "b",   "_",    "-",     "[a-c]", "[_a]",  "[]a]", "\\w",  "\\d",
                                          "\\s", "\\-", "[^a]", "[a\\-]", "\\b",  "^",     "$",    "\\B", "x"};
  // The empty entry stands three times, leaving a piece without a quantifier in 3 of 11 draws.
  const std::vector<std::string> counts = {"", "", "", "?", "*", "+", "{2}", "{1,3}", "{0,}", "+?", "{0,2}"};
  // The newline is listed twice to make lines short and empty ones common.
  const std::string alphabet = "ab_x-1 \t\r\n\n";
  for (int round = 0; round < 1500; ++round) {
    std::string p;
    const int before = static_cast<int>(rng() % 4);
    const int after = static_cast<int>(rng() % 4);
    const auto piece = [&] {
      const std::string& a = atoms[rng() % atoms.size()];
      p += a;
      // Boundaries and anchors take up no characters, so they get no quantifier.
      if (a != "\\b" && a != "\\B" && a != "^" && a != "$") p += counts[rng() % counts.size()];
    };
    for (int i = 0; i < before; ++i) piece();
    p += rng() % 2 ? "ab" : "_x";
    for (int i = 0; i < after; ++i) piece();
    auto compiled = GrepPattern::compile(p);
    // A refused pattern has no result to compare and is passed over.
    if (!compiled.ok()) continue;
    for (int t = 0; t < 12; ++t) {
      std::string text;
      const std::size_t len = rng() % 60;
      for (std::size_t i = 0; i < len; ++i) {
        // One draw in five adds a whole literal; from single characters "ab" would come up at a
        // given place just once in 121. The length counts draws, so a text has at most 118
        // characters.
        text += rng() % 5 == 0 ? (rng() % 2 ? "ab" : "_x") : std::string(1, alphabet[rng() % alphabet.size()]);
      }
      ASSERT_TRUE(same_lines(*compiled, p, text));
    }
  }
}

TEST(GrepPattern, RowsStopAtTheLimit) {
  std::string text;
  for (int i = 0; i < 150; ++i) text += "hit " + std::to_string(i) + "\n";
  auto p = GrepPattern::compile("hit");
  ASSERT_TRUE(p.ok());
  std::string rows;
  std::size_t n = 0;
  p->search(text, "a.rs:", &rows, 100, &n);
  EXPECT_EQ(n, 100u);
  // Line numbers start at 1 but the texts at "hit 0", so row 100 holds "hit 99".
  EXPECT_TRUE(rows.ends_with("a.rs:100:hit 99"));
  // The limit cuts the rows; a plain count still goes through all 150 lines.
  EXPECT_EQ(p->search(text, "", nullptr, 0, nullptr), 150u);
}

TEST(GrepPattern, RefusesWhatRe2CannotRun) {
  struct Case {
    const char* pattern;
    const char* error_part;
  };
  // RE2 matches without backtracking and therefore has no lookaround and no backreferences. The
  // last two patterns are malformed in any syntax. Each case names a part of the message, so text
  // around it may vary.
  for (const Case& c : {Case{"foo(?=bar)", "invalid perl operator: (?="}, Case{"(?<!x)y", "invalid perl operator"},
                        Case{"(a)\\1", "invalid escape sequence: \\1"}, Case{"a(b", "missing ): a(b"},
                        Case{"[z-a]", "invalid character class range"}}) {
    auto p = GrepPattern::compile(c.pattern);
    ASSERT_FALSE(p.ok()) << c.pattern;
    EXPECT_NE(p.error().message.find(c.error_part), std::string::npos) << p.error().message;
  }
}

TEST(GrepPattern, LiteralSearchFindsOverlapsAndEdges) {
  auto p = GrepPattern::compile("aab");
  ASSERT_TRUE(p.ok());
  // In "aaab" the match starts at the second a, so after a failed try at the first the search may
  // move on by one character, not by the length of the literal.
  EXPECT_EQ(p->search("aaab\nab\naab", "", nullptr, 0, nullptr), 2u);
  // The letters are all there, but a match may not run over a line break.
  EXPECT_EQ(p->search("aa\nb", "", nullptr, 0, nullptr), 0u);
}

TEST(Utf8Check, AgreesOnTheUsualSuspects) {
  EXPECT_TRUE(valid_utf8_fast(""));
  EXPECT_TRUE(valid_utf8_fast("plain ascii text that is long enough"));
  EXPECT_TRUE(valid_utf8_fast("caf\u00e9 \u20ac \U0001F600"));
  EXPECT_FALSE(valid_utf8_fast("\xff"));
  // The byte c3 opens a two-byte sequence that the text ends before completing.
  EXPECT_FALSE(valid_utf8_fast("abc\xc3"));
  EXPECT_FALSE(valid_utf8_fast("\xc0\xaf"));          // overlong
  EXPECT_FALSE(valid_utf8_fast("\xed\xa0\x80"));      // surrogate
  EXPECT_FALSE(valid_utf8_fast("\xf4\x90\x80\x80"));  // above U+10FFFF
  // The bad byte comes right after eight plain ones, where a check reading eight bytes at a time
  // must still look at the remainder.
  EXPECT_FALSE(valid_utf8_fast("12345678\x80"));
}

}  // namespace
}  // namespace vessarin::search
