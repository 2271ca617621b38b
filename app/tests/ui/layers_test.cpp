// Modals, popups and anchored areas in headless frames.
#include <gtest/gtest.h>
#include <imgui.h>

#include "support/headless_ui.hpp"
#include "ui/layers.hpp"

namespace vessarin::app::testing {
namespace {

// Both flags outlive the frames: draw() clears one when its modal asks to close, and from the next
// frame that modal is skipped, so its response keeps the values of the last frame that drew it.
// The one shown second is expected on top.
struct TwoModals {
  bool lower_open = true, upper_open = true;
  ui::ModalResponse lower, upper;
  void draw(ui::Context& ctx) {
    if (lower_open) {
      lower = ui::Modal("lower").size(300, 200).show(ctx, [] { ImGui::TextUnformatted("lower"); });
      if (lower.close_requested) lower_open = false;
    }
    if (upper_open) {
      upper = ui::Modal("upper").size(200, 100).show(ctx, [] { ImGui::TextUnformatted("upper"); });
      if (upper.close_requested) upper_open = false;
    }
  }
};

TEST(Modals, EscapeClosesOnlyTheTopmostAndAModalUnderAnotherIgnoresIt) {
  HeadlessUi h(800, 600);
  TwoModals m;
  auto draw = [&](ui::Context& ctx) { m.draw(ctx); };
  h.frame(draw);
  h.frame(draw);
  EXPECT_TRUE(m.upper.topmost);
  EXPECT_FALSE(m.lower.topmost);
  // The key is queued before the frame that handles it. If the lower modal also took this Escape,
  // one press would close both.
  h.key(ui::Key::Escape);
  h.frame(draw);
  EXPECT_FALSE(m.upper_open);
  EXPECT_TRUE(m.lower_open);
  EXPECT_FALSE(m.lower.escape);
  h.frame(draw);  // the upper one was still drawn the frame before
  h.frame(draw);  // the lower one is the topmost now
  EXPECT_TRUE(m.lower.topmost);
  h.key(ui::Key::Escape);
  h.frame(draw);
  EXPECT_FALSE(m.lower_open);
}

TEST(Modals, ABackdropClickClosesButAClickInsideDoesNot) {
  HeadlessUi h(800, 600);
  bool open = true;
  ui::ModalResponse r;
  int inside_clicks = 0;
  auto draw = [&](ui::Context& ctx) {
    // Once closed, the lambda leaves r alone, so backdrop_clicked, checked at the end, still comes
    // from the frame that closed the modal.
    if (!open) return;
    r = ui::Modal("m").size(300, 200).show(ctx, [&] {
      if (ImGui::Button("Inside", ImVec2(100, 30))) ++inside_clicks;
    });
    if (r.close_requested) open = false;
  };
  h.frame(draw);
  h.frame(draw);
  EXPECT_EQ(r.rect, (ui::Rect{250, 200, 550, 400}));  // centred
  // The point is (292, 222); the button spans 262 to 362 across and 212 to 242 down.
  h.click(260 + 12 + 20, 200 + 12 + 10, draw);  // the button, inside the 12-point margin
  EXPECT_EQ(inside_clicks, 1);
  EXPECT_TRUE(open);
  h.click(50, 50, draw);
  EXPECT_FALSE(open);
  EXPECT_TRUE(r.backdrop_clicked);
}

TEST(Popups, AnOutsideClickClosesAndAnInsideClickDoesNot) {
  HeadlessUi h(800, 600);
  bool open = true;
  ui::PopupResponse r;
  int item_clicks = 0;
  auto draw = [&](ui::Context& ctx) {
    r = ui::popup(ctx, "menu", open, ImVec2(100, 100), [&] {
      if (ImGui::Button("Item", ImVec2(120, 24))) ++item_clicks;
    });
  };
  h.frame(draw);
  h.frame(draw);
  ASSERT_GT(r.rect.width(), 0);
  EXPECT_FLOAT_EQ(r.rect.x0, 100);
  h.click(r.rect.x0 + 20, r.rect.y0 + 15, draw);
  EXPECT_EQ(item_clicks, 1);
  EXPECT_TRUE(open);
  // The press is spelled out because each draw replaces r: closed has to be read after the press
  // frame, before the release frame overwrites it. It also shows that the popup closes on the
  // press.
  h.move(600, 500);
  h.frame(draw);
  h.press();
  h.frame(draw);
  EXPECT_FALSE(open);
  EXPECT_TRUE(r.closed);
  h.release();
  h.frame(draw);
}

TEST(Areas, AreAnchoredToTheirCorner) {
  HeadlessUi h(800, 600);
  ui::Rect br, tl;
  auto draw = [&](ui::Context& ctx) {
    br = ui::anchored_area(ctx, "br", ui::Corner::BottomRight, ImVec2(16, 64), [] { ImGui::Dummy(ImVec2(100, 40)); });
    tl = ui::anchored_area(ctx, "tl", ui::Corner::TopLeft, ImVec2(10, 10), [] { ImGui::Dummy(ImVec2(50, 20)); },
                           false);
  };
  h.frame(draw);
  h.frame(draw);
  // Offsets run inward from the corner, so the right edge is at 784 and the bottom at 536. The
  // area passed false has no margins: 50 by 20 of content at (10, 10) ends at (60, 30).
  EXPECT_FLOAT_EQ(br.x1, 800 - 16);
  EXPECT_FLOAT_EQ(br.y1, 600 - 64);
  EXPECT_FLOAT_EQ(br.width(), 116);  // content and margins of 8
  EXPECT_EQ(tl, (ui::Rect{10, 10, 60, 30}));
}

}  // namespace
}  // namespace vessarin::app::testing
