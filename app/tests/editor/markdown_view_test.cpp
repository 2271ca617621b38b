// The text view of a markdown file: lines wrap at the view's width, each row
// as tall as its text; the rows in sight are found from the row heights; a
// selection fills the wrapped part it covers; a drag walks the rows' heights;
// the caret is revealed by the rows above it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "editor/view/editor_view.hpp"
#include "editor_support.hpp"
#include "ui/fonts.hpp"

namespace vessarin::editor {
namespace {

using app::testing::has_text;
using testing::EditorRig;

struct Quad {
  float x0, y0, x1, y1;
};

// The quads (four vertices each) of `list`, as rectangles; with `color`, only
// the quads of that colour.
std::vector<Quad> quads_of(const ImDrawList& list, std::optional<ui::Color32> color = std::nullopt) {
  std::vector<Quad> out;
  for (int i = 0; i + 3 < list.VtxBuffer.Size; i += 4) {
    if (color && (list.VtxBuffer[i].col != color->packed() || list.VtxBuffer[i + 3].col != color->packed())) continue;
    Quad q{1e9f, 1e9f, -1e9f, -1e9f};
    for (int k = i; k < i + 4; ++k) {
      q.x0 = std::min(q.x0, list.VtxBuffer[k].pos.x);
      q.y0 = std::min(q.y0, list.VtxBuffer[k].pos.y);
      q.x1 = std::max(q.x1, list.VtxBuffer[k].pos.x);
      q.y1 = std::max(q.y1, list.VtxBuffer[k].pos.y);
    }
    out.push_back(q);
  }
  return out;
}

// A paragraph that wraps into several rows at the rig's width.
std::string long_paragraph(std::size_t words) {
  std::string s;
  for (std::size_t i = 0; i < words; ++i) s += (i ? " word" : "word") + std::to_string(i);
  return s;
}

struct MarkdownRig : testing::ViewTabRig {
  explicit MarkdownRig(std::string_view text, const std::string& name = "notes.md") : ViewTabRig(text, name) {}
};

TEST(MarkdownView, WrappedRowsFromTheirHeights) {
  struct Case {
    std::vector<float> heights;
    float top, height;
    std::size_t first, end;
    float above;
  };
  const std::vector<Case> cases{
      {{10, 10, 10}, 0, 100, 0, 3, 0},
      {{10, 30, 10, 10}, 15, 10, 1, 2, 10},   // inside the tall row: it alone reaches the bottom
      {{10, 30, 10, 10}, 40, 15, 2, 4, 40},   // a row's bottom exactly at the top is above it
      {{10, 10}, 500, 100, 1, 2, 10},         // past the end: the last line
      {{10, 10, 10}, 0, 0, 0, 1, 0},          // no height: one line height of rows
      {{}, 0, 100, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const WrappedRows rows = visible_wrapped_rows(c.heights, c.top, c.height, 10);
    EXPECT_EQ(rows.first, c.first) << c.top;
    EXPECT_EQ(rows.end, c.end) << c.top;
    EXPECT_FLOAT_EQ(rows.above, c.above) << c.top;
  }
}

TEST(MarkdownView, RunningTotalsSettledFromAChangedRowEqualTotalsMadeFromNothing) {
  std::vector<float> heights;
  for (int i = 0; i < 1000; ++i) heights.push_back(10.0f + static_cast<float>(i % 7) * 3.3f);
  std::vector<float> tops;
  settle_row_tops(heights, tops, 0);
  ASSERT_EQ(tops.size(), heights.size() + 1);
  // One row grows, rows are cut off, rows come back: settled from there on.
  const std::vector<std::function<void(std::vector<float>&)>> changes = {
      [](std::vector<float>& h) { h[400] = 95; },
      [](std::vector<float>& h) { h.resize(600); },
      [](std::vector<float>& h) { h.resize(1200, 10); },
  };
  const std::vector<std::size_t> from = {400, 600, 600};
  for (std::size_t i = 0; i < changes.size(); ++i) {
    changes[i](heights);
    settle_row_tops(heights, tops, from[i]);
    std::vector<float> whole;
    settle_row_tops(heights, whole, 0);
    ASSERT_EQ(tops, whole) << i;
    float sum = 0;
    for (const float h : heights) sum += h;
    EXPECT_EQ(tops.back(), sum);
  }
}

TEST(MarkdownView, ARangeFillsEachWrappedRowItCovers) {
  EditorRig rig;
  rig.frame([] {
    const float adv = ui::monospace_font(13)->GetCharAdvance('0');
    ui::TextFormat format;
    format.size = 13;
    format.family = ui::FontFamily::monospace();
    ui::LayoutOptions options;
    options.wrap_width = 5.5f * adv;
    // Rows "aaaa ", "bbbb ", "cccc".
    const ui::Galley g = ui::layout_text("aaaa bbbb cccc", format, options);
    ASSERT_EQ(g.rows.size(), 3u);
    const float h = g.rows[0].height;
    ImDrawList list(ImGui::GetDrawListSharedData());
    list._ResetForNewFrame();
    list.PushClipRectFullScreen();
    const ui::Painter painter(&list);
    paint_range_on_galley(painter, ImVec2(100, 50), g, 2, 12, ui::Color32::rgb(1, 2, 3), 0);
    std::vector<Quad> q = quads_of(list);
    ASSERT_EQ(q.size(), 3u);
    EXPECT_NEAR(q[0].x0, 100 + 2 * adv, 0.01f);
    EXPECT_NEAR(q[0].x1, 100 + g.size.x, 0.01f);
    EXPECT_NEAR(q[0].y0, 50, 0.01f);
    EXPECT_NEAR(q[1].x0, 100, 0.01f);
    EXPECT_NEAR(q[1].y0, 50 + h, 0.01f);
    EXPECT_NEAR(q[2].x1, 100 + 2 * adv, 0.01f);
    EXPECT_NEAR(q[2].y1, 50 + 3 * h, 0.01f);
    // An empty range on one row is one point wide; a reversed one covers
    // from `from` alone; a radius that is no number paints square corners.
    list._ResetForNewFrame();
    list.PushClipRectFullScreen();
    paint_range_on_galley(painter, ImVec2(0, 0), g, 6, 6, ui::Color32::rgb(1, 2, 3), std::nanf(""));
    paint_range_on_galley(painter, ImVec2(0, 0), g, 7, 3, ui::Color32::rgb(1, 2, 3), 0);
    q = quads_of(list);
    ASSERT_EQ(q.size(), 2u);
    EXPECT_NEAR(q[0].x1 - q[0].x0, 1, 0.01f);
    EXPECT_NEAR(q[1].x1 - q[1].x0, 1, 0.01f);
    EXPECT_NEAR(q[1].y0, h, 0.01f);
  });
}

TEST(MarkdownView, ALongLineWrapsIntoATallerRow) {
  MarkdownRig r("# Title\n" + long_paragraph(200) + "\nafter\n");
  const EditorView& v = r.view();
  ASSERT_EQ(v.text.row_heights.size(), 4u);
  EXPECT_FLOAT_EQ(v.text.row_heights[0], r.line_height());
  EXPECT_GT(v.text.row_heights[1], 5 * r.line_height());
  EXPECT_GT(v.text.wrap_width, 48);
  ASSERT_TRUE(v.text.line_galleys.count(1));
  EXPECT_LE(v.text.line_galleys.at(1).size.x, v.text.wrap_width);
  EXPECT_TRUE(has_text(r.rig.ui().texts(), "after"));
  // The same text in a code file stays on one row.
  MarkdownRig code("# Title\n" + long_paragraph(200) + "\nafter\n", "notes.txt");
  EXPECT_TRUE(code.view().text.row_heights.empty());
  EXPECT_EQ(code.view().text.line_galleys.at(1).rows.size(), 1u);
}

TEST(MarkdownView, AnEditMeasuresTheRowsFromItsLineAgain) {
  MarkdownRig r("one\n" + long_paragraph(100) + "\n" + long_paragraph(100) + "\nlast\n");
  const float tall = r.view().text.row_heights.at(2);
  ASSERT_GT(tall, r.line_height());
  // Line 1 loses its paragraph: the heights from line 1 on go, and come back
  // as the rows are drawn.
  EditorDocument& doc = r.tab().file.document;
  doc.remove(doc.line_start(1), doc.line_start(1) + doc.line_len(1));
  r.view().sync_with_document(doc);
  EXPECT_EQ(r.view().text.row_heights.size(), 1u);
  r.rig.frame();
  ASSERT_EQ(r.view().text.row_heights.size(), 5u);
  EXPECT_FLOAT_EQ(r.view().text.row_heights[1], r.line_height());
  EXPECT_FLOAT_EQ(r.view().text.row_heights[2], tall);
}

TEST(MarkdownView, AWrapWidthChangeOfHalfAPointKeepsTheRows) {
  MarkdownRig r(long_paragraph(100) + "\n");
  const float wrap = r.view().text.wrap_width;
  r.view().text.line_galleys.at(0).rows.clear();  // a mark: kept rows stay marked
  r.view().text.wrap_width = wrap + 0.4f;
  r.rig.frame();
  EXPECT_FLOAT_EQ(r.view().text.wrap_width, wrap + 0.4f);
  EXPECT_TRUE(r.view().text.line_galleys.at(0).rows.empty());
  r.view().text.wrap_width = wrap + 2;
  r.rig.frame();
  EXPECT_FLOAT_EQ(r.view().text.wrap_width, wrap);
  EXPECT_GT(r.view().text.line_galleys.at(0).rows.size(), 1u);
}

TEST(MarkdownView, ASelectionFillsTheWrappedRowsItCovers) {
  MarkdownRig r(long_paragraph(120) + "\nnext\n");
  const ui::Color32 selection = view_colors(r.rig.ui().ctx().visuals()).selection;
  const ui::Galley& g = r.view().text.line_galleys.at(0);
  ASSERT_GT(g.rows.size(), 2u);
  r.sel().set_selection_ranges({SelectionRange{3, r.tab().file.document.line_start(1) + 2}},
                               r.tab().file.document.size());
  r.rig.frame();
  std::vector<Quad> filled;
  const ImDrawData* data = ImGui::GetDrawData();
  for (int l = 0; l < data->CmdListsCount; ++l) {
    for (const Quad& q : quads_of(*data->CmdLists[l], selection)) {
      // The text area's fills only (the tab strip shares the colour).
      if (q.y0 >= r.view().first_row_top() - 0.5f && q.x0 >= r.view().text_left() - 0.5f) filled.push_back(q);
    }
  }
  // Every wrapped row of line 0 and the start of line 1, one row tall each.
  ASSERT_EQ(filled.size(), g.rows.size() + 1);
  const float adv = ui::monospace_font(EditorView::kFontSize)->GetCharAdvance('0');
  EXPECT_NEAR(filled.front().x0, r.view().text_left() + 3 * adv, 0.5f);
  EXPECT_NEAR(filled.back().x1, r.view().text_left() + 2 * adv, 0.5f);
  EXPECT_NEAR(filled.back().y0, r.view().first_row_top() + r.view().text.row_heights[0], 0.5f);
}

TEST(MarkdownView, ADragWalksTheWrappedRows) {
  MarkdownRig r(long_paragraph(120) + "\nnext line\n");
  const float lh = r.line_height();
  const float left = r.view().text_left();
  const float top = r.view().first_row_top();
  const ui::Galley& g = r.view().text.line_galleys.at(0);
  ASSERT_GT(g.rows.size(), 2u);
  const float adv = ui::monospace_font(EditorView::kFontSize)->GetCharAdvance('0');
  r.rig.ui().move(left + 1, top + lh / 2);
  r.rig.frame();
  r.rig.ui().press();
  r.rig.frame();
  // Into the third visual row of line 0, two characters in.
  r.rig.ui().move(left + 2 * adv + 1, top + g.rows[2].y + lh / 2);
  r.rig.frame();
  r.rig.frame();
  const std::size_t third_row_start = g.rows[0].glyphs.size() + g.rows[1].glyphs.size();
  EXPECT_EQ(r.sel().selections.front().anchor, 0u);
  EXPECT_EQ(r.sel().selections.front().head, third_row_start + 2);
  // Onto the line below the wrapped one.
  r.rig.ui().move(left + 3 * adv + 1, top + r.view().text.row_heights[0] + lh / 2);
  r.rig.frame();
  EXPECT_EQ(r.sel().selections.front().head, r.tab().file.document.line_start(1) + 3);
  r.rig.ui().release();
  r.rig.frame();
  EXPECT_FALSE(r.view().text.dragging);
}

TEST(MarkdownView, GotoLineRevealsPastTallRows) {
  std::string text;
  for (int i = 0; i < 60; ++i) text += long_paragraph(40) + "\n";
  text += "the end";
  MarkdownRig r(text);
  goto_line(r.sel(), r.tab().file.document, 61);
  for (int i = 0; i < 6; ++i) r.rig.frame();
  EXPECT_EQ(r.view().text.drawn_end, 61u);
  EXPECT_TRUE(r.view().text.caret_valid);
  EXPECT_TRUE(has_text(r.rig.ui().texts(), "the end"));
  EXPECT_GT(r.view().text.scroll_y, 60 * r.line_height());
}

}  // namespace
}  // namespace vessarin::editor
