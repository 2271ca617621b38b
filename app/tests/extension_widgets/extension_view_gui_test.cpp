// The Pulse sample view drawn by the widget layer in the probe's real
// window under Xvfb, over a fake workbench (branch "main", three changed
// files, two open missions): its drawn frame and its picture show the
// view's title, its key-value rows and the working tree's 25%, and the
// pixels carry the amber meter and the violet memory count.
#include <gtest/gtest.h>

#include "support/probe_fixture.hpp"

namespace vessarin::app::testing {
namespace {

class ExtensionViewProbe : public ProbeFixture {};

// Where the frame drew `text`: a whole run, or one word of a run (an icon
// drawn before a label joins its run).
std::optional<ui::Rect> drawn_at(const ReportedFrame& frame, const std::string& text) {
  for (const ReportedText& t : frame.texts) {
    if (t.text == text) return t.rect;
  }
  for (const ReportedText& t : frame.texts) {
    std::size_t start = 0, word = 0;
    while (start <= t.text.size()) {
      std::size_t end = t.text.find(' ', start);
      if (end == std::string::npos) end = t.text.size();
      if (end > start) {
        if (t.text.compare(start, end - start, text) == 0 && word < t.words.size()) {
          return ui::Rect{t.words[word].first, t.rect.y0, t.words[word].second, t.rect.y1};
        }
        ++word;
      }
      start = end + 1;
    }
  }
  return std::nullopt;
}

TEST_F(ExtensionViewProbe, PulseShowsItsFactsTonesAndMeterOverAFakeWorkbench) {
  REQUIRE_PEER("tesseract");
  REQUIRE_PEER("convert");
  auto shot = shoot_scene("extension_view", {{"view", "pulse"}}, "pulse", {"--size", "800x900"});
  ASSERT_TRUE(shot);
  ASSERT_TRUE(shot->drawn);
  const ReportedFrame& frame = *shot->drawn;
  for (const char* text : {"Pulse", "Branch", "main", "25%", "50%", "Working tree", "Memories", "Dirty files  \u00B7  3",
                           "Open missions  \u00B7  2", "Open AGENTS.md"}) {
    EXPECT_TRUE(drawn_at(frame, text)) << text << "\n" << frame.all_text();
  }
  // What the picture shows, read back off the pixels.
  for (const char* text : {"Pulse", "Branch", "25%"}) {
    const std::optional<ui::Rect> run = drawn_at(frame, text);
    if (!run) continue;
    const int x = static_cast<int>(run->x0) - 4, y = static_cast<int>(run->y0) - 4;
    const int w = static_cast<int>(run->width()) + 8, h = static_cast<int>(run->height()) + 8;
    const auto read = read_text(shot->image, x, y, w, h, name() + "-" + std::to_string(x) + "-" + std::to_string(y));
    ASSERT_TRUE(read);
    EXPECT_NE(read->find(text), std::string::npos) << text << " read as " << *read;
  }
  // The working tree's bar (amber, a quarter of the width) lies under its
  // caption; the memory count below its label is violet.
  const std::optional<ui::Rect> tree = drawn_at(frame, "Working tree");
  const std::optional<ui::Rect> memories = drawn_at(frame, "Memories");
  ASSERT_TRUE(tree && memories);
  const int bar_y = static_cast<int>(tree->y1);
  EXPECT_GT(share_of_colour(shot->image, static_cast<int>(tree->x0) + 4, bar_y, static_cast<int>(tree->x0) + 60,
                            bar_y + 14, Rgb{216, 162, 0}, 8),
            0.2);
  const int value_y = static_cast<int>(memories->y1);
  EXPECT_GT(share_of_colour(shot->image, static_cast<int>(memories->x0) - 20, value_y,
                            static_cast<int>(memories->x0) + 20, value_y + 22, Rgb{157, 140, 255}, 30),
            0.002);
  EXPECT_EQ(share_of_colour(shot->image, static_cast<int>(memories->x0) - 20, value_y,
                            static_cast<int>(memories->x0) + 20, value_y + 22, Rgb{216, 162, 0}, 8),
            0.0);
}

}  // namespace
}  // namespace vessarin::app::testing
