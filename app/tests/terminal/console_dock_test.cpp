// The Console's dock geometry and texts: the attached panel's size and place
// (automatic and kept heights, the room left of the seam, the open
// animation's sizes), the tab and button sizes with running tasks, the
// popper's wanted size and its clamps, the grips' new sizes, the hover
// texts; and, drawn headless, a drag of the attached panel's top grip and a
// floating button dropped near the seam.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "support/headless_ui.hpp"
#include "terminal/console_dock.hpp"

namespace vessarin::app::console_dock {
namespace {

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

TEST(ConsoleDockGeometry, TheAttachedPanelsSizeAndPlace) {
  const Rect screen{0, 0, 1600, 1000};
  struct Case {
    Rect seam;
    float width, height;
    float want_w, want_h;
  };
  const Case cases[] = {
      // Automatic height: half the seam, at least 160; a seam of 100 gives 160.
      {Rect{1000, 100, 1400, 900}, 420, 0, 420, 400},
      {Rect{1000, 100, 1400, 200}, 420, 0, 420, 160},
      // A kept height: at least 140, at most max(seam height, 160).
      {Rect{1000, 100, 1400, 900}, 420, 100, 420, 140},
      {Rect{1000, 100, 1400, 900}, 420, 5000, 420, 800},
      // A width that is not a number is 420, one out of range is held to 280..900.
      {Rect{1000, 100, 1400, 900}, kNan, 0, 420, 400},
      {Rect{1000, 100, 1400, 900}, 5000, 0, 900, 400},
      // The seam at x = 300: 254 points of room cut a 420-point width.
      {Rect{300, 100, 700, 900}, 420, 0, 254, 400},
      // No room at all: the least of the width and 48.
      {Rect{20, 100, 700, 900}, 420, 0, 48, 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.seam.x0) + " " + std::to_string(c.width) + " " + std::to_string(c.height));
    const AttachedPlace open = attached_place(c.seam, screen, c.width, c.height, 0.9f, 1.0f);
    EXPECT_FLOAT_EQ(open.panel.width(), c.want_w);
    EXPECT_FLOAT_EQ(open.panel.height(), c.want_h);
    EXPECT_FLOAT_EQ(open.panel.x1, std::max(c.seam.x0 - c.want_w - 38, 8.0f) + c.want_w);
    EXPECT_GE(open.panel.y0, c.seam.y0);
    EXPECT_GE(open.notch_y, open.panel.y0 + 16);
    EXPECT_LE(open.notch_y, open.panel.y1 - 16);
  }
  // A panel taller than its seam sits at the seam's top.
  const AttachedPlace tall = attached_place(Rect{1000, 100, 1400, 200}, screen, 420, 0, 0.9f, 1.0f);
  EXPECT_FLOAT_EQ(tall.panel.y0, 100);
  // Opening: from 55 % of the height (at least 80) and 48 points wide.
  const AttachedPlace start = attached_place(Rect{1000, 100, 1400, 900}, screen, 420, 0, 0.9f, 0.0f);
  EXPECT_FLOAT_EQ(start.panel.height(), 220);
  EXPECT_FLOAT_EQ(start.panel.width(), 48);
  // A ratio that is not a number is 0.9 of the seam.
  EXPECT_FLOAT_EQ(attached_place(Rect{1000, 100, 1400, 900}, screen, 420, 0, kNan, 1).anchor_y, 100 + 0.9f * 800);
}

TEST(ConsoleDockGeometry, TheTabTheButtonAndThePopper) {
  const Rect seam{1000, 100, 1400, 900};
  EXPECT_FLOAT_EQ(handle_rect(seam, 0.5f, 28, 0).height(), 40);
  EXPECT_FLOAT_EQ(handle_rect(seam, 0.5f, 28, 2).height(), 64);
  EXPECT_FLOAT_EQ(handle_rect(seam, 0.5f, 14, 0).width(), 14);

  const Rect screen{0, 0, 1600, 1000};
  const Rect idle = fab_rect(std::nullopt, screen, 0);
  EXPECT_EQ(idle, (Rect{1600 - 48 - 16, 1000 - 48 - 34, 1600 - 16, 1000 - 34}));
  EXPECT_FLOAT_EQ(fab_rect(std::nullopt, screen, 3).width(), 56);
  // A kept place off the window comes back inside it.
  const Rect kept = fab_rect(DockPoint{5000, -300}, screen, 0);
  EXPECT_LE(kept.x1, screen.x1);
  EXPECT_GE(kept.y0, screen.y0);

  struct Case {
    Rect screen;
    float width, height;
    float want_w, want_h;
  };
  const Case cases[] = {
      // Not set: 0.55 and 0.38 of the window held to 360..900 and 200..520.
      {Rect{0, 0, 500, 400}, 0, 0, 360, 200},
      {Rect{0, 0, 2000, 2000}, 0, 0, 900, 520},
      // Kept: within 0.9 of the window's width (at least 360), 0.85 of its height (at least 200).
      {Rect{0, 0, 500, 400}, 800, 900, 450, 340},
      {Rect{0, 0, 1600, 1000}, 300, 100, 300, 160},
      // Not numbers: not set.
      {Rect{0, 0, 1600, 1000}, kNan, kNan, 880, 380},
  };
  for (const Case& c : cases) {
    const auto [w, h] = popper_size(c.screen, c.width, c.height);
    EXPECT_FLOAT_EQ(w, c.want_w) << c.screen.width() << " " << c.width;
    EXPECT_FLOAT_EQ(h, c.want_h) << c.screen.height() << " " << c.height;
  }
  // The popper grows out of the button.
  const Rect fab = fab_rect(std::nullopt, screen, 0);
  EXPECT_EQ(popper_place(fab, screen, 0, 0, 0).panel, fab);
  const Rect open = popper_place(fab, screen, 0, 0, 1).panel;
  EXPECT_FLOAT_EQ(open.width(), 880);
  EXPECT_FLOAT_EQ(open.height(), 380);
}

TEST(ConsoleDockGeometry, TheGripsNewSizes) {
  // The top grip past the top stops at the seam's tallest; below 140 it stops too.
  EXPECT_FLOAT_EQ(attached_height_after_drag(400, -5000, 800), 800);
  EXPECT_FLOAT_EQ(attached_height_after_drag(400, 5000, 800), 140);
  EXPECT_FLOAT_EQ(attached_height_after_drag(400, -20, 800), 420);
  EXPECT_FLOAT_EQ(attached_height_after_drag(400, kNan, 800), 140);
  // The left grip: the seam's x less the pointer's less 10, in 280..900.
  EXPECT_FLOAT_EQ(attached_width_from_pointer(1000, 500), 490);
  EXPECT_FLOAT_EQ(attached_width_from_pointer(1000, 900), 280);
  EXPECT_FLOAT_EQ(attached_width_from_pointer(1000, -2000), 900);
  EXPECT_FLOAT_EQ(attached_width_from_pointer(1000, kNan), 420);
  const Rect screen{0, 0, 1600, 1000};
  // The popper's: Hmax = 850 here, Wmax = 1100.
  EXPECT_FLOAT_EQ(popper_height_after_drag(300, -40, true, screen), 340);
  EXPECT_FLOAT_EQ(popper_height_after_drag(300, 40, false, screen), 340);
  EXPECT_FLOAT_EQ(popper_height_after_drag(300, 5000, false, screen), 850);
  EXPECT_FLOAT_EQ(popper_height_after_drag(300, 5000, true, screen), 160);
  EXPECT_FLOAT_EQ(popper_width_after_drag(400, -40, true, screen), 440);
  EXPECT_FLOAT_EQ(popper_width_after_drag(400, 5000, false, screen), 900);
  EXPECT_FLOAT_EQ(popper_width_after_drag(400, 5000, true, screen), 280);
  // A narrow window: Wmax = 360 keeps the width at most 360.
  EXPECT_FLOAT_EQ(popper_width_after_drag(400, 100, false, Rect{0, 0, 300, 300}), 360);
}

TEST(ConsoleDockTexts, TheTabsAndTheButtonsHoverTexts) {
  EXPECT_EQ(handle_hover(true, false, 2), "Drag to move Console attach point");
  EXPECT_EQ(handle_hover(false, true, 0), "Close Console \u00b7 Ctrl+` / Alt+T\nDrag to move attach point");
  EXPECT_EQ(handle_hover(false, false, 2),
            "Open Console \u00b7 2 task(s) \u00b7 Ctrl+` / Alt+T\nDrag to move attach point");
  EXPECT_EQ(handle_hover(false, false, 0),
            "Open Console (attached to agent) \u00b7 Ctrl+` / Alt+T\nDrag to move attach point");
  using Pair = std::pair<std::string, std::string>;
  EXPECT_EQ(fab_hover(true, true, true, 1), (Pair{"Release to dock Console on the agent seam", ""}));
  EXPECT_EQ(fab_hover(true, false, false, 0),
            (Pair{"Drag to place Console \u00b7 near the agent seam to re-dock", ""}));
  EXPECT_EQ(fab_hover(false, false, true, 3),
            (Pair{"Collapse Console \u00b7 3 task(s) \u00b7 Ctrl+` / Alt+T",
                  "Drag to move (popper follows) \u00b7 drag to agent seam to re-dock"}));
  EXPECT_EQ(fab_hover(false, false, true, 0),
            (Pair{"Collapse Console \u00b7 Ctrl+` / Alt+T",
                  "Drag to move (popper follows) \u00b7 drag to agent seam to re-dock"}));
  EXPECT_EQ(fab_hover(false, false, false, 1),
            (Pair{"Open Console \u00b7 1 task(s) \u00b7 Ctrl+` / Alt+T", "Drag to place \u00b7 drag to agent seam to re-dock"}));
  EXPECT_EQ(fab_hover(false, false, false, 0),
            (Pair{"Open Console \u00b7 Ctrl+` / Alt+T", "Drag to place \u00b7 drag to agent seam to re-dock"}));
}

// Drawn headless: the open attached panel's top grip dragged up asks for a
// taller Console; a floating button dropped beside the seam docks it open.
TEST(ConsoleDockDrawing, ATopGripDragAndAButtonDroppedNearTheSeam) {
  testing::HeadlessUi h(1600, 1000, testing::vessarin_fonts());
  DockFrame frame;
  frame.screen = Rect{0, 0, 1600, 1000};
  frame.seam = Rect{1000, 100, 1400, 900};
  DockableState s;
  s.attached = true;
  s.open = true;
  s.anchor_ratio = 0.9f;
  ConsoleDockInputs in;
  int bodies = 0;
  auto draw = [&](ui::Context& ctx) {
    draw_panel(ctx, s, frame, in, [&](ui::Context&, float) { ++bodies; });
    draw_handle_or_fab(ctx, s, frame, in);
  };
  for (int i = 0; i < 60 && !(s.panel_rect && s.panel_rect->height() >= 399.5f); ++i) h.frame(draw);
  ASSERT_TRUE(s.panel_rect);
  ASSERT_NEAR(s.panel_rect->height(), 400, 0.5f);
  EXPECT_GT(bodies, 0);
  const Rect panel = *s.panel_rect;
  const float gx = (panel.x0 + panel.x1) / 2, gy = panel.y0 - 3;
  h.move(gx, gy);
  h.frame(draw);
  h.press();
  h.frame(draw);
  h.move(gx, gy - 30);
  h.frame(draw);
  ASSERT_TRUE(s.pending_save);
  ASSERT_TRUE(s.pending_save->height);
  EXPECT_NEAR(*s.pending_save->height, 430, 0.5f);
  h.release();
  h.frame(draw);

  // Floating, its button dragged next to the seam and let go: docked, open.
  s = DockableState{};
  s.attached = false;
  s.open = false;
  s.fab = DockPoint{900, 500};
  h.frame(draw);
  ASSERT_TRUE(s.fab_rect);
  const Rect fab = *s.fab_rect;
  h.move((fab.x0 + fab.x1) / 2, (fab.y0 + fab.y1) / 2);
  h.frame(draw);
  h.press();
  h.frame(draw);
  for (int step = 1; step <= 4; ++step) {
    h.move((fab.x0 + fab.x1) / 2 + 20 * step, (fab.y0 + fab.y1) / 2);
    h.frame(draw);
  }
  h.release();
  h.frame(draw);
  EXPECT_TRUE(s.attached);
  EXPECT_TRUE(s.open);
  EXPECT_NEAR(s.anchor_ratio, ((fab.y0 + fab.y1) / 2 - 100) / 800, 0.01f);
}

}  // namespace
}  // namespace vessarin::app::console_dock
