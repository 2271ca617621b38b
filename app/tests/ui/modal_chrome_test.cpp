// Floating windows with the title strip in headless frames: default
// position, drags, the clamp, the close button and forgetting on close.
#include <gtest/gtest.h>
#include <imgui.h>

#include <limits>

#include "support/headless_ui.hpp"
#include "ui/modal_chrome.hpp"

namespace vessarin::app::testing {
namespace {

TEST(ModalChrome, ClampKeepsAGrabbablePartOnScreenAndNeverInverts) {
  const ui::Rect screen{0, 0, 800, 600};
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    ImVec2 pos, delta, out;
  };
  const Case cases[] = {
      {{100, 100}, {30, -10}, {130, 90}},   {{700, 100}, {200, 0}, {680, 100}},
      {{100, 100}, {-500, -500}, {0, 0}},   {{100, 500}, {0, 200}, {100, 540}},
      {{100, 100}, {nan, 5}, {100, 100}},
  };
  for (const auto& c : cases) {
    const ImVec2 got = ui::clamp_dragged_position(c.pos, c.delta, screen);
    EXPECT_FLOAT_EQ(got.x, c.out.x);
    EXPECT_FLOAT_EQ(got.y, c.out.y);
  }
  // A screen narrower than 120 points pins the window to its left edge.
  const ImVec2 pinned = ui::clamp_dragged_position({10, 10}, {50, 0}, ui::Rect{0, 0, 100, 50});
  EXPECT_FLOAT_EQ(pinned.x, 0);
  EXPECT_FLOAT_EQ(pinned.y, 0);
}

TEST(ModalChrome, OpensAtTheDefaultMovesByTheDragAndForgetsOnClose) {
  HeadlessUi h(1000, 800, vessarin_fonts());
  bool open = true;
  ui::Rect r;
  auto draw = [&](ui::Context& ctx) {
    r = ui::floating_window(ctx, "mission_detail", "A mission with a title far longer than the strip can hold", open,
                            {}, [] { ImGui::TextUnformatted("Body"); });
  };
  h.frame(draw);
  h.frame(draw);
  EXPECT_FLOAT_EQ(r.x0, 500 - 210);
  EXPECT_FLOAT_EQ(r.y0, 400 - 180);
  // Drag the strip by (30, -10).
  const float sx = r.x0 + 40, sy = r.y0 + 20;
  h.move(sx, sy);
  h.frame(draw);
  h.press();
  h.frame(draw);
  h.move(sx + 30, sy - 10);
  h.frame(draw);
  h.release();
  h.frame(draw);
  h.frame(draw);
  EXPECT_FLOAT_EQ(r.x0, 500 - 210 + 30);
  EXPECT_FLOAT_EQ(r.y0, 400 - 180 - 10);
  // The close button at the strip's right end closes it and forgets the position.
  h.click(r.x1 - 18 - 8 /* the window's padding */, r.y0 + 8 + 16, draw);
  EXPECT_FALSE(open);
  EXPECT_FALSE(h.ctx().memory().contains(ui::modal_pos_key("mission_detail")));
  open = true;
  h.frame(draw);
  h.frame(draw);
  EXPECT_FLOAT_EQ(r.x0, 500 - 210);
  // Past the right edge: 120 points stay on screen.
  h.move(r.x0 + 40, r.y0 + 20);
  h.frame(draw);
  h.press();
  h.frame(draw);
  h.move(990, r.y0 + 20);
  h.frame(draw);
  h.move(999, r.y0 + 20);
  h.frame(draw);
  h.release();
  h.frame(draw);
  h.frame(draw);
  EXPECT_FLOAT_EQ(r.x0, 1000 - 120);
}

}  // namespace
}  // namespace vessarin::app::testing
