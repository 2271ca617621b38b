/*
 * Feeds made-up compiler logs to condense_compiler_output and compares the result, mostly as a
 * whole string. Logs with errors are reduced to their error blocks, while logs without any come
 * back unchanged or as a head and a tail, depending on length. The last test covers tail_lines by
 * itself. Newlines at the end matter throughout, so the helpers build text with an exact line
 * count.
 */
#include <gtest/gtest.h>

#include <string>

#include "shell/condense.hpp"

namespace vessarin::shell {
namespace {

// Both ends are included and each line gets its own newline, so the result always ends in one
// unless `from` is greater than `to`.
std::string numbered(const std::string& prefix, int from, int to) {
  std::string out;
  for (int i = from; i <= to; ++i) out += prefix + std::to_string(i) + "\n";
  return out;
}

// Removes one newline at most. The length tests need this because text ending in a newline has one
// more, empty, piece when it is split.
std::string without_final_newline(std::string s) {
  if (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

// The block has 20 lines, the header and 19 details. The header and details 1 to 11 make the
// twelve that stay, an ellipsis line stands for the rest, and the summary still follows. The
// progress line before the first error is dropped.
TEST(Condense, LongErrorBlockKeepsTwelveLinesThenSummary) {
  std::string input = "   Compiling x\nerror[E0425]: cannot find value `y`\n" + numbered("  detail ", 1, 19) +
                      "error: could not compile `x` due to previous error\n";
  std::string expected = "error[E0425]: cannot find value `y`\n" + numbered("  detail ", 1, 11) + "   \u2026\n" +
                         "error: could not compile `x` due to previous error\n";
  EXPECT_EQ(condense_compiler_output(input), expected);
}

// Eight of the ten blocks are copied and the count names the other two, 10 - 8 = 2.
TEST(Condense, TenErrorsGiveEightBlocksAndACount) {
  std::string input;
  for (int i = 1; i <= 10; ++i) input += "error: e" + std::to_string(i) + "\n  at line\n";
  const std::string out = condense_compiler_output(input);
  EXPECT_NE(out.find("error: e8\n  at line\n"), std::string::npos);
  EXPECT_EQ(out.find("error: e9"), std::string::npos);
  EXPECT_NE(out.find("\n(+2 more error(s) \u2014 fix the above root causes first, then re-check)\n"),
            std::string::npos);
}

// The summary line is kept and closes the block, so `trailing` is lost although no new error
// begins there.
TEST(Condense, SummaryIsNotAnErrorButEndsTheBlock) {
  const std::string input = "error: boom\nline\nerror: aborting due to 1 previous error\ntrailing\n";
  EXPECT_EQ(condense_compiler_output(input), "error: boom\nline\nerror: aborting due to 1 previous error\n");
}

TEST(Condense, WarningEndsBlockAndIsNeverCopiedAlone) {
  const std::string input = "warning: unused\n  note\nerror: bad\n  here\nwarning: later\n  more\n";
  EXPECT_EQ(condense_compiler_output(input), "error: bad\n  here\n");
}

// The location line opens the block and the later warning closes it, so the build tool's own lines
// and the `In function` line disappear. In the one-line input the block runs to the end of the
// text, and the empty piece after the final newline is kept too, which gives the second newline.
TEST(Condense, GccStyleDiagnosticsAreErrorBlocks) {
  const std::string input =
      "[1/3] Building CXX object a.o\nFAILED: a.o\n/src/a.cpp: In function 'int main()':\n"
      "/src/a.cpp:3:5: error: 'x' was not declared in this scope\n    3 |     x = 1;\n      |     ^\n"
      "/src/a.cpp:9:1: warning: no return\nninja: build stopped: subcommand failed.\n";
  EXPECT_EQ(condense_compiler_output(input),
            "/src/a.cpp:3:5: error: 'x' was not declared in this scope\n    3 |     x = 1;\n      |     ^\n");
  EXPECT_EQ(condense_compiler_output("a.c:1: fatal error: y.h: No such file\n"),
            "a.c:1: fatal error: y.h: No such file\n\n");
  // A colon-separated mention without a line number is no diagnostic.
  EXPECT_EQ(condense_compiler_output("note: see: error: x\n"), "note: see: error: x\n");
}

// 45 lines is the longest text that is returned whole; the next test starts at 46.
TEST(Condense, ShortOutputWithoutErrorsIsUnchanged) {
  std::string input = without_final_newline(numbered("l", 1, 45));
  EXPECT_EQ(condense_compiler_output(input), input);
}

TEST(Condense, LongOutputWithoutErrorsKeepsHeadAndTail) {
  std::string input = without_final_newline(numbered("l", 1, 46));
  std::string expected = without_final_newline(numbered("l", 1, 25)) + "\n  \u2026 (6 lines elided) \u2026\n" +
                         without_final_newline(numbered("l", 32, 46));
  EXPECT_EQ(condense_compiler_output(input), expected);
}

TEST(Condense, TruncationLinesSurvive) {
  const std::string marker = "[\u2026 truncated 10 byte(s); showing first 5 and last 5 \u2026]";
  std::string input = numbered("l", 1, 30) + marker + "\n" + numbered("m", 1, 30);
  const std::string out = condense_compiler_output(input);
  EXPECT_NE(out.find("\n" + marker + "\n  \u2026 ("), std::string::npos);

  // Inside a kept error block it is not repeated.
  const std::string with_error = "error: x\n" + marker + "\n";
  const std::string condensed = condense_compiler_output(with_error);
  EXPECT_EQ(condensed, "error: x\n" + marker + "\n" + "\n");
}

// The empty piece after a final newline counts as a line: the last two pieces of `a\nb\nc\n` are
// `c` and the empty one.
TEST(TailLines, KeepsTheLastLines) {
  EXPECT_EQ(tail_lines("a\nb", 12), "a\nb");
  EXPECT_EQ(tail_lines("a\nb\nc\n", 2), "c\n");
  EXPECT_EQ(tail_lines("", 3), "");
}

}  // namespace
}  // namespace vessarin::shell
