/*
 * Exercises the find engine and the bar built on it, from raw matching up to replacing, stepping
 * and revealing a line. The matching tests pass text through find_matches and compare half-open
 * ranges counted in characters. FindState keeps the last list and error between calls, keyed by
 * revision, query and options, and the later tests reach it through FindBar::refresh. Replacements
 * take such a list together with the document and its selections, and must leave one undo step
 * that restores the text. Lists are computed before an edit, so they can be stale by the time they
 * are applied.
 */
#include "editor/base/find.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/base/doc_fixture.hpp"

namespace vessarin::editor {
namespace {

using testing::carets;
using testing::doc_with;

// Uses a new state for each call, so no cached list or error carries over from an earlier query.
// The matches are copied out because the state goes away on return.
std::vector<FindMatch> find_in(std::string_view text, std::string_view query, FindOptions options,
                              std::optional<std::string>* error = nullptr) {
  FindState state;
  const FindMatchList list = find_matches(state, text, 1, query, options);
  if (error) *error = state.error;
  return *list;
}

// The three flags are, in order, case sensitivity, whole words and regular expression.
constexpr FindOptions kFindPlain{true, false, false};
constexpr FindOptions kFindCaseless{false, false, false};
constexpr FindOptions kFindWord{true, true, false};
constexpr FindOptions kFindRegex{true, false, true};

TEST(Find, MatchesAgreeWithWhatAPersonExpects) {
  struct Case {
    const char* name;
    std::string text;
    std::string query;
    FindOptions options;
    std::vector<FindMatch> expected;
  };
  const std::string sixty(8, 'x');
  // Offsets count characters, so the emoji before the first "a" moves it by 1, not by 4. In the
  // whole-word row the underscore is a word character: "_foo" at 11 is passed over and the last
  // match is the "foo" at 16. Plain and caseless rows for the same text check that a literal gives
  // the same ranges whether or not it is run as a pattern.
  const Case cases[] = {
      {"one letter over four", "aaaa", "a", kFindPlain, {{0, 1}, {1, 2}, {2, 3}, {3, 4}}},
      {"two letters over four", "aaaa", "aa", kFindPlain, {{0, 2}, {2, 4}}},
      {"the same through the pattern way", "aaaa", "aa", kFindCaseless, {{0, 2}, {2, 4}}},
      {"a-umlaut finds its capital without case", "x\u00c4y\u00e4", "\u00e4", kFindCaseless, {{1, 2}, {3, 4}}},
      {"with case it finds itself only", "x\u00c4y\u00e4", "\u00e4", kFindPlain, {{3, 4}}},
      {"whole words only", "foo foofoo _foo foo", "foo", kFindWord, {{0, 3}, {16, 19}}},
      {"a letter of another script is a word character", "\u00e9foo foo", "foo", kFindWord, {{5, 8}}},
      {"empty matches are skipped", "baa", "a*", kFindRegex, {{1, 3}}},
      {"the caret anchors at the text's start only", "ab\nab", "^ab", kFindRegex, {{0, 2}}},
      {"the dollar anchors at the end only", "ab\nab", "ab$", kFindRegex, {{3, 5}}},
      {"the dot stops at a line break", "a\nb", "a.b", kFindRegex, {}},
      {"a literal query with regex characters", "x(a+)*y (a+)*", "(a+)*", kFindCaseless, {{1, 6}, {8, 13}}},
      {"a literal query holding the quote end", "a\\Eb \\Q\\E", "\\E", kFindCaseless, {{1, 3}, {7, 9}}},
      {"character offsets after wide characters", "\U0001F600a\u00e9a", "a", kFindPlain, {{1, 2}, {3, 4}}},
      {"the pattern way counts characters too", "\U0001F600a\u00e9A", "a", kFindCaseless, {{1, 2}, {3, 4}}},
      {"Unicode word class", "\u00e9t\u00e9 x", "\\w+", kFindRegex, {{0, 3}, {4, 5}}},
      {"an empty query finds nothing", "abc", "", kFindRegex, {}},
  };
  for (const Case& c : cases) {
    std::optional<std::string> error;
    EXPECT_EQ(find_in(c.text, c.query, c.options, &error), c.expected) << c.name;
    EXPECT_FALSE(error) << c.name << ": " << error.value_or("");
  }
}

TEST(Find, AnInvalidPatternIsAnErrorWithTheEnginesText) {
  std::optional<std::string> error;
  EXPECT_TRUE(find_in("a(b", "(", kFindRegex, &error).empty());
  ASSERT_TRUE(error);
  // A search for the prefix limited to position 0 tests that the message starts with it.
  EXPECT_EQ(error->rfind("Invalid regex: ", 0), 0u) << *error;
  EXPECT_NE(error->find("parenthesis"), std::string::npos) << *error;
}

TEST(Find, APatternThatReachesTheLimitEndsLikeAnError) {
  // The "b" after a million "a"s makes "$" fail for each way the nested quantifiers can divide the
  // run, so the engine backtracks until it meets its limit. The caller then gets an error and an
  // empty list, not the part found so far.
  std::string text(1 << 20, 'a');
  text += 'b';
  std::optional<std::string> error;
  EXPECT_TRUE(find_in(text, "(a+)+$", kFindRegex, &error).empty());
  ASSERT_TRUE(error);
  EXPECT_EQ(error->rfind("Invalid regex: ", 0), 0u) << *error;
}

TEST(Find, AQueryThatIsNotUtf8NeverMatchesInsideACharacter) {
  // A lone continuation byte becomes U+FFFD, which the text does not hold.
  EXPECT_TRUE(find_in("\u00e9", "\xA9", kFindPlain).empty());
  EXPECT_TRUE(find_in("\u00e9", "\xA9", kFindCaseless).empty());
  // The same byte does find a U+FFFD that the text really holds, here the character at offset 1.
  EXPECT_EQ(find_in("a\uFFFDb", "\xA9", kFindPlain), (std::vector<FindMatch>{{1, 2}}));
}

TEST(Find, TheListIsCutAtFiftyThousand) {
  const std::string text(60'000, 'a');
  EXPECT_EQ(find_in(text, "a", kFindPlain).size(), kMaxFindMatches);
  EXPECT_EQ(find_in(text, "a", kFindCaseless).size(), kMaxFindMatches);
  // The last match kept is number 50,000, which shows that the cut drops the tail of the list and
  // keeps the start.
  EXPECT_EQ(find_in(text, "a", kFindCaseless).back(), (FindMatch{49'999, 50'000}));
}

// A query of 10,000 characters passes through the literal, the caseless and the regex way with the
// same result, starting after the "x" at 1 and ending at 10,001.
TEST(Find, ALongQueryIsSearched) {
  const std::string query(10'000, 'q');
  const std::string text = "x" + query + "y";
  EXPECT_EQ(find_in(text, query, kFindPlain), (std::vector<FindMatch>{{1, 10'001}}));
  EXPECT_EQ(find_in(text, query, kFindCaseless), (std::vector<FindMatch>{{1, 10'001}}));
  EXPECT_EQ(find_in(text, query, kFindRegex), (std::vector<FindMatch>{{1, 10'001}}));
}

TEST(Find, TheListIsKeptUntilRevisionQueryOrAnOptionChanges) {
  FindState state;
  // The number after the text is its revision. Callers have to raise it whenever the text changes,
  // or they are handed the old list.
  const FindMatchList first = find_matches(state, "abab", 3, "a", kFindPlain);
  EXPECT_EQ(first->size(), 2u);
  // Compares the list handles without looking inside them, so equality means the list was reused
  // and not computed again.
  EXPECT_EQ(find_matches(state, "abab", 3, "a", kFindPlain), first);
  // The text is not compared: only the revision says it changed.
  EXPECT_EQ(find_matches(state, "aaaa", 3, "a", kFindPlain), first);
  const FindMatchList newer = find_matches(state, "aaaa", 4, "a", kFindPlain);
  EXPECT_NE(newer, first);
  EXPECT_EQ(newer->size(), 4u);
  EXPECT_EQ(first->size(), 2u);  // a reader still holding the old list keeps it
  // A changed query alone forces a new search, although the revision and the options are the same
  // as before.
  EXPECT_NE(find_matches(state, "aaaa", 4, "A", kFindPlain), newer);
  const FindMatchList caseless = find_matches(state, "aaaa", 4, "A", kFindCaseless);
  EXPECT_EQ(caseless->size(), 4u);
  // An error lasts until the next computation.
  (void)find_matches(state, "aaaa", 4, "(", kFindRegex);
  EXPECT_TRUE(state.error);
  (void)find_matches(state, "aaaa", 4, "a", kFindRegex);
  // A search that succeeds clears the error of the one before it, so the error describes the
  // latest computation.
  EXPECT_FALSE(state.error);
}

TEST(Find, ReplacingTheCurrentMatchInsertsTheTextAsTyped) {
  EditorDocument doc = doc_with("one two one");
  ViewSelections sel = carets({{0, 0}});
  FindBar bar;
  bar.query = "(o)ne";
  bar.options = kFindRegex;
  const FindMatchList list = bar.refresh(doc);
  ASSERT_EQ(list->size(), 2u);
  // The group in the query does not make "$1" a reference: the replacement goes in literally, even
  // in regex mode. Its three characters then stay selected, from 8 to 11.
  replace_current_match(doc, sel, *list, 1, "$1!");
  EXPECT_EQ(doc.to_utf8(), "one two $1!");
  EXPECT_EQ(sel.snapshot(), (SelectionSnapshot{{8, 11}}));
  // One undo step gives the text and the caret back.
  const auto restored = doc.undo();
  EXPECT_EQ(doc.to_utf8(), "one two one");
  ASSERT_TRUE(restored);
  // Undo hands back the selections from before the edit, the caret at 0, and not the range
  // selected by the replacement.
  EXPECT_EQ(*restored, (SelectionSnapshot{{0, 0}}));
  // An index past the list does nothing.
  replace_current_match(doc, sel, *list, 2, "x");
  EXPECT_EQ(doc.to_utf8(), "one two one");
}

TEST(Find, ReplaceAllIsOneStepAndTheSelectionsFollow) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<FindMatch> matches;
    std::string replacement;
    SelectionSnapshot before;
    std::string after;
    SelectionSnapshot selections;
  };
  // With "a-a-" and "xyz" each replacement adds 2 characters, so the caret at 4 moves to 8, the
  // one at 1 moves to 3, and they come out in ascending order. In the stale row, {2, 5} shrinks to
  // {2, 3} and {7, 9} to an empty range at the end, which still inserts a "-". In the overlapping
  // row {2, 5} wins and leaves "abf"; keeping {1, 4} would leave "aef".
  const Case cases[] = {
      {"banana without its a's", "banana", {{1, 2}, {3, 4}, {5, 6}}, "", {{6, 6}}, "bnn", {{3, 3}}},
      {"longer replacement shifts the carets", "a-a-", {{0, 1}, {2, 3}}, "xyz", {{4, 4}, {1, 1}}, "xyz-xyz-",
       {{3, 3}, {8, 8}}},
      {"a caret inside a match goes to its new end", "abcd", {{1, 3}}, "X", {{2, 2}}, "aXd", {{2, 2}}},
      {"a stale list is clamped to the text", "abc", {{1, 2}, {2, 5}, {7, 9}}, "-", {{0, 0}}, "a---", {{0, 0}}},
      {"overlapping ranges keep the later one", "abcdef", {{1, 4}, {2, 5}}, "", {{0, 0}}, "abf", {{0, 0}}},
  };
  for (const Case& c : cases) {
    EditorDocument doc = doc_with(c.text);
    ViewSelections sel;
    sel.set_selection_ranges(c.before, doc.size());
    // The query is not searched for again: "q" occurs in none of the texts, and the replacements
    // follow the list alone. It just has to be non-empty.
    replace_all_matches(doc, sel, c.matches, "q", c.replacement);
    EXPECT_EQ(doc.to_utf8(), c.after) << c.name;
    EXPECT_EQ(sel.snapshot(), c.selections) << c.name;
    // The count must be exactly one whatever the number of matches, since a single undo has to
    // bring the whole text back.
    EXPECT_EQ(doc.undo_stack().size(), 1u) << c.name;
    (void)doc.undo();
    EXPECT_EQ(doc.to_utf8(), c.text) << c.name;
  }
}

TEST(Find, ReplaceAllWithAnEmptyQueryDoesNothing) {
  EditorDocument doc = doc_with("aaa");
  ViewSelections sel = carets({{1, 1}});
  // The list holds a match, so it is the empty query that stops the replacement. No undo step is
  // recorded either.
  replace_all_matches(doc, sel, {{0, 1}}, "", "b");
  EXPECT_EQ(doc.to_utf8(), "aaa");
  EXPECT_TRUE(doc.undo_stack().empty());
}

TEST(Find, FiftyThousandReplacementsAreOneUndoStep) {
  EditorDocument doc = doc_with(std::string(50'000, 'a'));
  ViewSelections sel = carets({{50'000, 50'000}});
  FindBar bar;
  bar.query = "a";
  const FindMatchList list = bar.refresh(doc);
  ASSERT_EQ(list->size(), 50'000u);
  replace_all_matches(doc, sel, *list, bar.query, "bc");
  EXPECT_EQ(doc.size(), 100'000u);
  EXPECT_EQ(doc.undo_stack().size(), 1u);
  // Each "a" becomes two characters, which carries the caret from the old end at 50,000 to the new
  // end at 100,000.
  EXPECT_EQ(sel.snapshot(), (SelectionSnapshot{{100'000, 100'000}}));
  // The bar searches the edited text here; the old list would still have 50,000 entries.
  EXPECT_EQ(bar.refresh(doc)->size(), 0u);
  (void)doc.undo();
  EXPECT_EQ(doc.to_utf8(), std::string(50'000, 'a'));
}

TEST(Find, ManyRangesRebuiltAtOnceEqualOneEditEach) {
  // 300 ranges take the document's one-pass rebuild; 3 the edit per range.
  for (const std::size_t count : {std::size_t{3}, std::size_t{300}}) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += "ab\u00e9\n";
    std::vector<std::pair<std::size_t, std::size_t>> descending;
    for (std::size_t i = count; i-- > 0;) descending.emplace_back(i * 4 + 1, i * 4 + 3);
    EditorDocument batch = doc_with(text);
    EditorDocument single = doc_with(text);
    batch.begin_edit({{0, 0}});
    batch.replace_ranges(descending, U"\u65e5x");
    batch.end_edit({{0, 0}});
    single.begin_edit({{0, 0}});
    for (const auto& [start, end] : descending) single.replace_range(start, end, std::u32string_view(U"\u65e5x"));
    single.end_edit({{0, 0}});
    EXPECT_EQ(batch.to_utf8(), single.to_utf8()) << count;
    EXPECT_EQ(batch.line_count(), single.line_count()) << count;
    ASSERT_EQ(batch.undo_stack().size(), 1u);
    // The recorded changes must agree as well as the texts, so undo and redo do not depend on
    // which way the edit was carried out.
    EXPECT_EQ(batch.undo_stack().back().changes, single.undo_stack().back().changes) << count;
    (void)batch.undo();
    EXPECT_EQ(batch.to_utf8(), text) << count;
    (void)batch.redo();
    EXPECT_EQ(batch.to_utf8(), single.to_utf8()) << count;
  }
}

TEST(Find, StepsWrapBothWays) {
  EditorDocument doc = doc_with("x x x x x");
  ViewSelections sel = carets({{0, 0}});
  FindBar bar;
  bar.query = "x";
  // The last argument asks for a step backwards. From index 0 it wraps to the last of five
  // matches, the "x" at offset 8.
  find_step(bar, doc, sel, true);
  EXPECT_EQ(bar.current, 4u);
  EXPECT_EQ(sel.snapshot(), (SelectionSnapshot{{8, 9}}));
  EXPECT_EQ(sel.reveal_mode, RevealMode::Both);
  bar.current = 0;
  find_step(bar, doc, sel, false);
  EXPECT_EQ(bar.current, 1u);
  EXPECT_EQ(sel.snapshot(), (SelectionSnapshot{{2, 3}}));
  bar.query = "y";
  // With no match to go to, the step leaves both the index and the selection as they were.
  find_step(bar, doc, sel, false);
  EXPECT_EQ(bar.current, 1u);
  EXPECT_EQ(sel.snapshot(), (SelectionSnapshot{{2, 3}}));
}

TEST(Find, RevealLineSelectsTheNeedleOnItsLine) {
  std::string text;
  for (int i = 1; i <= 20; ++i) text += i == 12 ? "let FOO = foo;\n" : "foo line\n";
  EditorDocument doc = doc_with(text);
  ViewSelections sel = carets({{0, 0}});
  FindBar bar;
  reveal_line(bar, doc, sel, 12, " Foo ");
  EXPECT_TRUE(bar.open);
  EXPECT_EQ(bar.query, "Foo");
  EXPECT_EQ(bar.options, (FindOptions{false, false, false}));
  const std::size_t start = doc.line_start(11) + 4;
  EXPECT_EQ(sel.snapshot(), (SelectionSnapshot{{start, start + 3}}));
  // Lines 1 to 11 hold one match each before it.
  EXPECT_EQ(bar.current, 11u);

  // Without a needle, or with one the line does not hold, the caret goes to
  // the line's start; without a line nothing happens.
  FindBar other;
  reveal_line(other, doc, sel, 3, "  ");
  EXPECT_FALSE(other.open);
  EXPECT_EQ(sel.snapshot(), (SelectionSnapshot{{doc.line_start(2), doc.line_start(2)}}));
  // The text ends with a line break, so an empty 21st line follows the 20 written ones. A number
  // past the end is held to that last line.
  reveal_line(other, doc, sel, 500, "zzz");
  EXPECT_EQ(sel.snapshot(), (SelectionSnapshot{{doc.line_start(20), doc.line_start(20)}}));
  reveal_line(other, doc, sel, 0, std::nullopt);
  EXPECT_EQ(sel.snapshot(), (SelectionSnapshot{{0, 0}}));
  reveal_line(other, doc, sel, std::nullopt, "foo");
  EXPECT_EQ(sel.snapshot(), (SelectionSnapshot{{0, 0}}));
}

TEST(Find, RevealLineLowersBothSidesFully) {
  // U+0130 lowers to two characters: the selection still covers the original.
  EditorDocument doc = doc_with("\u0130x abc\n");
  ViewSelections sel;
  FindBar bar;
  reveal_line(bar, doc, sel, 1, "ABC");
  // Lowering makes the text before "abc" one character longer, so the match lies at 4 in the
  // lowered text and has to be mapped back to 3 in the document.
  EXPECT_EQ(sel.snapshot(), (SelectionSnapshot{{3, 6}}));
}

}  // namespace
}  // namespace vessarin::editor
