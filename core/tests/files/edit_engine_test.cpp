// The replacement engine's three tiers, its refusals and its listings.
#include <gtest/gtest.h>

#include "files/edit_engine.hpp"

namespace vessarin::files {
namespace {

// Runs the replacement engine and its text helpers on literal strings and compares complete
// results, with no file on disk. The table passes each row to apply_text_edit and checks the new
// text, the number of replacements, whether the match was exact and the text that went in. The
// later tests pin the wording of refusals, the line splitting, the numbered excerpt after an edit
// and the diff summary. Messages are mostly compared as whole strings, so a change of punctuation
// or padding in the engine must be repeated here.
TEST(ApplyTextEdit, Table) {
  struct Case {
    const char* name;
    const char* text;
    const char* old_text;
    const char* new_text;
    bool replace_all;
    const char* result;  // nullptr: an error is expected
    std::size_t count;
    // True just where old_text occurs in the text byte for byte; a match that needed line endings
    // or trailing blanks evened out reports false.
    bool exact;
    // Can differ from new_text: in the CRLF row "1\n2" goes in as "1\r\n2", so the edited lines
    // keep the file's line ending.
    const char* inserted;
  } cases[] = {
      {"exact", "a\nb\nc\n", "b\n", "B\n", false, "a\nB\nc\n", 1, true, "B\n"},
      {"crlf file, lf old over two lines", "one\r\ntwo\r\nthree\r\n", "one\ntwo", "1\n2", false,
       "1\r\n2\r\nthree\r\n", 1, false, "1\r\n2"},
      {"trailing spaces differ", "x = 1;   \ny = 2;\n", "x = 1;\ny = 2;", "z = 3;", false, "z = 3;\n", 1, false,
       "z = 3;"},
      {"trailing spaces in old", "x = 1;\ny = 2;\n", "x = 1;  \ny = 2;\t\n", "q", false, "q\n", 1, false, "q"},
      {"replace all three", "ab ab ab", "ab", "c", true, "c c c", 3, true, "c"},
      {"empty new deletes", "keep drop keep", " drop", "", false, "keep keep", 1, true, ""},
      {"lone cr kept in exact tier", "a\rb", "a\rb", "c", false, "c", 1, true, "c"},
      {"three times without replace_all", "ab ab ab", "ab", "c", false, nullptr, 0, false, ""},
      {"indentation differs", "fn main() {\n    let x = 1;\n}\n", "fn main() {\n  let x = 1;\n}", "", false, nullptr,
       0, false, ""},
      {"empty old", "abc", "", "x", false, nullptr, 0, false, ""},
  };
  for (const auto& c : cases) {
    auto r = apply_text_edit(c.text, c.old_text, c.new_text, c.replace_all);
    // Refusal rows end here, so their count, exact and inserted values are fillers that nothing
    // compares.
    if (!c.result) {
      EXPECT_FALSE(r) << c.name;
      continue;
    }
    ASSERT_TRUE(r) << c.name << ": " << r.error().message;
    EXPECT_EQ(r->text, c.result) << c.name;
    EXPECT_EQ(r->count, c.count) << c.name;
    EXPECT_EQ(r->exact, c.exact) << c.name;
    EXPECT_EQ(r->inserted, c.inserted) << c.name;
  }
}

TEST(ApplyTextEdit, ErrorTexts) {
  EXPECT_EQ(apply_text_edit("abc", "", "x", false).error().message, "old_string cannot be empty");
  EXPECT_EQ(apply_text_edit("ab ab ab", "ab", "c", false).error().message,
            "old_string appears 3 times. Pass replace_all:true or extend old_string to make it unique.");

  const std::string file = "l1\nl2\nfn main() {\n    let x = 1;\n}\nl6\nl7\n";
  auto miss = apply_text_edit(file, "fn main() {\n  let x = 1;\n}", "", false);
  ASSERT_FALSE(miss);
  EXPECT_EQ(miss.error().message,
            "old_string not found. Tried to replace:\nfn main() {\n  let x = 1;\n}\n\nA line matching \"fn main() {\" "
            "IS in the file near line 3, but the surrounding text differs from your old_string. Current content "
            "\u2014 copy it EXACTLY into a corrected old_string (no re-Read needed):\n"
            "    1\u2502l1\n    2\u2502l2\n    3\u2502fn main() {\n    4\u2502    let x = 1;\n    5\u2502}\n"
            "    6\u2502l6\n    7\u2502l7");

  auto gone = apply_text_edit("abc\n", "nothing like it", "", false);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().message,
            "old_string not found. Tried to replace:\nnothing like it\n\nNo line matching \"nothing like it\" is in "
            "the file \u2014 it may already have changed. Read the file to find the current text before retrying.");

  // With a first line of one character, "x", the message stops after the quoted text and says
  // nothing about whether that line is in the file.
  auto short_anchor = apply_text_edit("abc\n", "x\ny", "", false);
  ASSERT_FALSE(short_anchor);
  EXPECT_EQ(short_anchor.error().message, "old_string not found. Tried to replace:\nx\ny");
}

// A line feed ends a line and opens no further one: "a\n" is one line and "\n\n" is two empty
// ones. The CR of a CRLF pair is not part of the line.
TEST(TextLines, UsualLineRule) {
  EXPECT_TRUE(text_lines("").empty());
  EXPECT_EQ(text_lines("a\n").size(), 1u);
  EXPECT_EQ(text_lines("a\r\nb").size(), 2u);
  EXPECT_EQ(text_lines("a\r\nb")[0], "a");
  EXPECT_EQ(text_lines("\n\n").size(), 2u);
}

TEST(PostEditContext, ThreeLinesAroundTheChange) {
  const std::string text = "1\n2\n3\n4\n5\n6\n7\n8\n9\n10";
  EXPECT_EQ(post_edit_context(text, 4, 1),
            "\nPost-edit context (new file, lines 2-8 of 10 \u2014 no need to re-read to verify):\n"
            "    2\t2\n    3\t3\n    4\t4\n    5\t5\n    6\t6\n    7\t7\n    8\t8");
  // Here the empty piece after the last line feed counts as a line, so "a\nb\n" has 3 lines,
  // unlike in text_lines.
  EXPECT_EQ(post_edit_context("a\nb\n", 0, 0),
            "\nPost-edit context (new file, lines 1-3 of 3 \u2014 no need to re-read to verify):\n"
            "    1\ta\n    2\tb\n    3\t");
}

TEST(DiffLines, CappedAtForty) {
  std::vector<std::string> owned;
  for (int i = 1; i <= 45; ++i) owned.push_back("line " + std::to_string(i));
  // The views point into the strings of owned, so they are taken after the last push_back; growing
  // the vector later could leave them dangling.
  std::vector<std::string_view> lines(owned.begin(), owned.end());
  std::string out;
  append_diff_lines(out, '-', lines);
  EXPECT_EQ(out.substr(0, 9), "- line 1\n");
  EXPECT_NE(out.find("- line 40\n- ... (5 more)\n"), std::string::npos);
  EXPECT_EQ(out.find("line 41"), std::string::npos);
}

TEST(MultiEditSummary, HeadersOnlyForSeveralEdits) {
  // The byte totals are passed in and printed as given, while +2 -1 is counted from the lines of
  // the edit.
  EXPECT_EQ(multi_edit_summary("a.txt", {{"x\n", "y\nz\n"}}, 10, 12),
            "MultiEdit: applied 1 edit(s) to a.txt (+2 -1, 10 -> 12 bytes)\n- x\n+ y\n+ z\n");
  EXPECT_EQ(multi_edit_summary("a.txt", {{"x", "y"}, {"p", ""}}, 3, 2),
            "MultiEdit: applied 2 edit(s) to a.txt (+1 -2, 3 -> 2 bytes)\n@@ edit 1\n- x\n+ y\n@@ edit 2\n- p\n");
}

}  // namespace
}  // namespace vessarin::files
