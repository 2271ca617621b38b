/*
 * Checks two regex wrappers that share the Match type: one over PCRE2, with lookaround, recursion
 * and limits on backtracking, and one over RE2, which refuses such patterns and runs in linear
 * time. Each test compiles a pattern through a small helper, or calls compile directly when an
 * error is expected, then searches a subject. Matches hold byte offsets into the subject rather
 * than text, so the same subject must be passed again to read a group.
 */
#include "util/regex.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace vessarin::rx {
namespace {

// Cuts each match out of the subject by its byte offsets and copies it, so the result does not
// depend on the subject staying alive.
std::vector<std::string> texts(std::string_view subject, const std::vector<Match>& ms) {
  std::vector<std::string> out;
  for (const auto& m : ms) out.emplace_back(subject.substr(m.begin, m.end - m.begin));
  return out;
}

std::vector<std::size_t> starts(const std::vector<Match>& ms) {
  std::vector<std::size_t> out;
  for (const auto& m : ms) out.push_back(m.begin);
  return out;
}

// For patterns that are expected to compile; the EXPECT prints the compile error if one does not.
// The regex is moved out of the result to the caller.
Pcre2Regex pcre(std::string_view pattern, const Pcre2Options& options = {}) {
  auto r = Pcre2Regex::compile(pattern, options);
  EXPECT_TRUE(r.ok()) << r.error().message;
  return std::move(r).value();
}

SafeRegex safe(std::string_view pattern, const SafeOptions& options = {}) {
  auto r = SafeRegex::compile(pattern, options);
  EXPECT_TRUE(r.ok()) << r.error().message;
  return std::move(r).value();
}

// ------------------------------------------------------------------ PCRE2

TEST(Pcre2Regex, FindsWithGroupsAndLookaround) {
  // The lookahead asks for a semicolon without consuming it, so "a=1" and "b=" match but "c=3" at
  // the end of the text does not.
  auto re = pcre(R"((?<key>\w+)=(\d+)?(?=;))");
  std::string_view s = "x a=1; b=; c=3";
  auto m = re.find(s);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->group(s, 0), "a=1");
  EXPECT_EQ(m->group(s, 1), "a");
  EXPECT_EQ(m->group(s, 2), "1");
  // The search resumes at the end of the last match, while the offsets it returns still count from
  // the start of the whole subject.
  auto next = re.find(s, m->end);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->group(s, 1), "b");
  // A group that was skipped is unset, which differs from one that matched empty text, though
  // group() gives "" for both.
  EXPECT_FALSE(next->groups[2]);  // did not take part
  EXPECT_EQ(next->group(s, 2), "");
  EXPECT_FALSE(re.find(s, next->end));
  EXPECT_EQ(m->group(s, 9), "");  // out of range is empty, not a crash
}

TEST(Pcre2Regex, CompileErrorNamesTheOffset) {
  auto r = Pcre2Regex::compile("ab(c");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, ErrorKind::InvalidInput);
  // Offset 4 is the end of the pattern, where the closing parenthesis is found to be missing.
  EXPECT_NE(r.error().message.find("offset 4"), std::string::npos) << r.error().message;
}

TEST(Pcre2Regex, Options) {
  EXPECT_TRUE(pcre("hello", {.case_insensitive = true}).is_match("Say HELLO"));
  EXPECT_FALSE(pcre("hello").is_match("Say HELLO"));
  EXPECT_TRUE(pcre("^b$", {.multiline = true}).is_match("a\nb\nc"));
  EXPECT_FALSE(pcre("^b$").is_match("a\nb\nc"));
  EXPECT_TRUE(pcre("a.b", {.dotall = true}).is_match("a\nb"));
  EXPECT_FALSE(pcre("a.b").is_match("a\nb"));
}

TEST(Pcre2Regex, CatastrophicBacktrackingGivesUpCleanly) {
  auto re = pcre("(a+)+$");
  // The final ! keeps $ from ever holding, so a backtracking matcher tries every way of splitting
  // the run of letters, about twice as many for each letter added.
  std::string subject(40, 'a');
  subject += '!';
  // The plain calls treat a search that gave up as no match, and replace_all returns the subject
  // unchanged. Only try_find tells giving up apart from a real miss.
  EXPECT_FALSE(re.is_match(subject));
  EXPECT_TRUE(re.find_all(subject).empty());
  EXPECT_EQ(re.replace_all(subject, "x"), subject);
  auto r = re.try_find(subject);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().message.find("limit"), std::string::npos) << r.error().message;

  // An ordinary search still reports "no match" as a value, not an error.
  auto none = pcre("zzz").try_find("abc");
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(*none);
}

TEST(Pcre2Regex, DeepNestingHitsALimitInsteadOfOverflowing) {
  auto re = pcre("(?:(a)|b)*c", {.depth_limit = 100});
  std::string subject(200000, 'a');
  // Whether PCRE2 answers or reports a limit, it must return.
  (void)re.is_match(subject);
  // The pattern calls itself for each nested parenthesis. The subject has 5000 opening ones and
  // none closing, so false is right whether the search finishes or hits a limit.
  auto recursive = pcre(R"(\((?:[^()]|(?R))*\))", {.match_limit = 10000, .depth_limit = 50});
  std::string nested(5000, '(');
  EXPECT_FALSE(recursive.is_match(nested));
}

TEST(Pcre2Regex, FindAllHandlesEmptyMatchesLikePerl) {
  auto re = pcre("x*");
  std::string_view s = "axb";
  auto all = re.find_all(s);
  // In "axb" there is an empty match at 0, then "x" at 1, an empty one at 2 right behind it, and
  // one at the end, 3. The two matches that meet at 2 give the double dash in the replaced text.
  EXPECT_EQ(texts(s, all), (std::vector<std::string>{"", "x", "", ""}));
  EXPECT_EQ(starts(all), (std::vector<std::size_t>{0, 1, 2, 3}));
  EXPECT_EQ(re.replace_all(s, "-"), "-a--b-");
  EXPECT_EQ(pcre("").find_all("").size(), 1u);
}

TEST(Pcre2Regex, EmptyMatchAdvancesByAWholeCharacter) {
  std::string_view s = "é€😀";  // 2, 3 and 4 byte characters
  // The starts are the running sums of the character sizes: 0, 2, 2+3=5 and 5+4=9. A start inside
  // a character would split it when replacing.
  EXPECT_EQ(starts(pcre("").find_all(s)), (std::vector<std::size_t>{0, 2, 5, 9}));
  EXPECT_EQ(pcre("").replace_all(s, "|"), "|é|€|😀|");
  EXPECT_EQ(texts(s, pcre(".").find_all(s)), (std::vector<std::string>{"é", "€", "😀"}));
}

TEST(Pcre2Regex, InvalidUtf8SubjectIsSearchedNotRefused) {
  std::string s = "ok \xff\xfe bad then needle";
  auto m = pcre("needle").find(s);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->begin, s.find("needle"));
  // One e comes from "then" and three from "needle", so the search covers the valid text behind
  // the bad bytes.
  EXPECT_EQ(texts(s, pcre("e").find_all(s)), (std::vector<std::string>(4, "e")));
  // Empty matches move forward through the invalid bytes and reach the end.
  auto empties = pcre("").find_all(s);
  ASSERT_GE(empties.size(), 2u);
  EXPECT_EQ(starts(empties).front(), 0u);
  EXPECT_EQ(starts(empties).back(), s.size());
  // Looks for a neighbouring pair whose start does not increase. Finding none proves that the walk
  // moves forward at every step and cannot loop.
  EXPECT_EQ(std::adjacent_find(empties.begin(), empties.end(),
                               [](const Match& a, const Match& b) { return a.begin >= b.begin; }),
            empties.end());
  EXPECT_EQ(pcre("").replace_all(s, "").size(), s.size());  // no byte is lost
}

TEST(Pcre2Regex, UnicodePropertiesWidenTheWordClass) {
  const std::string subject = "\u00e9t\u00e9 x";
  // Without the option \w covers ASCII only, so the accented letters split the word and just the
  // "t" between them is left.
  EXPECT_EQ(texts(subject, pcre("\\w+").find_all(subject)), (std::vector<std::string>{"t", "x"}));
  Pcre2Options ucp;
  ucp.ucp = true;
  EXPECT_EQ(texts(subject, pcre("\\w+", ucp).find_all(subject)), (std::vector<std::string>{"\u00e9t\u00e9", "x"}));
}

TEST(Pcre2Regex, TryEachWalksLikeFindAllStopsWhenAskedAndReportsALimit) {
  const std::string subject = "axbxxc";
  std::vector<Match> seen;
  const Status all = pcre("x*").try_each(subject, [&](const Match& m) {
    seen.push_back(m);
    return true;
  });
  EXPECT_TRUE(all.ok());
  EXPECT_EQ(starts(seen), starts(pcre("x*").find_all(subject)));
  std::size_t calls = 0;
  // Returning false ends the walk without an error. The subject has three x's, but the callback
  // says stop on the second, so the count stays at 2.
  EXPECT_TRUE(pcre("x").try_each(subject, [&](const Match&) { return ++calls < 2; }).ok());
  EXPECT_EQ(calls, 2u);
  std::string hard(4096, 'a');
  hard += 'b';
  // Unlike find_all, which gives an empty list when a limit is hit, this walk reports it as an
  // error.
  const Status limited = pcre("(a+)+$").try_each(hard, [](const Match&) { return true; });
  ASSERT_FALSE(limited.ok());
  EXPECT_NE(limited.error().message.find("gave up"), std::string::npos) << limited.error().message;
}

TEST(Pcre2Regex, ReplaceAllExpandsGroups) {
  // The digit group is optional: it takes part for "ab1" and is unset for "cd", so $2 gives "1"
  // and then nothing.
  auto re = pcre(R"((?<word>[a-z]+)(\d)?)");
  std::string_view s = "ab1 cd";
  struct Case {
    const char* replacement;
    const char* expected;
  };
  // A group can be named by number or name, with or without braces for numbers, and $$ gives one
  // dollar sign. Whatever does not form a known reference is copied as written: an unknown name, a
  // lone dollar sign, an unclosed brace or $x.
  for (auto c : {
           Case{"[$1]", "[ab] [cd]"},
           Case{"[$2]", "[1] []"},
           Case{"[${word}]", "[ab] [cd]"},
           Case{"[${2}]", "[1] []"},
           Case{"[$0]", "[ab1] [cd]"},
           Case{"$$1", "$1 $1"},
           Case{"${nope}", "${nope} ${nope}"},
           Case{"cost $", "cost $ cost $"},
           Case{"${word", "${word ${word"},
           Case{"$x", "$x $x"},
       }) {
    EXPECT_EQ(re.replace_all(s, c.replacement), c.expected) << c.replacement;
  }
  EXPECT_EQ(pcre("z").replace_all(s, "q"), s);
}

TEST(Pcre2Regex, MovedRegexStaysUsableAndSharedAcrossThreads) {
  auto a = pcre("b+");
  Pcre2Regex b = std::move(a);
  std::vector<std::thread> threads;
  std::atomic<int> hits{0};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      // The subject holds three runs of b, so each call adds 3. All threads search through the one
      // regex object at the same time.
      for (int i = 0; i < 1000; ++i) hits += b.find_all("abba bb b").size();
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(hits.load(), 8 * 1000 * 3);
}

// -------------------------------------------------------------------- RE2

TEST(SafeRegex, RejectsBackreferencesWithRe2Text) {
  // RE2 has no backreferences, and its error text quotes the escape it refused, so the message
  // must contain \1.
  auto r = SafeRegex::compile(R"((a)\1)");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, ErrorKind::InvalidInput);
  EXPECT_NE(r.error().message.find("invalid escape sequence"), std::string::npos) << r.error().message;
  EXPECT_NE(r.error().message.find("\\1"), std::string::npos) << r.error().message;

  auto look = SafeRegex::compile("a(?=b)");
  ASSERT_FALSE(look.ok());
  EXPECT_FALSE(look.error().message.empty());
}

TEST(SafeRegex, PathologicalPatternRunsInLinearTime) {
  auto re = safe("(a+)+$");
  // The same kind of pattern and subject makes the PCRE2 wrapper give up at 40 letters. RE2 does
  // not backtrack, so 100,000 letters get a real answer.
  std::string subject(100000, 'a');
  subject += '!';
  EXPECT_FALSE(re.is_match(subject));
}

TEST(SafeRegex, FindsGroupsFromAStart) {
  auto re = safe(R"((\w+)=(\d+)?)");
  std::string_view s = "a=1 b=";
  auto m = re.find(s);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->group(s, 1), "a");
  EXPECT_EQ(m->group(s, 2), "1");
  auto n = re.find(s, m->end);
  ASSERT_TRUE(n);
  EXPECT_EQ(n->group(s, 1), "b");
  EXPECT_FALSE(n->groups[2]);
  // Starting exactly at the end of the subject is allowed and simply finds nothing here.
  EXPECT_FALSE(re.find(s, s.size()));
}

TEST(SafeRegex, Options) {
  EXPECT_TRUE(safe("^b$").is_match("a\nb\nc"));  // multiline by default
  EXPECT_FALSE(safe("^b$", {.multiline = false}).is_match("a\nb\nc"));
  EXPECT_TRUE(safe("HeLLo", {.case_insensitive = true}).is_match("say hello"));
  EXPECT_FALSE(safe("HeLLo").is_match("say hello"));
  // As a regex this pattern would not compile because of its open parenthesis; as a literal, the
  // dot and the parenthesis stand for themselves.
  EXPECT_TRUE(safe("a.b(", {.literal = true}).is_match("x a.b( y"));
  EXPECT_FALSE(safe("a.b", {.literal = true}).is_match("axb"));

  // The nested repeats expand to 50 times 50, or 2500, copies of the class, which does not fit in
  // 64 KiB. The limit therefore shows up as a compile error, not during a search.
  auto big = SafeRegex::compile("(\\w{50}){50}", {.max_mem = 64 << 10});
  ASSERT_FALSE(big.ok());
  EXPECT_EQ(big.error().kind, ErrorKind::InvalidInput);
}

TEST(SafeRegex, FindAllAdvancesByWholeCharacters) {
  std::string_view s = "é€😀";
  EXPECT_EQ(starts(safe("").find_all(s)), (std::vector<std::size_t>{0, 2, 5, 9}));
  std::string_view t = "axb";
  EXPECT_EQ(texts(t, safe("x*").find_all(t)), (std::vector<std::string>{"", "x", "", ""}));
  std::string_view lines = "one\ntwo\nthree";
  // The anchor matches at each line start because multiline is on by default, so both lines that
  // begin with t are found.
  EXPECT_EQ(texts(lines, safe("^t\\w+").find_all(lines)), (std::vector<std::string>{"two", "three"}));
}

}  // namespace
}  // namespace vessarin::rx
