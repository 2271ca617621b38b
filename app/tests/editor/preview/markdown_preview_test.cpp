// The preview's cutting of a document into blocks, the height estimates, the
// span of blocks laid out around the visible window, and the pause of a
// large file.
#include "editor/preview/markdown_preview.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vessarin::editor {
namespace {

using Kind = PreviewBlock::Kind;

// The last line ends in a line feed too, so a text appended after it starts on a line of its own.
std::string lines_of(std::size_t n, std::string_view line) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    out += line;
    out += '\n';
  }
  return out;
}

std::vector<Kind> kinds(const std::vector<PreviewBlock>& parts) {
  std::vector<Kind> out;
  for (const PreviewBlock& p : parts) out.push_back(p.kind);
  return out;
}

struct SplitCase {
  const char* name;
  std::string text;
  std::vector<Kind> kinds;
};

TEST(PreviewSplit, CasesByTable) {
  // The blank line is the 23rd line here and the 24th in `para24`. Only from the 24th on does a
  // blank line end a part, and the ten lines after it hold no further blank, so `para23` stays
  // whole.
  const std::string para23 = lines_of(22, "words") + "\n" + lines_of(10, "more");
  const std::string para24 = lines_of(23, "words") + "\n" + lines_of(10, "more");
  const std::vector<SplitCase> cases = {
      {"empty", "", {}},
      {"blank only", "\n\n   \n\t\n", {}},
      {"one paragraph of 60 lines", lines_of(60, "a line of a paragraph"), {Kind::Text}},
      {"blank 24th line ends a part", para24, {Kind::Text, Kind::Text}},
      {"blank 23rd line does not", para23, {Kind::Text}},
      {"heading starts a part", "intro\n# Title\nbody\n", {Kind::Text, Kind::Text}},
      {"level 3 starts a part", "intro\n### Three\nbody\n", {Kind::Text, Kind::Text}},
      {"heading in a fence cuts nothing", "intro\n```\n# not a heading\n```\nafter\n", {Kind::Text}},
      {"tilde fence too", "intro\n~~~\n## inside\n~~~\n", {Kind::Text}},
      {"seven hashes are no heading", "intro\n####### seven\n", {Kind::Text}},
      {"mermaid in capitals", "a\n```MERMAID\ngraph TD\n```\nb\n", {Kind::Text, Kind::Mermaid, Kind::Text}},
      {"mermaid after a space", "``` mermaid\ngraph TD\n```\n", {Kind::Mermaid}},
      {"mermaid with a suffix is code", "```mermaid-js\ngraph TD\n```\n", {Kind::Text}},
      {"four backticks do not open", "````mermaid\ngraph\n````\n", {Kind::Text}},
      {"tildes do not open", "~~~mermaid\ngraph\n~~~\n", {Kind::Text}},
      {"unclosed diagram takes the rest", "a\n```mermaid\ngraph TD\n# B\nc\n", {Kind::Text, Kind::Mermaid}},
      {"CRLF lines", "# One\r\nbody\r\n# Two\r\nmore\r\n", {Kind::Text, Kind::Text}},
  };
  for (const SplitCase& c : cases) {
    // The kinds are compared in order, so a wrong cut shows as a wrong count or a wrong sequence.
    // A failing row does not stop the rows after it.
    EXPECT_EQ(kinds(split_preview_parts(c.text)), c.kinds) << c.name;
  }
}

TEST(PreviewSplit, TextsKeepTheirLinesAndEveryLineEndsInALineFeed) {
  // Mixes CRLF endings with a last line that has none: every carriage return goes, and "end" gains
  // a line feed.
  const auto parts = split_preview_parts("intro\r\n```mermaid\r\ngraph TD\r\nA-->B\r\n```\r\n## Next\nend");
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[0].text, "intro\n");
  EXPECT_EQ(parts[1].text, "graph TD\nA-->B\n") << "the fences belong to neither";
  EXPECT_EQ(parts[2].text, "## Next\nend\n");
  for (const PreviewBlock& p : parts) EXPECT_FALSE(p.measured_height);
  // A fence of four backticks is still a fence line: its heading stays inside.
  const auto fenced = split_preview_parts("a\n````\n# in\n````\nb\n");
  // Were the four backticks not taken as a fence, "# in" would start a second part.
  ASSERT_EQ(fenced.size(), 1u);
}

TEST(PreviewSplit, TenThousandHeadingsMakeTenThousandParts) {
  std::string text;
  for (int i = 0; i < 10000; ++i) text += "# Heading " + std::to_string(i) + "\n";
  // A part may be as small as its heading line, and the first heading leaves no empty part before
  // it, which would make 10001.
  EXPECT_EQ(split_preview_parts(text).size(), 10000u);
}

TEST(PreviewEstimate, HeightsByTable) {
  struct Case {
    const char* name;
    PreviewBlock part;
    float width;
    float height;
  };
  // The text alone would be estimated at 32, so 77 can come only from the measured height.
  PreviewBlock measured{Kind::Text, "x\n", 77.0f};
  // A text takes 18 a row plus 12: three rows make 66, while one row makes 30 and is raised to 32.
  // Two headings of level 1 and 2 add 16, giving 82; level 3 adds nothing. A diagram has a fixed
  // estimate whatever its source and width.
  const std::vector<Case> cases = {
      {"measured wins", measured, 600, 77},
      {"diagram", PreviewBlock{Kind::Mermaid, "graph\n", std::nullopt}, 600, 180},
      {"one short line is at least 32", PreviewBlock{Kind::Text, "x\n", std::nullopt}, 600, 32},
      {"three lines", PreviewBlock{Kind::Text, "a\nb\nc\n", std::nullopt}, 600, 3 * 18 + 12},
      {"level 1 and 2 add 8", PreviewBlock{Kind::Text, "# a\n## b\n### c\n", std::nullopt}, 600, 3 * 18 + 16 + 12},
      // 80 columns at 600 points: a 161-character line takes three rows.
      {"a long line wraps", PreviewBlock{Kind::Text, std::string(161, 'w') + "\n", std::nullopt}, 600, 3 * 18 + 12},
      // At least 28 columns however narrow: 57 characters take three rows.
      {"narrow keeps 28 columns", PreviewBlock{Kind::Text, std::string(57, 'w') + "\n", std::nullopt}, 10, 3 * 18 + 12},
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(estimate_part_height(c.part, c.width), c.height) << c.name;
}

TEST(PreviewSpan, WindowWidenedBy700) {
  const std::vector<float> heights(100, 100.0f);  // each part starts 104 below the last
  // At the top: parts reaching 0 .. 400 + 700.
  PreviewSpan top = preview_span(heights, 0, 400);
  EXPECT_EQ(top.first, 0u);
  EXPECT_EQ(top.end, 11u) << "part 10 starts at 1040, part 11 at 1144 > 1100";
  EXPECT_EQ(top.before, 0);
  // The gap of 4 lies between parts only, so 100 parts have 99 gaps and the total is 10396.
  EXPECT_FLOAT_EQ(top.total, 100 * 100 + 99 * 4);
  // Far down: the first part whose end reaches 5000 - 700.
  PreviewSpan mid = preview_span(heights, 5000, 5400);
  EXPECT_EQ(mid.first, 41u) << "part 41 with its gap ends at 4368 >= 4300, part 40 at 4264";
  EXPECT_FLOAT_EQ(mid.before, 41 * 104);
  EXPECT_EQ(mid.end, 59u) << "part 58 starts at 6032 <= 6100, part 59 at 6136";
  // The spacers stand in for the parts not laid out: 4264 above, and 10396 - 6136 = 4260 below. If
  // they were off, the scroll range would change as parts come and go.
  EXPECT_FLOAT_EQ(mid.after, mid.total - 59 * 104);
  // Past the end: nothing reaches the window.
  PreviewSpan past = preview_span(heights, 20000, 20400);
  // An empty span is told by equal ends, so a loop from first to end lays out nothing.
  EXPECT_EQ(past.first, past.end);
  // Spacers round to 1/32 point.
  const PreviewSpan rounded = preview_span(std::vector<float>{10.01f, 5000}, 1000, 1100);
  // Part 0 with its gap ends at 14.01, above the widened window's top at 1000 - 700 = 300, so it
  // is skipped and becomes the spacer. 14.01 x 32 is 448.32, which rounds to 448.
  EXPECT_EQ(rounded.first, 1u);
  EXPECT_FLOAT_EQ(rounded.before, 14.0f) << "14.01 rounds to 448/32";
  // A zero height counts as 1.
  EXPECT_FLOAT_EQ(preview_span(std::vector<float>{0, 0}, 0, 1).total, 1 + 4 + 1);
}

TEST(PreviewPause, AboveQuarterMebibyteUntilAllowedForThatRevision) {
  // A fresh state allows no file, so at first the size alone decides.
  MarkdownPreviewState state;
  const stdfs::path p = "/w/big.md";
  EXPECT_FALSE(preview_paused(state, p, 3, 262144)) << "exactly 256 KiB renders";
  EXPECT_TRUE(preview_paused(state, p, 3, 262145));
  // The permission is one pair of path and revision, and both must match. It then holds for any
  // size, as the 5000000 bytes below show, but lapses with revision 4 and does not carry over to
  // another path.
  state.full_preview_allowed = std::make_pair(p, std::uint64_t{3});
  EXPECT_FALSE(preview_paused(state, p, 3, 5'000'000));
  EXPECT_TRUE(preview_paused(state, p, 4, 262145)) << "an edit brings the notice back";
  EXPECT_TRUE(preview_paused(state, "/w/other.md", 3, 262145));
}

}  // namespace
}  // namespace vessarin::editor
