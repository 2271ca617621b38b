/*
 * Checks the minimap's geometry, colours and highlight requests from plain values, with no frame
 * drawn. Documents built in memory go through the bar functions with a strip rectangle, and the
 * bars that come back are compared with positions worked out by hand. Clicks and the frame are
 * checked as the two directions of one mapping between strip and scroll offset. The last case
 * plays the view's side of the highlight exchange and counts what it puts on the link's queue.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <variant>
#include <vector>

#include "editor/highlight_worker/highlight_worker.hpp"
#include "editor/view/editor_view.hpp"

namespace vessarin::editor {
namespace {

const ui::Color32 kBar = ui::Color32::rgb(100, 100, 100);

// No line feed follows the last line, because one would add an empty line and the count would no
// longer be `lines`.
EditorDocument doc_of(std::size_t lines, const std::string& line = "abc") {
  std::string text;
  for (std::size_t i = 0; i < lines; ++i) text += line + (i + 1 < lines ? "\n" : "");
  EditorDocument doc;
  doc.set_text(Rope::from_utf8(text));
  return doc;
}

TEST(Minimap, SamplesLinesToTheStripsHeight) {
  struct Case {
    std::size_t lines;
    float height;
    std::size_t step;
    float bar;
    std::size_t bars;
  };
  // 10000 lines in 500 points leave 0.05 point a line, so every 20th line gets a 1-point bar: 500
  // bars. 100 lines have 6 points each, yet a bar stays 3 high, and so does the bar of a single
  // line.
  const std::vector<Case> cases = {
      {10000, 500, 20, 1, 500},
      {100, 600, 1, 3, 100},
      {1, 600, 1, 3, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    EXPECT_EQ(minimap_step(c.lines, c.height), c.step);
    EXPECT_FLOAT_EQ(minimap_bar_height(c.lines, c.height), c.bar);
    const EditorDocument doc = doc_of(c.lines);
    const ui::Rect rect{0, 10, 72, 10 + c.height};
    const std::vector<MinimapBar> bars = minimap_bars(doc, {}, rect, kBar);
    ASSERT_EQ(bars.size(), c.bars);
    EXPECT_FLOAT_EQ(bars[0].rect.y0, 10);
    EXPECT_FLOAT_EQ(bars[0].rect.height(), c.bar);
    if (bars.size() > 1) {
      // Line `step` sits h × step / N below the top.
      EXPECT_NEAR(bars[1].rect.y0 - bars[0].rect.y0,
                  c.height * static_cast<float>(c.step) / static_cast<float>(c.lines), 1e-3);
    }
  }
  // 100 lines in 600 points: 3-point bars 6 apart.
  const std::vector<MinimapBar> hundred = minimap_bars(doc_of(100), {}, ui::Rect{0, 0, 72, 600}, kBar);
  EXPECT_FLOAT_EQ(hundred[1].rect.y0, 6);
}

TEST(Minimap, BarsFollowIndentationLengthAndColours) {
  const ui::Rect rect{100, 0, 172, 600};
  struct Case {
    const char* name;
    std::string line;
    bool drawn;
    float x0;
    float x1;
  };
  // A character is one point wide and the strip keeps 4 points free at both sides. Eight spaces
  // start the bar at 100 + 4 + 8 = 112, and 300 characters are cut at 172 - 4 = 168. Eighty spaces
  // would start it at 184, so no bar is made.
  const std::vector<Case> cases = {
      {"300 characters indented by 8", std::string(8, ' ') + std::string(292, 'x'), true, 112, 168},
      {"short and indented", "    ab", true, 108, 110},
      {"indented past the strip", std::string(80, ' ') + "x", false, 0, 0},
      {"empty", "", false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EditorDocument doc;
    doc.set_text(Rope::from_utf8(c.line));
    const std::vector<MinimapBar> bars = minimap_bars(doc, {}, rect, kBar);
    ASSERT_EQ(bars.size(), c.drawn ? 1u : 0u);
    if (!c.drawn) continue;
    EXPECT_FLOAT_EQ(bars[0].rect.x0, c.x0);
    EXPECT_FLOAT_EQ(bars[0].rect.x1, c.x1);
    EXPECT_EQ(bars[0].color, kBar);
  }
  EditorDocument doc;
  doc.set_text(Rope::from_utf8("fn main() {}"));
  // The spans' ends are exclusive: 0 to 2 is "fn", 3 to 7 is "main". Their bars follow the line's
  // own grey one, so the first span is bar 1, from 104 to 106, and the second starts at 104 + 3 =
  // 107.
  const std::map<std::size_t, std::vector<highlight::HighlightSpan>> spans = {
      {0, {{0, 2, highlight::Rgba::rgb(0x569CD6)}, {3, 7, highlight::Rgba::rgb(0xDCDCAA)}}}};
  const std::vector<MinimapBar> bars = minimap_bars(doc, spans, rect, kBar);
  ASSERT_EQ(bars.size(), 3u);
  EXPECT_EQ(bars[1].color, ui::Color32::rgb(0x56, 0x9C, 0xD6));
  EXPECT_FLOAT_EQ(bars[1].rect.x0, 104);
  EXPECT_FLOAT_EQ(bars[1].rect.x1, 106);
  EXPECT_FLOAT_EQ(bars[2].rect.x0, 107);
}

TEST(Minimap, ClicksCentreThePartAndTheFrameMarksIt) {
  const ui::Rect rect{0, 100, 72, 600};
  const float content = 20000;
  const float visible = 500;
  // The strip's bottom stands for 20000, less half the visible part: 19750. A click below the
  // strip counts as its bottom; one at the top would give -250 and is held at 0.
  EXPECT_FLOAT_EQ(minimap_scroll_for(600, rect, content, visible), content - visible / 2);
  EXPECT_FLOAT_EQ(minimap_scroll_for(900, rect, content, visible), content - visible / 2);
  EXPECT_FLOAT_EQ(minimap_scroll_for(100, rect, content, visible), 0);
  EXPECT_FLOAT_EQ(minimap_scroll_for(350, rect, content, visible), content / 2 - visible / 2);

  const ui::Rect top = minimap_frame(rect, 0, content, visible);
  EXPECT_FLOAT_EQ(top.y0, 100);
  EXPECT_FLOAT_EQ(top.x0, 1);
  EXPECT_FLOAT_EQ(top.x1, 71);
  // 500 x 500 / 20000 is 12.5 points. With a content of 1000000 the same sum gives 0.25, so the
  // minimum height takes over below.
  EXPECT_FLOAT_EQ(top.height(), 500 * visible / content);
  const ui::Rect tiny = minimap_frame(rect, 0, 1e6f, visible);
  EXPECT_FLOAT_EQ(tiny.height(), kMinimapFrameMin);
  // At the end the frame stays inside the strip.
  const ui::Rect end = minimap_frame(rect, 1e6f - 10, 1e6f, visible);
  // In proportion the frame would start at 599.995, and its minimum height would then reach past
  // 600, so the top has to move up.
  EXPECT_LE(end.y1, 600);
}

TEST(Minimap, AsksForTheWholeDocumentOncePerUpdateUpToFiveThousandLines) {
  for (const std::size_t lines : {std::size_t{5000}, std::size_t{5001}}) {
    SCOPED_TRACE(lines);
    const EditorDocument doc = doc_of(lines);
    EditorView view;
    // Null until the starter runs, so requests can be counted only after the first
    // `exchange_highlights`. It does not own the link.
    highlight_worker::HighlightLink* link = nullptr;
    const HighlightStarter start = [&link] {
      auto made = highlight_worker::HighlightLink::unattended();
      link = made.get();
      return made;
    };
    // Empties the queue as it counts, so each call sees only the requests made since the one
    // before; requests for other ranges are taken and dropped.
    const auto whole_requests = [&] {
      int n = 0;
      while (auto r = link->requests()->try_recv()) {
        const auto* range = std::get_if<highlight_worker::HighlightRange>(&*r);
        if (range != nullptr && range->from_line == 0 && range->to_line == lines) ++n;
      }
      return n;
    };
    exchange_highlights(view, doc, true, start);
    for (int frame = 0; frame < 3; ++frame) (void)view.ask_minimap_colours(doc.line_count());
    EXPECT_EQ(whole_requests(), lines <= kMinimapWholeDocumentLines ? 1 : 0);
    // A new brightness is a new `Update`: one more request.
    exchange_highlights(view, doc, false, start);
    for (int frame = 0; frame < 3; ++frame) (void)view.ask_minimap_colours(doc.line_count());
    EXPECT_EQ(whole_requests(), lines <= kMinimapWholeDocumentLines ? 1 : 0);
  }
}

}  // namespace
}  // namespace vessarin::editor
