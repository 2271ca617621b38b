/*
 * Covers the path from raw diff text to what a reader sees: hunk headers are parsed into ranges,
 * ranges and section text become a short label, and diff lines become rows numbered on the old and
 * new side. The row parser takes its counters from the hunk headers, so a header's numbers decide
 * those of the rows below it. Malformed input has to give a defined result at each stage, such as
 * no header, the raw text as label, or unchanged counters.
 */
#include "git/base/diff.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vessarin::git {
namespace {

using Kind = DiffRow::Kind;

TEST(ParseHunkHeader, ReadsRangesAndSection) {
  struct Case {
    std::string line;
    std::optional<HunkHeader> header;
  };
  // The expected values run section, old start, old count, new start, new count. A missing count
  // means 1, and spaces around the numbers do not matter. Without a closing @@ the ranges still
  // count, but trailing words are not taken as a section.
  for (const Case& c : {
           Case{"@@ -3,4 +3,6 @@ fn parse_line(input: &str) {", HunkHeader{"fn parse_line(input: &str) {", 3, 4, 3, 6}},
           Case{"@@ -0,0 +1 @@", HunkHeader{"", 0, 0, 1, 1}},
           Case{"@@ -5,2 +4,0 @@", HunkHeader{"", 5, 2, 4, 0}},
           Case{"@@ -1 +1 @@", HunkHeader{"", 1, 1, 1, 1}},
           Case{"  @@  -1 , 2  +  3,4  @@   section  ", HunkHeader{"section", 1, 2, 3, 4}},
           Case{"@@ -1,2 +3,4", HunkHeader{"", 1, 2, 3, 4}},
           Case{"@@ -1,2 +3,4 trailing words", HunkHeader{"", 1, 2, 3, 4}},
           Case{"@@ -1,2 ++3 @@", HunkHeader{"", 1, 2, 3, 1}},
           Case{"@@ -+1,2 +3 @@", std::nullopt},
           Case{"@@ word", std::nullopt},
           Case{"@@ -1,2 3,4 @@", std::nullopt},
           Case{"@@ - +1 @@", std::nullopt},
           Case{"@@ -1,x +1 @@", std::nullopt},
           Case{"@@ -1 + @@", std::nullopt},
           Case{"@@ -4294967296 +1 @@", std::nullopt},
           Case{"@@@ -1,1 -1,1 +1,5 @@@", std::nullopt},
           Case{"-1 +1", std::nullopt},
       }) {
    EXPECT_EQ(parse_hunk_header(c.line), c.header) << c.line;
  }
}

TEST(ParseLineRange, StartAndCount) {
  EXPECT_EQ(parse_line_range("7"), std::make_pair(7u, 1u));
  EXPECT_EQ(parse_line_range(" 7 , 0 "), std::make_pair(7u, 0u));
  // Each number may carry its own plus sign, which is why "++3" passes as a new range above.
  EXPECT_EQ(parse_line_range("+7,+2"), std::make_pair(7u, 2u));
  // 4294967296 is one more than 32 bits can hold; it is refused rather than wrapped to 0.
  for (const char* bad : {"", "+", "-", "-1", "1,", ",1", "1,2,3", "1 2", "0x10", "4294967296"}) {
    EXPECT_FALSE(parse_line_range(bad)) << bad;
  }
}

TEST(DescribeHunk, Labels) {
  struct Case {
    std::string header;
    std::string label;
  };
  const std::string long_name(100 - 3, 'x');  // "in " + 97 characters: a 100-character context
  // The context is cut down to a name: after a keyword the last name wins, so "impl Parser for
  // Lexer" gives Lexer, and parameters are dropped. Text with no name left adds no context.
  for (const Case& c : {
           // The range comes from the new side: start 3 with 6 lines ends at 3 + 6 - 1 = 8. The +2
           // is the net change, 6 - 4, and is left out when both counts are equal. A pure removal
           // has no new lines, so it shows the old range.
           Case{"@@ -3,4 +3,6 @@ fn parse_line(input: &str) {", "Lines 3\u20138 \u00b7 +2 \u00b7 in fn parse_line"},
           Case{"@@ -0,0 +1 @@", "Added line 1"},
           Case{"@@ -0,0 +1,3 @@", "Added lines 1\u20133"},
           Case{"@@ -5,2 +4,0 @@", "Removed lines 5\u20136"},
           Case{"@@ -1 +1 @@", "Line 1"},
           Case{"@@ -10,5 +10,3 @@", "Lines 10\u201312 \u00b7 -2"},
           Case{"@@ -0,0 +0,0 @@ fn x()", "Empty change \u00b7 in fn x"},
           Case{"@@ -1,2 +1,2 @@ impl Parser for Lexer", "Lines 1\u20132 \u00b7 in impl Lexer"},
           Case{"@@ -1,2 +1,2 @@ pub mod net::http::client {", "Lines 1\u20132 \u00b7 in mod client"},
           Case{"@@ -1,2 +1,2 @@ class Widget : public Base {", "Lines 1\u20132 \u00b7 in class Base"},
           Case{"@@ -1,2 +1,2 @@ def größe(self):", "Lines 1\u20132 \u00b7 in def größe"},
           Case{"@@ -1,2 +1,2 @@ static int main(void)", "Lines 1\u20132 \u00b7 in main"},
           Case{"@@ -1,2 +1,2 @@ struct  {", "Lines 1\u20132 \u00b7 in struct"},
           Case{"@@ -1,2 +1,2 @@ ***", "Lines 1\u20132 \u00b7 in ***"},
           Case{"@@ -1,2 +1,2 @@ (*)", "Lines 1\u20132"},
           Case{"@@ -1,2 +1,2 @@ {", "Lines 1\u20132"},
           Case{"@@ -1,2 +1,2 @@ " + long_name, "Lines 1\u20132 \u00b7 in " + std::string(28, 'x') + "\u2026" +
                                                      std::string(32, 'x')},
           Case{"@@ word", "@@ word"},
           Case{"   ", "Changed section"},
       }) {
    EXPECT_EQ(describe_hunk(c.header), c.label) << c.header;
  }
}

TEST(DescribeHunk, HelperTexts) {
  // A count of 0 reads like a count of 1, so the end never falls before the start.
  EXPECT_EQ(line_range_text(4, 0), "line 4");
  EXPECT_EQ(line_range_text(4, 1), "line 4");
  EXPECT_EQ(line_range_text(4, 3), "lines 4\u20136");
  // The end stops at the largest 32-bit number instead of wrapping to a small one.
  EXPECT_EQ(line_range_text(4294967295u, 5), "lines 4294967295\u20134294967295");
  EXPECT_TRUE(is_code_keyword("FN"));
  EXPECT_TRUE(is_code_keyword("protected"));
  EXPECT_FALSE(is_code_keyword("parse"));
  const std::string hundred = std::string(31, 'a') + std::string(37, 'm') + std::string(32, 'z');
  // The limit includes the ellipsis: 31 + 1 + 32 = 64, with the odd character going to the tail.
  // The long label above is cut the same way, its "in " taking three of the first 31.
  EXPECT_EQ(truncate_middle(hundred, 64), std::string(31, 'a') + "\u2026" + std::string(32, 'z'));
  EXPECT_EQ(truncate_middle(std::string(56, 'q'), 56), std::string(56, 'q'));
  // The limit counts characters, not bytes: nine two-byte letters become 2 + 1 + 2.
  EXPECT_EQ(truncate_middle("äöüäöüäöü", 5), "äö\u2026öü");
}

TEST(ParseDiffRows, NumbersEveryLine) {
  const std::string diff =
      "diff --git a/f b/f\nindex 1..2 100644\n--- a/f\n+++ b/f\n"
      "@@ -1,3 +1,3 @@ head\n keep\n-old\n+new\n\tno marker\n\\ No newline at end of file\n";
  const std::vector<DiffRow> rows = parse_diff_rows(diff);
  const std::vector<DiffRow> want = {
      DiffRow::hunk("@@ -1,3 +1,3 @@ head"), DiffRow::context(1, 1, "keep"), DiffRow::removed(2, "old"),
      DiffRow::added(2, "new"), DiffRow::context(3, 3, "\tno marker")};
  EXPECT_EQ(rows, want);
}

TEST(ParseDiffRows, EdgeCases) {
  // A header that does not parse keeps the counters where they were.
  EXPECT_EQ(parse_diff_rows("@@ -4 +9 @@\n x\n@@ word\n+y\n"),
            (std::vector<DiffRow>{DiffRow::hunk("@@ -4 +9 @@"), DiffRow::context(4, 9, "x"), DiffRow::hunk("@@ word"),
                                  DiffRow::added(10, "y")}));
  // Only the piece after the final newline is dropped; a real empty context
  // line before it stays, and so does a carriage return.
  EXPECT_EQ(parse_diff_rows("@@ -1,2 +1,2 @@\n \n a\r\n"),
            (std::vector<DiffRow>{DiffRow::hunk("@@ -1,2 +1,2 @@"), DiffRow::context(1, 1, ""),
                                  DiffRow::context(2, 2, "a\r")}));
  // The last row is the real empty line, not one made from the nothing after the final newline.
  EXPECT_EQ(parse_diff_rows("@@ -1 +1 @@\n \n").back(), DiffRow::context(1, 1, ""));
  EXPECT_EQ(parse_diff_rows("@@ -1 +1 @@\n-last"),
            (std::vector<DiffRow>{DiffRow::hunk("@@ -1 +1 @@"), DiffRow::removed(1, "last")}));
  EXPECT_TRUE(parse_diff_rows("").empty());
  EXPECT_TRUE(parse_diff_rows("Binary files a/x and b/x differ\n").empty());
  EXPECT_EQ(parse_diff_rows("@").size(), 0u);
  // Text that is not valid UTF-8 is shown lossy.
  EXPECT_EQ(parse_diff_rows("@@ -1 +1 @@\n+\xff").back().text, "\xEF\xBF\xBD");
  // A hunk header near the top of the range wraps rather than stopping.
  const auto wrapped = parse_diff_rows("@@ -4294967295 +1 @@\n a\n b\n");
  // Row "a" takes 4294967295, the 32-bit maximum, so "b" gets 0.
  EXPECT_EQ(wrapped.back().old_line, 0u);
  EXPECT_EQ(wrapped.back().kind, Kind::Context);
}

TEST(LooksBinary, OnlyTheFirst8192BytesCount) {
  EXPECT_FALSE(looks_binary(""));
  EXPECT_TRUE(looks_binary(std::string(1, '\0')));
  EXPECT_TRUE(looks_binary(std::string(8191, 'x') + '\0'));
  EXPECT_FALSE(looks_binary(std::string(8192, 'x') + '\0'));
}

}  // namespace
}  // namespace vessarin::git
