/*
 * Pins down how the document groups edits into undo steps, which selections undo and redo hand
 * back, and how versions, revisions and the first changed line move. Edits go in bare or between
 * begin_edit and end_edit, and the tests then read the undo and redo stacks directly. The version
 * counts text changes, while the history revision goes back on undo and forward on redo.
 */
#include "editor/base/document.hpp"

#include <gtest/gtest.h>

#include "editor/base/doc_fixture.hpp"

#include <limits>
#include <string>
#include <vector>

namespace vessarin::editor {
namespace {

using testing::doc_with;

// Types each character as its own edit, the way the view types into one
// caret.
void type_at(EditorDocument& d, std::size_t pos, std::u32string_view chars) {
  // Each character gets its own begin_edit and end_edit pair, so any merging is done by the
  // history and not by the caller.
  for (char32_t c : chars) {
    d.begin_edit({{pos, pos}});
    d.insert(pos, std::u32string(1, c));
    ++pos;
    d.end_edit({{pos, pos}});
  }
}

TEST(DocumentHistory, TypedCharactersUndoInTheStepsAPersonExpects) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::size_t, std::u32string>> typed;  // (position, characters)
    std::size_t undo_steps;
  };
  // A line feed joins no run, so a, line feed and b make 3 steps. In the last case ab typed at 3
  // ends at 5, just where cd starts, so both runs share 1 step.
  const Case cases[] = {
      {"a b c one by one merge", {{0, U"abc"}}, 1},
      {"a line feed b", {{0, U"a\nb"}}, 3},
      {"a at 5 then b at 9", {{5, U"a"}, {9, U"b"}}, 2},
      {"adjacent runs merge", {{3, U"ab"}, {5, U"cd"}}, 1},
  };
  for (const Case& c : cases) {
    EditorDocument d = doc_with("0123456789abcdef");
    const std::string before = d.to_utf8();
    for (const auto& [pos, chars] : c.typed) type_at(d, pos, chars);
    EXPECT_EQ(d.undo_stack().size(), c.undo_steps) << c.name;
    // Exactly this many undos must give back the loaded text, and one more must find nothing.
    for (std::size_t i = 0; i < c.undo_steps; ++i) ASSERT_TRUE(d.undo()) << c.name;
    EXPECT_EQ(d.to_utf8(), before) << c.name;
    EXPECT_FALSE(d.undo()) << c.name;
  }
}

TEST(DocumentHistory, PrimitivesOutsideAnEditTypeThroughTheFastPath) {
  EditorDocument d;
  d.insert(0, U"a");
  // The first insert makes the step. The next two only lengthen it, so the revision stays while
  // the version counts all three.
  const std::uint64_t revision = d.history_revision();
  d.insert(1, U"b");
  d.insert(2, U"c");
  EXPECT_EQ(d.history_revision(), revision);  // extended in place
  EXPECT_EQ(d.version(), 3u);
  ASSERT_EQ(d.undo_stack().size(), 1u);
  EXPECT_EQ(d.undo_stack()[0].changes[0].inserted, U"abc");
  EXPECT_EQ(d.undo_stack()[0].selections_after, (SelectionSnapshot{{3, 3}}));
  EXPECT_EQ(*d.undo(), (SelectionSnapshot{{0, 0}}));
  EXPECT_EQ(d.to_utf8(), "");
}

TEST(DocumentHistory, TypingAfterAnUndoStartsANewStepAndDropsRedo) {
  EditorDocument d;
  type_at(d, 0, U"ab");
  d.insert(2, U"\n");
  type_at(d, 3, U"c");
  ASSERT_TRUE(d.undo());  // c
  EXPECT_EQ(d.redo_stack().size(), 1u);
  type_at(d, 3, U"d");
  EXPECT_EQ(d.redo_stack().size(), 0u);
  EXPECT_EQ(d.undo_stack().size(), 3u);  // ab, line feed, d
  EXPECT_EQ(d.to_utf8(), "ab\nd");
}

TEST(DocumentHistory, NestedEditsAreOneStepRestoringTheOuterSelections) {
  EditorDocument d = doc_with("0123456789");
  // Only the outermost pair's selections are kept: these come back on undo and {2, 2} on redo. The
  // inner {9, 9} and {0, 0} are ignored.
  const SelectionSnapshot outer{{1, 4}, {7, 7}};
  d.begin_edit(outer);
  d.begin_edit({{9, 9}});
  EXPECT_EQ(d.edit_depth(), 2u);
  // Each position refers to the text left by the change before it: x0123456789, then x01456789,
  // then x01456yz89. Undo therefore has to revert the three changes last to first.
  d.insert(0, U"x");
  d.remove(3, 5);
  d.replace_range(6, 7, U"yz");
  EXPECT_FALSE(d.undo());  // an edit is open
  d.end_edit({{0, 0}});
  EXPECT_TRUE(d.edit_open());
  d.end_edit({{2, 2}});
  EXPECT_FALSE(d.edit_open());
  ASSERT_EQ(d.undo_stack().size(), 1u);
  EXPECT_EQ(d.undo_stack()[0].changes.size(), 3u);
  const std::string edited = d.to_utf8();
  EXPECT_EQ(*d.undo(), outer);
  EXPECT_EQ(d.to_utf8(), "0123456789");
  EXPECT_EQ(*d.redo(), (SelectionSnapshot{{2, 2}}));
  EXPECT_EQ(d.to_utf8(), edited);
}

TEST(DocumentHistory, ReplaceUndoRedoAndRevisions) {
  EditorDocument d = doc_with("abc");
  const std::uint64_t loaded = d.history_revision();
  d.replace_range(0, 3, U"xy");
  EXPECT_EQ(d.history_revision(), loaded + 1);
  d.undo();
  EXPECT_EQ(d.to_utf8(), "abc");
  EXPECT_EQ(d.history_revision(), loaded);
  d.redo();
  EXPECT_EQ(d.to_utf8(), "xy");
  EXPECT_EQ(d.history_revision(), loaded + 1);
}

TEST(DocumentHistory, BadPositionsAreClampedAndEmptyEditsRecordNothing) {
  struct Case {
    const char* name;
    void (*edit)(EditorDocument&);
    const char* text;
    std::size_t steps;
  };
  // The text has 20 characters, so remove(18, 99) becomes 18 to 20 and the insert at 1000 lands at
  // 20. A reversed range removes nothing, but replace_range(5, 2) still inserts at 5. Each
  // recorded step here is one change, so the version moves by the same number.
  const Case cases[] = {
      {"reversed remove", [](EditorDocument& d) { d.remove(10, 4); }, "0123456789abcdefghij", 0},
      {"insert past the end appends", [](EditorDocument& d) { d.insert(1000, U"!"); }, "0123456789abcdefghij!", 1},
      {"empty insert", [](EditorDocument& d) { d.insert(3, U""); }, "0123456789abcdefghij", 0},
      {"remove past the end clamps", [](EditorDocument& d) { d.remove(18, 99); }, "0123456789abcdefgh", 1},
      {"empty replace", [](EditorDocument& d) { d.replace_range(30, 40, U""); }, "0123456789abcdefghij", 0},
      {"reversed replace inserts only", [](EditorDocument& d) { d.replace_range(5, 2, U"-"); },
       "01234-56789abcdefghij", 1},
      {"end without begin", [](EditorDocument& d) { d.end_edit({{1, 1}}); }, "0123456789abcdefghij", 0},
      {"empty group", [](EditorDocument& d) {
         d.begin_edit({});
         d.end_edit({});
       },
       "0123456789abcdefghij", 0},
  };
  for (const Case& c : cases) {
    EditorDocument d = doc_with("0123456789abcdefghij");
    const std::uint64_t version = d.version();
    c.edit(d);
    EXPECT_EQ(d.to_utf8(), c.text) << c.name;
    EXPECT_EQ(d.undo_stack().size(), c.steps) << c.name;
    EXPECT_EQ(d.version(), version + c.steps) << c.name;
  }
}

TEST(DocumentHistory, FirstChangedLineFollowsTheLowestEdit) {
  EditorDocument d = doc_with("a\nb\nc\nd");
  EXPECT_EQ(d.take_first_changed_line(), 0u);  // set_text
  EXPECT_EQ(d.take_first_changed_line(), std::nullopt);
  d.insert(6, U"x");
  d.insert(2, U"y");
  EXPECT_EQ(d.first_changed_line(), 1u);
  d.take_first_changed_line();
  d.undo();  // y, on line 1
  EXPECT_EQ(d.take_first_changed_line(), 1u);
}

TEST(DocumentHistory, SetTextEmptiesTheHistory) {
  EditorDocument d;
  type_at(d, 0, U"abc");
  d.begin_edit({});
  d.set_text("fresh\ntext");
  EXPECT_FALSE(d.edit_open());
  EXPECT_FALSE(d.undo());
  EXPECT_FALSE(d.redo());
  EXPECT_EQ(d.first_changed_line(), 0u);
}

TEST(DocumentHistory, LineColumnToCharacterClamps) {
  const EditorDocument d = doc_with("abc\r\nde\n\nlast");
  struct Case {
    std::size_t line, col, want;
  };
  for (const Case& c : {Case{0, 2, 2}, Case{0, 9, 3}, Case{1, 1, 6}, Case{1, 5, 7}, Case{2, 3, 8}, Case{3, 2, 11},
                        Case{99, 99, 13}}) {
    EXPECT_EQ(d.line_col_to_char(c.line, c.col), c.want) << c.line << ":" << c.col;
  }
}

TEST(DocumentHistory, CountersSaturateAtTheirLargestValue) {
  EXPECT_EQ(saturating_increment(std::numeric_limits<std::uint64_t>::max()),
            std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(saturating_increment(std::numeric_limits<std::uint32_t>::max()),
            std::numeric_limits<std::uint32_t>::max());
  EXPECT_EQ(saturating_increment(std::uint64_t{41}), 42u);
}

TEST(DocumentHistory, CombiningMarkAtOffsetZeroIsKept) {
  EditorDocument d;
  d.insert(0, U"\u0301");
  d.insert(1, U"e");
  EXPECT_EQ(d.size(), 2u);
  // The literal is in two parts because e is a hex digit and would otherwise be read as part of
  // the \x81 escape.
  EXPECT_EQ(d.to_utf8(), "\xCC\x81" "e");
}

}  // namespace
}  // namespace vessarin::editor
