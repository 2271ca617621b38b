/*
 * Tests code completion from ranking to acceptance. A CompletionState gathers entries from its own
 * sources and from stored server results, and refresh scores, merges, sorts and cuts them into
 * items. Other tests cover the matching score, the word before the caret, moving the selection,
 * opening and closing, and turning snippets into text. The last ones apply an accepted entry to a
 * document and check the text, the returned caret and the undo steps.
 */
#include "editor/complete/completion.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vessarin::editor::complete {
namespace completion_test {

using lsp::CompletionCategory;

// Loading the text this way leaves no undo step, which the acceptance tests rely on when they
// expect exactly one.
EditorDocument doc_of(std::string_view text) {
  EditorDocument d;
  d.set_text(text);
  return d;
}

// A source that hands out fixed entries.
class FixedSource final : public CompletionSource {
 public:
  explicit FixedSource(std::vector<CompletionEntry> entries) : entries_(std::move(entries)) {}
  // Ignores the query and returns a copy, so entries arrive with the scores the test gave them,
  // whatever the prefix, and a repeated refresh sees the same list.
  std::vector<CompletionEntry> complete(const CompletionQuery&) override { return entries_; }

 private:
  std::vector<CompletionEntry> entries_;
};

// Leaves the server results empty; tests that need both kinds add them to results and set
// results_anchor.
CompletionState with_source(std::vector<CompletionEntry> entries) {
  CompletionState s;
  s.sources.push_back(std::make_unique<FixedSource>(std::move(entries)));
  return s;
}

std::vector<std::string> labels(const CompletionState& s) {
  std::vector<std::string> out;
  for (const auto& e : s.items) out.push_back(e.label);
  return out;
}

// A prefix match gives 100,000, plus 5,000 if the case agrees as well. A match further inside
// starts at 50,000 and loses 10 per byte of offset, so offset 1 gives 49,990 and anything from 40
// on gives 49,600. Scattered letters match only with the fuzzy flag and score lower still. An
// empty prefix matches everything with 0.
TEST(CompletionMatch, ScoreBands) {
  struct Case {
    std::string candidate, prefix;
    bool fuzzy;
    std::optional<std::int32_t> score;
  };
  const std::vector<Case> cases = {
      {"foo", "fo", false, 105'000},
      {"Foo", "fo", false, 100'000},
      {"xfoo", "fo", false, 49'990},
      {"f_o", "fo", true, 24'980},
      {"f_o", "fo", false, std::nullopt},
      {"foo", "Fo", false, 100'000},
      {"Format", "Fo", false, 105'000},
      {"anything", "", false, 0},
      {"abc", "xyz", true, std::nullopt},
      // Far offsets stop costing at 40 bytes.
      {std::string(100, 'a') + "fo", "fo", false, 49'600},
      // Full lower-casing: ß stays ß, İ lowers to i and a combining dot.
      {"straße", "STRASSE", false, std::nullopt},
      {"Straße", "stra", false, 100'000},
      {"i\xCC\x87stanbul", "\xC4\xB0st", false, 100'000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(match_completion(c.candidate, c.prefix, c.fuzzy), c.score) << c.candidate << " / " << c.prefix;
  }
  // A huge prefix matches nothing, quickly, and caps the fuzzy penalty.
  const std::string huge(10'000, 'a');
  EXPECT_EQ(match_completion("abc", huge, true), std::nullopt);
  EXPECT_EQ(match_completion(huge + "b", huge, false), 105'000);
  // The final "b" occurs nowhere in the candidate, so even the fuzzy search over 20,000 letters
  // must end without a match.
  EXPECT_EQ(match_completion(std::string(20'000, 'a'), std::string(100, 'a') + "b", true), std::nullopt);
}

TEST(CompletionWord, BeforeCaret) {
  const EditorDocument d = doc_of("let x = counter_1; 9ab é_ü");
  // The result is the word's start and its text. Offsets count characters, not bytes: the accented
  // word starts at 23 and ends at 26, where the caret of 1000 is clamped. Right after the
  // semicolon, at 18, the word is empty and starts at the caret itself.
  EXPECT_EQ(word_before_caret(d, 17), (std::pair<std::size_t, std::string>{8, "counter_1"}));
  EXPECT_EQ(word_before_caret(d, 18), (std::pair<std::size_t, std::string>{18, ""}));
  EXPECT_EQ(word_before_caret(d, 22), (std::pair<std::size_t, std::string>{19, "9ab"}));
  EXPECT_EQ(word_before_caret(d, 1000), (std::pair<std::size_t, std::string>{23, "é_ü"}));
  EXPECT_EQ(word_before_caret(d, 0).second, "");
}

TEST(CompletionState, EmptyPrefixRanksServerResultsByPosition) {
  const EditorDocument d = doc_of("x ");
  CompletionState s;
  for (const char* l : {"beta", "alpha", "gamma"})
    s.results.push_back(new_completion_item(l, CompletionCategory::Value, 0));
  s.anchor = 2;
  s.results_anchor = 2;
  s.refresh(d, 2);
  ASSERT_EQ(labels(s), (std::vector<std::string>{"beta", "alpha", "gamma"}));
  // With an empty prefix the match adds 0, so a server result scores 4000 minus its position in
  // the list, which keeps the server's order.
  EXPECT_EQ(s.items[0].score, 4000);
  EXPECT_EQ(s.items[1].score, 3999);
  EXPECT_EQ(s.items[2].score, 3998);
  // Another anchor: the results are not offered.
  s.anchor = 1;
  s.refresh(d, 2);
  EXPECT_TRUE(s.items.empty());
}

TEST(CompletionState, ServerResultsKeyedByFilterTextAndThePrefixLeftOut) {
  const EditorDocument d = doc_of("fo");
  CompletionState s;
  CompletionEntry typed = new_completion_item("fo()", CompletionCategory::Function, 0);
  // The filter text, not the label, is compared with the prefix. It equals "fo" exactly, so
  // accepting it would complete nothing, and the entry is left out.
  typed.filter_text = "fo";
  CompletionEntry other = new_completion_item("format", CompletionCategory::Function, 0);
  CompletionEntry blank = new_completion_item("", CompletionCategory::Function, 0);
  s.results = {typed, blank, other};
  s.prefix = "fo";
  s.anchor = 0;
  s.results_anchor = 0;
  s.refresh(d, 2);
  ASSERT_EQ(labels(s), (std::vector<std::string>{"format"}));
  // The position is counted in the raw list, dropped entries included: "format" stands at index 2
  // and gets 105,000 - 2 + 4000 = 108,998.
  EXPECT_EQ(s.items[0].score, 105'000 - 2 + 4000);
}

TEST(CompletionState, MergeKeepsTheHigherScoreAndTheSourceOnATie) {
  const EditorDocument d = doc_of("");
  struct Case {
    std::int32_t source, server;
    CompletionCategory kept;
  };
  // The server's entry scores match(0) − 0 + 4000 = 4000.
  for (const Case& c : std::vector<Case>{{4000, 0, CompletionCategory::Text},
                                         {3999, 0, CompletionCategory::Function},
                                         {4001, 0, CompletionCategory::Text}}) {
    // Both entries share a label, so only one survives. The source's score is used as given, while
    // the server entry's own score is replaced by the computed 4000: 3999 loses to it, 4000 ties
    // and stays.
    CompletionState s = with_source({new_completion_item("same", CompletionCategory::Text, c.source)});
    s.results = {new_completion_item("same", CompletionCategory::Function, c.server)};
    s.results_anchor = 0;
    s.refresh(d, 0);
    ASSERT_EQ(s.items.size(), 1u);
    EXPECT_EQ(s.items[0].category, c.kept) << c.source;
  }
}

TEST(CompletionState, TiesRankByCategoryThenLengthThenBytes) {
  const EditorDocument d = doc_of("");
  // Score decides first. At 50 the category breaks the tie, at 10 the shorter label wins, and at 5
  // the bytes do. The pair at 1 shows that category outranks length: "format" is longer than "for"
  // but is a function.
  CompletionState s = with_source({new_completion_item("text", CompletionCategory::Text, 50),
                                   new_completion_item("keyword", CompletionCategory::Keyword, 50),
                                   new_completion_item("function", CompletionCategory::Function, 50),
                                   new_completion_item("mapping", CompletionCategory::Value, 10),
                                   new_completion_item("map", CompletionCategory::Value, 10),
                                   new_completion_item("abd", CompletionCategory::Value, 5),
                                   new_completion_item("abc", CompletionCategory::Value, 5),
                                   new_completion_item("for", CompletionCategory::Keyword, 1),
                                   new_completion_item("format", CompletionCategory::Function, 1)});
  s.refresh(d, 0);
  EXPECT_EQ(labels(s),
            (std::vector<std::string>{"function", "keyword", "text", "map", "mapping", "abc", "abd", "format", "for"}));
}

TEST(CompletionState, ShowsAtMost80AndBlankLabelsAreDropped) {
  const EditorDocument d = doc_of("");
  std::vector<CompletionEntry> many;
  for (int i = 0; i < 120; ++i)
    many.push_back(new_completion_item("w" + std::to_string(i), CompletionCategory::Text, i));
  // Its score of 1000 would put it first. It has to be dropped before the list is cut to 80,
  // leaving "w119" down to "w40".
  many.push_back(new_completion_item("", CompletionCategory::Text, 1000));
  CompletionState s = with_source(many);
  s.refresh(d, 0);
  ASSERT_EQ(s.items.size(), 80u);
  EXPECT_EQ(s.items.front().label, "w119");
  EXPECT_EQ(s.items.back().label, "w40");
}

// A label of white space alone is dropped like an empty one, from a source
// and from the server alike; white space around a word keeps it.
TEST(CompletionState, WhiteSpaceOnlyLabelsAreNotOffered) {
  const EditorDocument d = doc_of("");
  const std::vector<std::string> blank{"  ", "\t", "\u3000"};
  std::vector<CompletionEntry> from_source;
  for (const std::string& l : blank) from_source.push_back(new_completion_item(l, CompletionCategory::Text, 10));
  from_source.push_back(new_completion_item(" x ", CompletionCategory::Text, 5));
  CompletionState s = with_source(from_source);
  for (const std::string& l : blank) s.results.push_back(new_completion_item(l + l, CompletionCategory::Function, 0));
  // Fourth in the server list, so it scores 4000 - 3 = 3997 and comes ahead of the source's " x "
  // with 5. Labels keep their surrounding white space.
  s.results.push_back(new_completion_item("\ty\t", CompletionCategory::Function, 0));
  s.results_anchor = 0;
  s.refresh(d, 0);
  EXPECT_EQ(labels(s), (std::vector<std::string>{"\ty\t", " x "}));
}

TEST(CompletionState, MoveSelectionWrapsBothWays) {
  CompletionState s;
  // Without items there is nothing to wrap around, so the selection must stay at 0.
  s.move_selection(1);  // no items: nothing
  EXPECT_EQ(s.selected, 0u);
  for (int i = 0; i < 5; ++i)
    s.items.push_back(new_completion_item("e" + std::to_string(i), CompletionCategory::Text, 0));
  s.move_selection(-1);
  EXPECT_EQ(s.selected, 4u);
  EXPECT_TRUE(s.scroll_to_selected);
  s.move_selection(1);
  EXPECT_EQ(s.selected, 0u);
  // Steps larger than the list wrap as well: 0 - 12 is 3 modulo 5.
  s.move_selection(-12);
  EXPECT_EQ(s.selected, 3u);
}

TEST(CompletionState, ADigitFirstDoesNotOpenButAnExplicitAskDoes) {
  const EditorDocument d = doc_of("2nd");
  CompletionState s = with_source({new_completion_item("2nd_thing", CompletionCategory::Text, 0)});
  // The last argument tells whether the user asked for the list. Typing a word that starts with a
  // digit doesn't open it, although the source has an entry to offer.
  s.update(d, 3, false);
  EXPECT_FALSE(s.open);
  s.update(d, 3, true);
  EXPECT_TRUE(s.open);
  EXPECT_TRUE(s.awaiting_results);
  // Open but empty with nothing to offer: the popup waits for a reply.
  CompletionState empty;
  empty.update(doc_of("zz"), 2, true);
  EXPECT_TRUE(empty.open);
  EXPECT_TRUE(empty.items.empty());
  // Closing also ends the wait for a reply and clears the anchor of the results.
  empty.close();
  EXPECT_FALSE(empty.open);
  EXPECT_FALSE(empty.awaiting_results);
  EXPECT_FALSE(empty.results_anchor);
}

TEST(CompletionBadges, ColoursByTheme) {
  const CompletionBadge f = badge_of(CompletionCategory::Function);
  EXPECT_EQ(f.dark, 0xDCDCAAu);
  EXPECT_EQ(f.light, 0x795E26u);
  EXPECT_EQ(badge_of(CompletionCategory::Keyword).glyph, "k");
  EXPECT_EQ(badge_of(CompletionCategory::Value).dark, 0x9CDCFEu);
}

TEST(CompletionSnippet, ToText) {
  // Numbered stops keep their default text, and stops without one vanish. Defaults are not
  // expanded again, so a nested stop comes out literally. Choice lists and named variables
  // disappear, defaults included. Unfinished input is tolerated: an unclosed default keeps its
  // text, a lone dollar is dropped and a trailing backslash stays.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"foo(${1:x}, $2)$0", "foo(x, )"},
      {"a\\$b", "a$b"},
      {"end\\", "end\\"},
      {"cost$", "cost"},
      {"${1:${2:x}}", "${2:x}"},
      {"f(${1:open", "f(open"},
      {"g(${2|a,b|}) h", "g() h"},
      {"v${TM_FILENAME:x}w", "vw"},
      {"x${", "x"},
      {"$ sign", " sign"},
      {"$name_1 rest", " rest"},
      {"plain é", "plain é"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(snippet_to_text(in), out) << in;
}

TEST(CompletionAccept, SnippetInsertsPlainTextWithTheCaretAfterIt) {
  EditorDocument d = doc_of("fo");
  CompletionEntry e = new_completion_item("foo", CompletionCategory::Function, 0);
  e.insert_text = "foo(${1:x}, $2)$0";
  e.is_snippet = true;
  // After the document and selections come the caret and the start of the word, so characters 0 to
  // 2 are replaced. The return value is the new caret, here behind the eight inserted characters.
  const std::size_t c = apply_completion_edits(d, {{2, 2}}, 2, 0, e);
  EXPECT_EQ(d.to_utf8(), "foo(x, )");
  EXPECT_EQ(c, 8u);
  ASSERT_EQ(d.undo_stack().size(), 1u);
  ASSERT_TRUE(d.undo());
  EXPECT_EQ(d.to_utf8(), "fo");
}

TEST(CompletionAccept, AdditionalEditsShiftTheCaret) {
  EditorDocument d = doc_of("fn main() {\n  HashM\n}\n");
  CompletionEntry e = new_completion_item("HashMap", CompletionCategory::Type, 0);
  e.text_edit = lsp::LspCompletionEdit{"HashMap", std::nullopt, lsp::LspRange{1, 2, 1, 7}};
  const std::string import = "use std::collections::HashMap;\n";
  e.additional_edits.push_back(lsp::LspCompletionEdit{import, std::nullopt, lsp::LspRange{0, 0, 0, 0}});
  const std::size_t at = d.line_start(1) + 7;
  const std::size_t c = apply_completion_edits(d, {{at, at}}, at, d.line_start(1) + 2, e);
  EXPECT_EQ(d.to_utf8(), import + "fn main() {\n  HashMap\n}\n");
  // The caret moves by the two letters added to "HashM" and by the length of the import inserted
  // above it.
  EXPECT_EQ(c, at + 2 + import.size());
  EXPECT_EQ(d.undo_stack().size(), 1u);
}

TEST(CompletionAccept, WithoutAnEditTheWordIsReplacedAndBadRangesAreSafe) {
  EditorDocument d = doc_of("let cou");
  const std::size_t c =
      apply_completion_edits(d, {{7, 7}}, 7, 4, new_completion_item("counter", CompletionCategory::Text, 0));
  EXPECT_EQ(d.to_utf8(), "let counter");
  EXPECT_EQ(c, 11u);
  // Ranges past the end are clamped; a reversed one inserts at its start.
  EditorDocument r = doc_of("abc");
  CompletionEntry e = new_completion_item("x", CompletionCategory::Text, 0);
  e.text_edit = lsp::LspCompletionEdit{"X", std::nullopt, lsp::LspRange{0, 2, 0, 1}};
  e.additional_edits.push_back(lsp::LspCompletionEdit{"!", std::nullopt, lsp::LspRange{9, 9, 12, 40}});
  // "X" goes in at offset 2 and removes nothing, which puts the caret at 3. The "!" lands behind
  // it, at the end of the text, and so doesn't move it.
  const std::size_t rc = apply_completion_edits(r, {{3, 3}}, 3, 0, e);
  EXPECT_EQ(r.to_utf8(), "abXc!");
  EXPECT_LE(rc, r.size());
  EXPECT_EQ(rc, 3u);
}

}  // namespace completion_test
}  // namespace vessarin::editor::complete
