// Colours × k, pair ids, framed boxes and rows in headless frames.
#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <limits>

#include "support/headless_ui.hpp"
#include "ui/color.hpp"
#include "ui/ids.hpp"
#include "ui/layout.hpp"

namespace vessarin::app::testing {
namespace {

using ui::Color32;

TEST(ScaleColor, HalfOfAnOpaqueColourHalvesAlphaToo) {
  // Alpha is scaled like the other channels: 255 × 0.5 = 127.5, which rounds up to 128.
  EXPECT_EQ(ui::scale_color(Color32::rgba(200, 100, 0, 255), 0.5f), Color32::rgba(100, 50, 0, 128));
}

TEST(ScaleColor, RoundsHalfUpClampsAndTruncates) {
  struct Case {
    Color32 in;
    float k;
    Color32 out;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Expected values follow from adding 0.5 to the product, clamping to 0..255 and cutting off the
  // fraction: 90 × 0.16 = 14.4 gives 14.9 and so 14, while 230 × 0.16 = 36.8 gives 37.3 and so 37.
  // The NaN and infinity rows matter because converting a NaN or an out-of-range float to an
  // integer is undefined in C++, so such products must be settled before the cast.
  const Case cases[] = {
      {Color32::rgba(1, 3, 5, 7), 0.5f, Color32::rgba(1, 2, 3, 4)},         // 0.5 -> 1, 1.5 -> 2, 2.5 -> 3, 3.5 -> 4
      {Color32::rgba(255, 255, 255, 255), 0.55f, Color32::rgba(140, 140, 140, 140)},  // 140.25 + 0.5
      {Color32::rgba(90, 209, 230, 255), 0.16f, Color32::rgba(14, 33, 37, 41)},
      {Color32::rgba(200, 100, 10, 255), 2.0f, Color32::rgba(255, 200, 20, 255)},  // clamped at 255
      {Color32::rgba(200, 100, 10, 255), 0.0f, Color32::rgba(0, 0, 0, 0)},
      {Color32::rgba(200, 100, 10, 255), -1.0f, Color32::rgba(0, 0, 0, 0)},         // clamped at 0
      {Color32::rgba(200, 100, 10, 255), 1.0f, Color32::rgba(200, 100, 10, 255)},
      {Color32::rgba(3, 0, 0, 1), 0.1666f, Color32::rgba(0, 0, 0, 0)},              // 0.9998 -> 0 (truncated)
      {Color32::rgba(200, 100, 10, 255), nan, Color32::rgba(0, 0, 0, 0)},
      {Color32::rgba(200, 100, 0, 255), inf, Color32::rgba(255, 255, 0, 255)},      // 0 × inf is NaN: 0
  };
  for (const auto& c : cases) {
    const Color32 got = ui::scale_color(c.in, c.k);
    // The casts make the channels print as numbers; an 8-bit value would be streamed as a
    // character.
    EXPECT_EQ(got, c.out) << "k=" << c.k << " in=(" << int(c.in.r) << "," << int(c.in.g) << "," << int(c.in.b) << ","
                          << int(c.in.a) << ") got=(" << int(got.r) << "," << int(got.g) << "," << int(got.b) << ","
                          << int(got.a) << ")";
  }
}

TEST(PairIds, DifferByNumberAndTextAndDoNotDependOnTheIdStack) {
  HeadlessUi h;
  ui::WidgetId inside = 0;
  h.frame([&](ui::Context&) {
    ImGui::Begin("w");
    // ImGui's own GetID mixes in the pushed ids. The id taken here under "somewhere" is compared
    // below with one made outside any window, which must be equal.
    ImGui::PushID("somewhere");
    inside = ui::pair_id("row", 1);
    ImGui::PopID();
    ImGui::End();
  });
  EXPECT_NE(ui::pair_id("row", 1), ui::pair_id("row", 2));
  EXPECT_NE(ui::pair_id("row", 1), ui::pair_id("rox", 1));
  // ImGui uses 0 for "no item", so even an empty text with number 0 must give another value. The
  // last check of this test uses 2^32 + 1, whose low 32 bits are 1: cutting the number to 32 bits
  // would make it collide with row 1.
  EXPECT_NE(ui::pair_id("", 0), 0u);
  EXPECT_EQ(ui::pair_id("row", 1), inside);
  EXPECT_NE(ui::with_word(ui::text_id("settings"), "modal_pos"), ui::with_word(ui::text_id("settings"), "resize"));
  EXPECT_NE(ui::with_word(ui::text_id("a"), "modal_pos"), ui::with_word(ui::text_id("b"), "modal_pos"));
  // A large number does not wrap into a small one.
  EXPECT_NE(ui::pair_id("row", 1), ui::pair_id("row", (1ull << 32) + 1));
}

TEST(Memory, KeepsTypedValuesUnderIdsAndAnotherTypeIsAbsent) {
  ui::Context ctx;
  const auto id = ui::with_word(ui::text_id("settings_window"), "modal_pos");
  EXPECT_EQ(ctx.memory().get<ImVec2>(id), nullptr);
  ctx.memory().insert(id, ImVec2(10, 20));
  ASSERT_NE(ctx.memory().get<ImVec2>(id), nullptr);
  EXPECT_EQ(ctx.memory().get<ImVec2>(id)->y, 20);
  // The entry holds an ImVec2, so asking for a float yields null rather than its bytes read as
  // another type, and the entry itself stays.
  EXPECT_EQ(ctx.memory().get<float>(id), nullptr);
  // Finding the value through the copy would also work with a deep copy. Sharing is proved by the
  // last check, where a removal through ctx is seen through the copy.
  ui::Context copy = ctx;  // copies share one state
  EXPECT_NE(copy.memory().get<ImVec2>(id), nullptr);
  ctx.memory().remove(id);
  EXPECT_FALSE(copy.memory().contains(id));
}

// A frame around a fixed-size box: the box measures content + margins, and
// its fill is painted behind the content (the first triangles drawn).
TEST(Frames, MeasureContentPlusMarginsAndPaintBehindTheContent) {
  HeadlessUi h;
  ui::FrameResponse r;
  ui::Rect inner;
  auto draw = [&](ui::Context&) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400, 300));
    ImGui::Begin("frames", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::SetCursorScreenPos(ImVec2(20, 30));
    r = ui::Frame{}
            .margins(ui::Margin::symmetric(12, 10))
            .filled(Color32::rgb(10, 200, 30))
            .stroked({1, Color32::rgb(250, 250, 250)})
            .rounded(6)
            .show([&] {
              ImGui::Dummy(ImVec2(100, 40));
              // Dummy only reserves space and draws nothing, so the item is filled with a marker
              // colour that can be found in the vertices later.
              ImGui::GetWindowDrawList()->AddRectFilled(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(),
                                                        IM_COL32(1, 2, 3, 255));
              inner = ui::Rect{ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y, ImGui::GetItemRectMax().x,
                               ImGui::GetItemRectMax().y};
            });
    ImGui::End();
  };
  h.frame(draw);
  // A single frame is enough: the box is measured in the same frame that draws it. Margins of 12
  // and 10 on each side add 24 to the width and 20 to the height, giving (20, 30) to (144, 90).
  EXPECT_EQ(r.rect, (ui::Rect{20, 30, 20 + 100 + 24, 30 + 40 + 20}));
  EXPECT_EQ(inner, (ui::Rect{32, 40, 132, 80}));
  EXPECT_EQ(r.content, inner);
  // Draw order: find the first vertex of the content's colour and of the fill's.
  const ImDrawData* data = ImGui::GetDrawData();
  ASSERT_NE(data, nullptr);
  // seen counts indices across all draw lists in drawing order, so a smaller value means painted
  // earlier, and -1 means not found.
  int first_fill = -1, first_content = -1, seen = 0;
  for (int l = 0; l < data->CmdListsCount; ++l) {
    const ImDrawList* dl = data->CmdLists[l];
    for (int i = 0; i < dl->IdxBuffer.Size; ++i, ++seen) {
      // Each command's indices are relative to its vertex offset.
      unsigned int vtx_offset = 0;
      for (const auto& c : dl->CmdBuffer)
        if (static_cast<unsigned int>(i) >= c.IdxOffset && static_cast<unsigned int>(i) < c.IdxOffset + c.ElemCount)
          vtx_offset = c.VtxOffset;
      const ImU32 col = dl->VtxBuffer[dl->IdxBuffer[i] + vtx_offset].col;
      if (col == IM_COL32(10, 200, 30, 255) && first_fill < 0) first_fill = seen;
      if (col == IM_COL32(1, 2, 3, 255) && first_content < 0) first_content = seen;
    }
  }
  // Both must be found before they are compared: a missing fill would leave -1, which is less than
  // any real position and would pass the order check.
  ASSERT_GE(first_fill, 0);
  ASSERT_GE(first_content, 0);
  EXPECT_LT(first_fill, first_content);
}

TEST(Frames, NestedFramesAndAFixedWidthNarrowTheRegion) {
  HeadlessUi h;
  ui::FrameResponse outer, inner;
  float avail = 0;
  h.frame([&](ui::Context&) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400, 300));
    ImGui::Begin("nested", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::SetCursorScreenPos(ImVec2(10, 10));
    outer = ui::Frame{}.margins(ui::Margin::same(8)).filled(Color32::rgb(50, 50, 50)).fixed_width(300).show([&] {
      inner = ui::Frame{}.margins(ui::Margin::same(4)).filled(Color32::rgb(90, 90, 90)).show([&] {
        // Read inside the inner frame, where the region is already narrowed by both frames' left
        // margins: 10 + 8 + 4 = 22.
        avail = ImGui::GetContentRegionAvail().x;
        ImGui::Dummy(ImVec2(20, 20));
      });
    });
    ImGui::End();
  });
  // The outer width stays at the fixed 300 although the inner box is only 28 wide (20 + 2 × 4);
  // the height still follows the content, 8 + 28 + 8 = 44. The available width checked last is
  // 280, so the inner frame's right margin is not taken off it.
  EXPECT_EQ(outer.rect, (ui::Rect{10, 10, 310, 10 + 8 + 28 + 8}));
  EXPECT_EQ(inner.rect, (ui::Rect{18, 18, 18 + 28, 18 + 28}));
  // 300 wide with 8-point margins: the content ends at x = 302; the inner box starts its content at 22.
  EXPECT_FLOAT_EQ(avail, 302 - 22);
}

TEST(Rows, RightToLeftEndsAtTheRightEdgeInOrderAndWrappingBreaksLines) {
  HeadlessUi h;
  std::vector<ui::Rect> rtl, wrap;
  ui::Rect wrap_bounds;
  auto draw = [&](ui::Context& ctx) {
    // draw runs for two frames; without clearing, the lists would hold both frames' items and the
    // size checks would fail.
    rtl.clear();
    wrap.clear();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(300, 300));
    // Begin reads the window padding, so the style is pushed before it and popped right after,
    // leaving the row's items with the default style.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(10, 10));
    ImGui::Begin("rows", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::PopStyleVar();
    {
      // The inner scope ends this row before the next one starts in the same window.
      ui::Row row(ctx, ui::text_id("rtl"), ui::RowLayout::RightToLeft, 6);
      for (const char* label : {"One", "Two", "Three"}) {
        rtl.push_back(row.item(ui::measure_button(label), [&] { ImGui::Button(label); }));
      }
    }
    {
      ui::Row row(ctx, ui::text_id("wrap"), ui::RowLayout::Wrapping, 4);
      for (int i = 0; i < 5; ++i) {
        // No size is passed here, unlike the buttons above, so the row has to learn the item's
        // width from drawing it.
        wrap.push_back(row.item([&] { ImGui::Dummy(ImVec2(100, 20)); }));
      }
      wrap_bounds = row.finish();
    }
    ImGui::End();
  };
  h.frame(draw);
  h.frame(draw);
  ASSERT_EQ(rtl.size(), 3u);
  EXPECT_FLOAT_EQ(rtl[0].x1, 290);  // the window's right edge minus its padding
  EXPECT_FLOAT_EQ(rtl[1].x1, rtl[0].x0 - 6);
  EXPECT_FLOAT_EQ(rtl[2].x1, rtl[1].x0 - 6);
  EXPECT_EQ(rtl[0].y0, rtl[2].y0);
  ASSERT_EQ(wrap.size(), 5u);
  // 280 points: two of 100 (+4) fit on a line.
  EXPECT_EQ(wrap[0].y0, wrap[1].y0);
  // A third item would need 3 × 100 + 2 × 4 = 308 points, more than the 280 available, so five
  // items break into lines of 2, 2 and 1. Lines are 20 + 4 = 24 apart, and the bounds are 68 high
  // with no gap after the last line.
  EXPECT_GT(wrap[2].y0, wrap[1].y0);
  EXPECT_FLOAT_EQ(wrap[2].x0, 10);
  EXPECT_FLOAT_EQ(wrap[1].x0, 114);
  EXPECT_FLOAT_EQ(wrap[4].y0, wrap[2].y0 + 24);  // the third line
  EXPECT_FLOAT_EQ(wrap_bounds.height(), 3 * 20 + 2 * 4);
}

TEST(Rows, AnItemOfUnknownWidthSettlesOnTheNextFrameAndAsksForIt) {
  HeadlessUi h;
  ui::Rect last;
  auto draw = [&](ui::Context& ctx) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(300, 100));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::Begin("unknown", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::PopStyleVar();
    // The row's id stays the same in both frames, so a width learnt in the first can serve the
    // second.
    ui::Row row(ctx, ui::text_id("r"), ui::RowLayout::RightToLeft, 0);
    last = row.item([&] { ImGui::Dummy(ImVec2(50, 10)); });
    ImGui::End();
  };
  h.frame(draw);
  // Painted at the right edge already; the hit area catches up next frame.
  EXPECT_EQ(last, (ui::Rect{250, 0, 300, 10}));
  EXPECT_TRUE(h.ctx().repaint_requested());
  (void)h.ctx().take_repaint_deadline();
  // The first frame's request is taken before this one, so the last check tells whether the second
  // frame asked again. It must not: a row that kept asking once its width is known would repaint
  // without end.
  h.frame(draw);
  EXPECT_EQ(last, (ui::Rect{250, 0, 300, 10}));
  EXPECT_FALSE(h.ctx().repaint_requested());
}

}  // namespace
}  // namespace vessarin::app::testing
