// A long document in the injection engine: the lines asked for come from a
// pass over the text's beginning, coloured as the whole pass colours them;
// a range past it, or the whole pass, fills in the rest.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "editor/highlight/highlight_configs.hpp"

namespace vessarin::editor::highlight {
namespace {

// Prose, headings and links with a fenced block of another language every
// 25 lines.
std::string long_markdown(std::size_t lines) {
  // Each entry is exactly five newline-ended lines, the number that line += 5 below adds; an entry
  // of another length would make the counter drift from the text.
  static constexpr const char* kFences[] = {
      "```rust\nfn add(a: i32, b: i32) -> i32 {\n    a + b // sum\n}\n```\n",
      "```python\ndef add(a, b):\n    return a + \"b\"\n\n```\n",
      "```json\n{\"name\": \"x\", \"count\": 3,\n \"ok\": true}\n\n```\n",
      "```ts\nconst a: number = 1;\nlet b = `t${a}`;\n\n```\n",
  };
  std::string out;
  std::size_t fence = 0;
  for (std::size_t line = 0; line < lines;) {
    if (line % 25 == 0) {
      out += kFences[fence++ % std::size(kFences)];
      line += 5;
      continue;
    }
    out += line % 7 == 0 ? "## Section " + std::to_string(line) + "\n"
                         : "Some *text* with `code` and a [link](https://x.test/" + std::to_string(line) + ").\n";
    ++line;
  }
  return out;
}

// A final newline opens one more, empty line: the 5000 lines of long_markdown count as 5001.
std::size_t lines_of(std::string_view text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
}

// The reference result. It builds its own set, so neither the cache nor the progress of the set
// under test can leak into it, and it runs the whole pass before it asks for lines.
HighlightedLines whole_pass(std::string_view text, std::size_t first, std::size_t to) {
  HighlightConfigSet set = build_highlight_configs();
  select_highlight_language(set, "md");
  highlight_injected_whole(set, text);
  return highlight_lines_injected(set, text, first, to);
}

TEST(InjectedPrefix, TheFirstScreenComesFromTheBeginningWithTheWholeColours) {
  const std::string text = long_markdown(5000);
  ASSERT_GT(text.size(), kInjectedWholeBytes);
  HighlightConfigSet set = build_highlight_configs();
  select_highlight_language(set, "md");
  const HighlightedLines first = highlight_lines_injected(set, text, 0, 60);
  EXPECT_TRUE(injected_whole_pending(set));
  EXPECT_GE(set.ready_lines, 60u + kInjectedMarginLines);
  // Together with the lower bound above, this proves that the pass stopped early, while the line
  // list already has an entry for every line of the text.
  EXPECT_LT(set.ready_lines, lines_of(text));
  EXPECT_EQ(set.lines.size(), lines_of(text));
  ASSERT_EQ(first.size(), 60u);
  EXPECT_EQ(first, whole_pass(text, 0, 60));
  // Every line the pass covered is the whole pass's.
  EXPECT_EQ(highlight_lines_injected(set, text, 0, set.ready_lines), whole_pass(text, 0, set.ready_lines));
}

TEST(InjectedPrefix, ARangePastTheBeginningExtendsThePass) {
  const std::string text = long_markdown(5000);
  HighlightConfigSet set = build_highlight_configs();
  select_highlight_language(set, "md");
  (void)highlight_lines_injected(set, text, 0, 60);
  // 5001 / 2 gives 2500, so the range is 2500 to 2560, far beyond what the first request needed.
  const std::size_t middle = lines_of(text) / 2;
  const HighlightedLines lines = highlight_lines_injected(set, text, middle, middle + 60);
  EXPECT_GE(set.ready_lines, middle + 60);
  EXPECT_EQ(lines, whole_pass(text, middle, middle + 60));
  // The last 60 lines, 4941 to 5001, can only be right once the pass has reached the end, so
  // nothing may be pending afterwards.
  const std::size_t last = lines_of(text);
  EXPECT_EQ(highlight_lines_injected(set, text, last - 60, last), whole_pass(text, last - 60, last));
  EXPECT_FALSE(injected_whole_pending(set));
}

TEST(InjectedPrefix, ShortTextsArePassedWhole) {
  const std::string text = long_markdown(300);
  ASSERT_LE(text.size(), kInjectedWholeBytes);
  HighlightConfigSet set = build_highlight_configs();
  select_highlight_language(set, "md");
  (void)highlight_lines_injected(set, text, 0, 60);
  EXPECT_FALSE(injected_whole_pending(set));
  EXPECT_EQ(set.ready_lines, lines_of(text));
}

}  // namespace
}  // namespace vessarin::editor::highlight
