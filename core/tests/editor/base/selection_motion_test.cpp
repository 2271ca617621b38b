#include <gtest/gtest.h>

#include "editor/base/doc_fixture.hpp"

#include <map>
#include <string>
#include <vector>

#include "editor/base/motion.hpp"
#include "editor/base/selections.hpp"

namespace vessarin::editor {
namespace {

using testing::carets;
using testing::doc_with;

TEST(Selections, NormalisingSortsMergesAndKeepsTouchingRangesApart) {
  struct Case {
    SelectionSnapshot in, out;
  };
  const Case cases[] = {
      {{{5, 9}, {7, 12}, {12, 12}, {12, 15}, {0, 0}}, {{0, 0}, {5, 12}, {12, 15}}},
      {{}, {{0, 0}}},
      {{{3, 3}, {3, 8}}, {{3, 3}, {3, 8}}},          // a caret at a range's start stays
      {{{3, 8}, {8, 8}}, {{3, 8}}},                  // one at its end goes
      {{{9, 2}, {4, 12}}, {{12, 2}}},                // a backward range keeps its direction
      {{{2, 9}, {4, 6}, {5, 5}}, {{2, 9}}},          // ranges inside the kept one go
      {{{4, 4}, {4, 4}, {1, 1}}, {{1, 1}, {4, 4}}},  // duplicate carets collapse
  };
  for (const Case& c : cases) {
    SelectionSnapshot r = c.in;
    normalize_selection_ranges(r);
    EXPECT_EQ(r, c.out);
  }
}

TEST(Selections, SetSelectionRangesClampsAndClearsTheGoal) {
  ViewSelections v;
  v.goal_column = 7;
  v.set_selection_ranges({{40, 2}, {50, 60}}, 10);
  ASSERT_EQ(v.selections.size(), 1u);
  EXPECT_EQ(v.selections[0].anchor, 10u);
  EXPECT_EQ(v.selections[0].head, 2u);
  EXPECT_FALSE(v.goal_column);
  EXPECT_TRUE(v.reveal_caret);
  v.set_selection_ranges({}, 10);
  EXPECT_EQ(v.snapshot(), (SelectionSnapshot{{0, 0}}));
}

TEST(Motions, VerticalMovesKeepTheGoalColumn) {
  const EditorDocument d = doc_with(std::string(20, 'a') + "\nbbbb\n" + std::string(30, 'c'));
  ViewSelections v = carets({{10, 10}});
  v.move_vertical(d, 1, false);
  EXPECT_EQ(v.selections[0].head - d.line_start(1), 4u);
  v.move_vertical(d, 1, false);
  EXPECT_EQ(v.selections[0].head - d.line_start(2), 10u);
  v.move_vertical(d, 1, false);  // on the last line: keeps it, at the goal
  EXPECT_EQ(v.selections[0].head - d.line_start(2), 10u);
  v.move_vertical(d, -5, true);  // past line 0: line 0 at the goal, extending
  EXPECT_EQ(v.selections[0].head, 10u);
  EXPECT_EQ(v.selections[0].anchor, d.line_start(2) + 10);
}

TEST(Motions, SeveralCaretsFollowTheFirstCaretsGoalFromTheSecondStep) {
  const std::string line(40, 'x');
  const EditorDocument d = doc_with(line + "\n" + line + "\n" + line + "\n" + line);
  ViewSelections v = carets({{5, 5}, {41 + 10, 41 + 10}});
  v.move_vertical(d, 1, false);
  EXPECT_EQ(v.selections[0].head, 41u + 5);
  EXPECT_EQ(v.selections[1].head, 82u + 10);
  v.move_vertical(d, 1, false);
  EXPECT_EQ(v.selections[0].head, 82u + 5);
  EXPECT_EQ(v.selections[1].head, 123u + 5);
}

struct FixedRows : LineRows {
  std::map<std::size_t, std::vector<RowSpan>> rows;
  std::optional<std::vector<RowSpan>> rows_of_line(std::size_t line) const override {
    auto it = rows.find(line);
    if (it == rows.end()) return std::nullopt;
    return it->second;
  }
};

TEST(Motions, MarkdownMovesByWrappedRowsWhenTheViewLaidTheLineOut) {
  // Line 0 wraps into rows of 10, 10 and 5 columns; line 1 is short.
  const EditorDocument d = doc_with(std::string(25, 'w') + "\nshort");
  FixedRows rows;
  rows.rows[0] = rows_from_caret_heights([] {
    std::vector<float> y;
    for (int i = 0; i < 25; ++i) y.push_back(i < 10 ? 0.F : i < 20 ? 16.F : 32.F);
    return y;
  }(), 25);
  ASSERT_EQ(rows.rows[0], (std::vector<RowSpan>{{0, 10}, {10, 20}, {20, 25}}));

  ViewSelections v = carets({{7, 7}});
  v.language = "markdown";
  v.move_vertical(d, 1, false, &rows);
  EXPECT_EQ(v.selections[0].head, 17u);
  v.move_vertical(d, 1, false, &rows);
  EXPECT_EQ(v.selections[0].head, 25u);  // the last row is 5 long
  v.move_vertical(d, 1, false, &rows);   // past the last row: line mode
  EXPECT_EQ(v.selections[0].head, d.line_start(1) + 5);

  ViewSelections plain = carets({{7, 7}});
  plain.language = "rust";
  plain.move_vertical(d, 1, false, &rows);  // not markdown: lines
  EXPECT_EQ(plain.selections[0].head, d.line_start(1) + 5);
}

TEST(Motions, SmartHomeTogglesBetweenFirstNonBlankAndLineStart) {
  const EditorDocument d = doc_with("x\n    foo\n   ");
  const std::size_t s = d.line_start(1);
  ViewSelections v = carets({{s + 6, s + 6}});
  std::vector<std::size_t> seen;
  for (int i = 0; i < 3; ++i) {
    v.move_line_edge(d, false, false);
    seen.push_back(v.selections[0].head - s);
  }
  EXPECT_EQ(seen, (std::vector<std::size_t>{4, 0, 4}));
  v.move_line_edge(d, true, true);
  EXPECT_EQ(v.selections[0].head, s + 7);
  EXPECT_EQ(v.selections[0].anchor, s + 4);
  EXPECT_EQ(v.reveal_mode, RevealMode::Both);
  ViewSelections blanks = carets({{d.size(), d.size()}});
  blanks.move_line_edge(d, false, false);  // a line of blanks counts them all
  EXPECT_EQ(blanks.selections[0].head, d.size() - 3);
}

TEST(Motions, WordStepsOverIdentifiersAndPunctuation) {
  const EditorDocument d = doc_with("  foo_bar.baz");
  ViewSelections v = carets({{0, 0}});
  std::vector<std::size_t> right;
  for (int i = 0; i < 3; ++i) {
    v.move_horizontal(d, false, true, true);
    right.push_back(v.selections[0].head);
  }
  EXPECT_EQ(right, (std::vector<std::size_t>{9, 13, 13}));
  std::vector<std::size_t> left;
  for (int i = 0; i < 3; ++i) {
    v.move_horizontal(d, false, true, false);
    left.push_back(v.selections[0].head);
  }
  EXPECT_EQ(left, (std::vector<std::size_t>{10, 2, 0}));
}

TEST(Motions, WordStepsLookAtMostFiveHundredTwelveCharacters) {
  const EditorDocument d = doc_with(std::string(600, ' ') + "word" + std::string(600, ' '));
  EXPECT_EQ(next_word_end(d.text(), 0), 512u);
  EXPECT_EQ(prev_word_start(d.text(), d.size()), d.size() - 512);
  EXPECT_EQ(next_word_end(d.text(), 590), 604u);
  EXPECT_EQ(next_word_end(d.text(), d.size() + 3), d.size());
  EXPECT_EQ(prev_word_start(d.text(), 0), 0u);
}

TEST(Motions, WordClassIsUnicodeLettersDigitsAndUnderscore) {
  struct Case {
    char32_t c;
    bool word;
  };
  for (const Case& c : {Case{U'a', true}, Case{U'Z', true}, Case{U'7', true}, Case{U'_', true},
                        Case{U'\u00e9', true}, Case{U'\u4e2d', true}, Case{U'\u0663', true},  // Arabic-Indic 3
                        Case{U'\u2167', true},                                                // Roman numeral 8
                        Case{U'.', false}, Case{U' ', false}, Case{U'-', false}, Case{U'\u00a0', false},
                        Case{U'\U0001F600', false}}) {
    EXPECT_EQ(is_word_char(c.c), c.word) << static_cast<std::uint32_t>(c.c);
  }
}

TEST(Motions, GraphemeStepsKeepClustersWhole) {
  struct Case {
    const char* name;
    std::u32string text;
    std::size_t from, right, left_from_end;
  };
  const Case cases[] = {
      {"e and combining acute", U"e\u0301x", 0, 2, 1},
      {"CR LF", U"\r\nx", 0, 2, 1},
      {"joined emoji", U"\U0001F468\u200D\U0001F469\u200D\U0001F467!", 0, 5, 1},
      {"flag pair", U"\U0001F1EB\U0001F1F7a", 0, 2, 1},
      {"combining mark at offset 0", U"\u0301a", 0, 1, 1},
  };
  for (const Case& c : cases) {
    Rope r = Rope::from_chars(c.text);
    EXPECT_EQ(next_grapheme_boundary(r, c.from), c.right) << c.name;
    EXPECT_EQ(prev_grapheme_boundary(r, c.right), 0u) << c.name;
    EXPECT_EQ(r.size() - prev_grapheme_boundary(r, r.size()), c.left_from_end) << c.name;
  }
  const Rope r = Rope::from_chars(U"ab");
  EXPECT_EQ(next_grapheme_boundary(r, 9), 2u);
  EXPECT_EQ(prev_grapheme_boundary(r, 0), 0u);
}

TEST(Motions, HorizontalWithoutExtendCollapsesASelection) {
  const EditorDocument d = doc_with("0123456789");
  ViewSelections v = carets({{8, 3}});
  v.move_horizontal(d, false, false, true);
  EXPECT_EQ(v.snapshot(), (SelectionSnapshot{{8, 8}}));
  v = carets({{8, 3}});
  v.move_horizontal(d, false, false, false);
  EXPECT_EQ(v.snapshot(), (SelectionSnapshot{{3, 3}}));
  v = carets({{8, 3}});
  v.move_horizontal(d, true, false, false);
  EXPECT_EQ(v.snapshot(), (SelectionSnapshot{{8, 2}}));
}

TEST(Selections, SelectedLinesLeaveOutALineOnlyEnteredAtItsStart) {
  const EditorDocument d = doc_with("l0\nl1\nline2\nline3\nline4\nline5\nl6");
  const std::size_t from = d.line_col_to_char(2, 3);
  const std::size_t to = d.line_col_to_char(5, 0);
  EXPECT_EQ(selected_lines({{std::nullopt, from, to}}, d), (std::vector<std::size_t>{2, 3, 4}));
  EXPECT_EQ(selected_lines({{std::nullopt, to, to}}, d), (std::vector<std::size_t>{5}));
  EXPECT_EQ(selected_lines({{std::nullopt, to, to}, {std::nullopt, 1, 4}, {std::nullopt, 0, 0}}, d),
            (std::vector<std::size_t>{0, 1, 5}));
}

struct RecordingClipboard : Clipboard {
  std::vector<std::string> copies;
  void copy_text(std::string text) override { copies.push_back(std::move(text)); }
};

TEST(Selections, CopyJoinsSelectedTextsAndLeavesTheClipboardAloneForCarets) {
  const EditorDocument d = doc_with("ab--cd");
  RecordingClipboard clip;
  carets({{1, 1}, {3, 3}, {5, 5}}).copy_selections(d, clip);
  EXPECT_TRUE(clip.copies.empty());
  carets({{0, 2}, {3, 3}, {6, 4}}).copy_selections(d, clip);
  EXPECT_EQ(clip.copies, (std::vector<std::string>{"ab\ncd"}));
}

}  // namespace
}  // namespace vessarin::editor
