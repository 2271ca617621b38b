/*
 * Drives the typing rules through small documents: text and selections go in, type_char or
 * insert_text edits them, and the resulting text and selection snapshot are compared with literal
 * values. Undo is then used to show how many steps an edit left behind. The later tests call the
 * helpers for strings and comments, comment prefixes and closing pairs directly, without a view.
 */
#include "editor/base/typing.hpp"

#include <gtest/gtest.h>

#include <string>

#include "editor/base/doc_fixture.hpp"
#include "editor/base/selections.hpp"

namespace vessarin::editor {
namespace {

using testing::carets;
using testing::doc_with;

// One row of the typing table. Selections are pairs of character offsets: before refers to text,
// selections to after, so a row with two carets must count what the first caret inserted.
struct TypeCase {
  const char* name;
  const char* text;
  std::string language;
  SelectionSnapshot before;
  std::u32string typed;
  const char* after;
  SelectionSnapshot selections;
};

TEST(Typing, AutoPairsWrapsAndStepsOver) {
  // Stepping over a closer needs a single caret. With two, offsets 3 and 8 both insert, and the
  // second ends at 8 + 2 = 10. The wrap row with mixed selections lists them out of order, yet the
  // snapshot comes back ascending: the caret at 3 would stay single before "c", but the wrapped
  // "ab" makes it pair too.
  const TypeCase cases[] = {
      {"step over a closer with one caret", "f(x)", "rs", {{3, 3}}, U")", "f(x)", {{4, 4}}},
      {"two carets insert instead", "f(x)\ng(y)", "rs", {{3, 3}, {8, 8}}, U")", "f(x))\ng(y))", {{4, 4}, {10, 10}}},
      {"opener before a word character stays single", "x", "rs", {{0, 0}}, U"(", "(x", {{1, 1}}},
      {"opener at the line end pairs", "call", "rs", {{4, 4}}, U"(", "call()", {{5, 5}}},
      {"quote after a letter stays single", "ab", "js", {{2, 2}}, U"\"", "ab\"", {{3, 3}}},
      {"quote after a blank pairs", "ab ", "js", {{3, 3}}, U"\"", "ab \"\"", {{4, 4}}},
      {"apostrophe in rust stays single", "fn f<", "rust", {{5, 5}}, U"'", "fn f<'", {{6, 6}}},
      {"apostrophe in javascript pairs", "x = ", "js", {{4, 4}}, U"'", "x = ''", {{5, 5}}},
      {"brace inside a string stays single", "s = \"a ", "js", {{7, 7}}, U"{", "s = \"a {", {{8, 8}}},
      {"brace after a line comment stays single", "x // ", "js", {{5, 5}}, U"{", "x // {", {{6, 6}}},
      {"brace on the line after a comment pairs", "// c\n", "js", {{5, 5}}, U"{", "// c\n{}", {{6, 6}}},
      {"wrap a selected word", "abc", "js", {{0, 3}}, U"[", "[abc]", {{5, 5}}},
      {"wrap two selected words", "ab cd", "js", {{0, 2}, {3, 5}}, U"(", "(ab) (cd)", {{4, 4}, {9, 9}}},
      {"wrap wins over a word after the caret", "ab cd", "js", {{3, 3}, {0, 2}}, U"\"", "\"ab\" \"\"cd",
       {{4, 4}, {6, 6}}},
      {"plain character replaces selections", "ab cd", "js", {{0, 2}, {3, 5}}, U"x", "x x", {{1, 1}, {3, 3}}},
      {"step over a quote", "\"\"", "js", {{1, 1}}, U"\"", "\"\"", {{2, 2}}},
  };
  for (const TypeCase& c : cases) {
    EditorDocument d = doc_with(c.text);
    ViewSelections v;
    // Must be set before type_char, because the apostrophe rows expect a single character for rust
    // and a pair for js.
    v.language = c.language;
    v.set_selection_ranges(c.before, d.size());
    v.type_char(d, c.typed);
    EXPECT_EQ(d.to_utf8(), c.after) << c.name;
    EXPECT_EQ(v.snapshot(), c.selections) << c.name;
  }
}

TEST(Typing, AutoPairsOffInsertsOnlyTheCharacter) {
  EditorDocument d = doc_with("f(x)");
  ViewSelections v = carets({{3, 3}});
  // Same text and caret as the first table row, but the closer is now inserted instead of stepped
  // over.
  v.auto_pairs = false;
  v.type_char(d, U")");
  EXPECT_EQ(d.to_utf8(), "f(x))");
}

TEST(Typing, PairAndWrapAreOneUndoStep) {
  EditorDocument d = doc_with("ab cd");
  ViewSelections v = carets({{0, 2}, {3, 5}});
  v.type_char(d, U"{");
  // Wrapping both words adds four braces, yet one step must hold them. The assertion stops the
  // test before undo's result is dereferenced if that fails.
  ASSERT_EQ(d.undo_stack().size(), 1u);
  EXPECT_EQ(*d.undo(), (SelectionSnapshot{{0, 2}, {3, 5}}));
  EXPECT_EQ(d.to_utf8(), "ab cd");
}

TEST(Typing, PasteOverThreeSelectionsIsOneStep) {
  EditorDocument d = doc_with("one two three");
  ViewSelections v = carets({{0, 3}, {4, 7}, {8, 13}});
  v.insert_text(d, U"X\nY");
  EXPECT_EQ(d.to_utf8(), "X\nY X\nY X\nY");
  // The pasted text is three characters long, so the carets land at 3, 3 + 1 + 3 = 7 and 7 + 1 + 3
  // = 11.
  EXPECT_EQ(v.snapshot(), (SelectionSnapshot{{3, 3}, {7, 7}, {11, 11}}));
  ASSERT_EQ(d.undo_stack().size(), 1u);
  const auto restored = d.undo();
  EXPECT_EQ(d.to_utf8(), "one two three");
  // undo changes the document and returns the earlier selections, but it has no access to the
  // view, so the caller puts them back.
  v.set_selection_ranges(*restored, d.size());
  EXPECT_EQ(v.snapshot(), (SelectionSnapshot{{0, 3}, {4, 7}, {8, 13}}));
}

TEST(Typing, EmptyTextDeletesEverySelection) {
  EditorDocument d = doc_with("abcdef");
  ViewSelections v = carets({{1, 2}, {4, 5}, {5, 5}});
  v.insert_text(d, U"");
  EXPECT_EQ(d.to_utf8(), "acdf");
  // Removing "b" and "e" moves the second range from 4 to 3 and the bare caret from 5 to 3. The
  // two now coincide and become one caret.
  EXPECT_EQ(v.snapshot(), (SelectionSnapshot{{1, 1}, {3, 3}}));
}

TEST(Typing, TypedCharactersMergeIntoOneStep) {
  EditorDocument d = doc_with("");
  ViewSelections v;
  for (char32_t c : std::u32string(U"hello")) v.type_char(d, std::u32string(1, c));
  EXPECT_EQ(d.to_utf8(), "hello");
  EXPECT_EQ(d.undo_stack().size(), 1u);
}

TEST(CommentOrString, ScannerStates) {
  struct Case {
    const char* text;
    bool inside;  // at the end of the text
  };
  const Case cases[] = {
      {"x = 1", false},
      {"s = \"abc", true},
      {"s = \"a\\\"b", true},  // escaped quote
      {"s = \"a\" + b", false},
      {"c = 'x", true},
      {"// note", true},
      {"// note\nx", false},
      {"/* block", true},
      {"/* block **/ y", false},
      {"a / b", false},
      {"a /", false},
      {"t = `text", true},
      {"t = `a ${", false},          // back in code after "${"
      {"t = `a ${ {x} ", false},     // nested braces stay code
      {"t = `a ${ {x} }", true},     // the matching brace: template text again
      {"t = `a ${b}` + c", false},
      {"t = `a $ {b", true},         // "$ {" opens nothing
      {"t = `a \\${b", true},        // escaped dollar
      {"}}} x", false},              // unbalanced braces
      {"# not a comment", false},
  };
  for (const Case& c : cases) {
    const Rope r = Rope::from_utf8(c.text);
    EXPECT_EQ(in_comment_or_string(r, r.size()), c.inside) << c.text;
  }
  // The offset lies between characters: 2 is just before the opening quote, 3 just after it, and 5
  // just after the closing one. An offset past the end answers like the end of the text.
  const Rope r = Rope::from_utf8("x \"s\" y");
  EXPECT_FALSE(in_comment_or_string(r, 2));
  EXPECT_TRUE(in_comment_or_string(r, 3));
  EXPECT_FALSE(in_comment_or_string(r, 5));
  EXPECT_FALSE(in_comment_or_string(r, 999));
}

// The length covers the token and at most one blank after it, not the indent: two blanks, "//" and
// a blank give 3, not 5. There is no value when something other than white space comes first or
// the token is incomplete.
TEST(CommentPrefix, TokenAndOneSpace) {
  struct Case {
    std::u32string line;
    std::optional<std::size_t> len;
  };
  for (const Case& c : {Case{U"  // text", 3}, Case{U"  //text", 2}, Case{U"\t//", 2}, Case{U"x // y", std::nullopt},
                        Case{U"", std::nullopt}, Case{U"  /", std::nullopt}}) {
    EXPECT_EQ(comment_prefix_len(c.line, U"//"), c.len);
  }
  EXPECT_EQ(comment_prefix_len(U"# x", U"#"), 2u);
}

// Quotes close themselves, so a typed quote can be an opener or a closer. Closers and "<" have no
// partner.
TEST(ClosingPair, Table) {
  EXPECT_EQ(closing_pair(U'('), U')');
  EXPECT_EQ(closing_pair(U'['), U']');
  EXPECT_EQ(closing_pair(U'{'), U'}');
  EXPECT_EQ(closing_pair(U'"'), U'"');
  EXPECT_EQ(closing_pair(U'\''), U'\'');
  EXPECT_EQ(closing_pair(U'`'), U'`');
  EXPECT_EQ(closing_pair(U'<'), std::nullopt);
  EXPECT_EQ(closing_pair(U')'), std::nullopt);
}

}  // namespace
}  // namespace vessarin::editor
