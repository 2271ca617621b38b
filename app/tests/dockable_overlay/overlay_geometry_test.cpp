// The seam dockables' placement rules without a window: popper sides and
// sizes, handles on short seams, the snap preview's ghost, click-away,
// docking distance, inverted ranges and coordinates that are not numbers.
#include "dockable_overlay/overlay_geometry.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vessarin::dockable_overlay {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(PopperSide, PicksTheMostRoomAmongFittingSidesTiesToTheLaterAndTheMostRoomWhenNoneFits) {
  struct Case {
    const char* what;
    Rect fab, screen;
    float w, h;
    PopperSide side;
  };
  const Case cases[] = {
      // Wider than tall: left has more room than above, and both fit.
      {"bottom-right FAB", {1100, 600, 1148, 648}, {0, 0, 1200, 700}, 300, 200, PopperSide::Left},
      {"equal rooms left and right", {475, 130, 525, 170}, {0, 0, 1000, 300}, 300, 200, PopperSide::Right},
      {"no side fits", {150, 100, 200, 150}, {0, 0, 400, 300}, 600, 400, PopperSide::Right},
      {"top-left FAB", {10, 10, 58, 58}, {0, 0, 800, 600}, 300, 200, PopperSide::Right},
      {"tall window, FAB at the top", {100, 10, 148, 58}, {0, 0, 250, 900}, 300, 200, PopperSide::Below},
  };
  for (const Case& c : cases) EXPECT_EQ(choose_popper_side(c.fab, c.screen, c.w, c.h), c.side) << c.what;
}

TEST(PopperRect, ShrinksAcrossItsSideToTheRoomLess18NeverBelow80) {
  const Rect screen{0, 0, 400, 300};
  // 200 points right of the FAB: 182 wide.
  Rect r = popper_rect({150, 100, 200, 150}, screen, PopperSide::Right, 600, 400);
  EXPECT_FLOAT_EQ(r.width(), 182);
  EXPECT_FLOAT_EQ(r.x0, 210);
  EXPECT_FLOAT_EQ(r.height(), 284);  // the screen less 16
  // 20 points of room: 80 wide, kept 8 points inside the screen.
  r = popper_rect({330, 100, 380, 150}, screen, PopperSide::Right, 600, 400);
  EXPECT_FLOAT_EQ(r.width(), 80);
  EXPECT_FLOAT_EQ(r.x0, 400 - 80 - 8);
  // A requested size below the floor is raised to 200 x 140.
  r = popper_rect({600, 300, 648, 348}, {0, 0, 1000, 800}, PopperSide::Left, 50, 50);
  EXPECT_FLOAT_EQ(r.width(), 200);
  EXPECT_FLOAT_EQ(r.height(), 140);
  EXPECT_FLOAT_EQ(r.x1, 590);
  EXPECT_FLOAT_EQ(r.y0, 324 - 0.55f * 140);
  // A window smaller than the floors: every bound takes its lower end.
  r = popper_rect({10, 10, 20, 20}, {0, 0, 60, 40}, PopperSide::Below, 300, 300);
  EXPECT_FLOAT_EQ(r.x0, 8);
  EXPECT_FLOAT_EQ(r.y0, 8);
  EXPECT_FLOAT_EQ(r.width(), 120);
  EXPECT_FLOAT_EQ(r.height(), 80);
}

TEST(SeamHandle, StaysInsideTheSeamAndTakesTheLowerBoundOnShortSeams) {
  struct Case {
    const char* what;
    Rect seam;
    float anchor_y;
    float y;
  };
  const Case cases[] = {
      {"middle of a tall seam", {800, 0, 1200, 600}, 300, 280},
      {"near the top", {800, 0, 1200, 600}, 5, 4},
      {"near the bottom", {800, 0, 1200, 600}, 599, 556},
      {"seam 39 tall", {800, 100, 1200, 139}, 120, 104},
      {"seam 10 tall", {800, 100, 1200, 110}, 105, 104},
  };
  for (const Case& c : cases) {
    const Point at = clamp_handle_on_seam(c.seam, c.anchor_y, 28, 40);
    EXPECT_FLOAT_EQ(at.x, 773) << c.what;  // overlaps the seam by 1 point
    EXPECT_FLOAT_EQ(at.y, c.y) << c.what;
  }
}

TEST(SnapIndicator, OnAFortyPointSeamTheGhostSitsFourPointsBelowTheTop) {
  for (const float y : {0.0f, 120.0f, 500.0f}) {
    const auto s = snap_indicator({700, 100, 1000, 140}, y);
    ASSERT_TRUE(s);
    EXPECT_FLOAT_EQ(s->ghost.y0, 104) << y;
    EXPECT_FLOAT_EQ(s->ghost.height(), 40);
    EXPECT_FLOAT_EQ(s->ghost.width(), 28);
    EXPECT_FLOAT_EQ(s->halo.x0, s->ghost.x0 - 3);
  }
  // A tall seam puts the ghost at the FAB's height.
  const auto tall = snap_indicator({700, 0, 1000, 800}, 400);
  ASSERT_TRUE(tall);
  EXPECT_FLOAT_EQ(tall->ghost.y0, 380);
  EXPECT_FLOAT_EQ(tall->line_from.x, 700);
  EXPECT_FALSE(snap_indicator({700, 0, 1000, 800}, kNaN));
  EXPECT_FALSE(snap_indicator({kNaN, 0, 1000, 800}, 10));
}

TEST(ClickAway, DismissesOnlyAnOpenUnlockedDockablePressedFarEnoughAway) {
  const Rect panel{100, 100, 300, 300};
  const Rect handle{330, 180, 358, 220};
  struct Case {
    const char* what;
    bool open, locked;
    std::optional<Point> press;
    bool dismissed;
  };
  const Case cases[] = {
      {"20 points left of the panel", true, false, Point{80, 200}, false},
      {"25 points left of the panel", true, false, Point{75, 200}, true},
      {"25 points below", true, false, Point{200, 325}, true},
      {"24 points away, on the grown edge", true, false, Point{76, 200}, false},
      {"beside the handle", true, false, Point{362, 200}, false},
      {"past the handle", true, false, Point{365, 200}, true},
      {"locked", true, true, Point{10, 10}, false},
      {"closed", false, false, Point{10, 10}, false},
      {"no press", true, false, std::nullopt, false},
      {"a press that is not a number", true, false, Point{kNaN, 10}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(clicked_outside_dockable(c.open, c.locked, c.press, panel, handle, std::nullopt), c.dismissed) << c.what;
  }
  // A FAB counts like a handle.
  EXPECT_FALSE(clicked_outside_dockable(true, false, Point{50, 50}, panel, std::nullopt, Rect{40, 40, 60, 60}));
}

TEST(NearSeam, WithinFiftySixPointsOfTheSeamAndTwentyEightBeyondItsEnds) {
  const Rect seam{800, 100, 1200, 600};
  const auto box = [](float cx, float cy) { return Rect{cx - 28, cy - 15, cx + 28, cy + 15}; };
  EXPECT_TRUE(near_agent_seam(box(750, 300), seam));
  EXPECT_TRUE(near_agent_seam(box(744, 300), seam));   // 56: inclusive
  EXPECT_FALSE(near_agent_seam(box(740, 300), seam));  // 60
  EXPECT_TRUE(near_agent_seam(box(856, 300), seam));   // right of the seam too
  EXPECT_TRUE(near_agent_seam(box(780, 628), seam));
  EXPECT_FALSE(near_agent_seam(box(780, 629), seam));
  EXPECT_FALSE(near_agent_seam(box(780, 300), Rect{800, 100, 800, 600}));  // no seam
  EXPECT_FALSE(near_agent_seam(Rect{kNaN, 0, 10, 10}, seam));
}

TEST(Clamps, InvertedRangesYieldTheirLowerBound) {
  EXPECT_FLOAT_EQ(clamp_safe(5, 10, 0), 10);
  EXPECT_FLOAT_EQ(clamp_safe(-5, 0, 10), 0);
  EXPECT_FLOAT_EQ(clamp_safe(50, 0, 10), 10);
  // A FAB larger than the screen sits at the top-left bound.
  EXPECT_EQ(clamp_fab_position({0, 0, 20, 20}, 300, 300, 56, 30), (Point{4, 4}));
  // A FAB far outside the screen is brought back inside it.
  EXPECT_EQ(clamp_fab_position({0, 0, 800, 600}, 1e30f, -1e30f, 56, 30), (Point{740, 4}));
  // A panel taller than the seam starts at the seam's top.
  EXPECT_FLOAT_EQ(dock_top_from_anchor(0, 100, 0.9f, 160), 0);
  EXPECT_FLOAT_EQ(dock_top_from_anchor(0, 1000, 0.5f, 200), 500 - 144);
}

TEST(Anchor, IsKeptWithinTheSeamAndFallsBackWhenNotANumber) {
  EXPECT_FLOAT_EQ(usable_anchor(2, 0.4f), 0.95f);
  EXPECT_FLOAT_EQ(usable_anchor(-1, 0.4f), 0.05f);
  EXPECT_FLOAT_EQ(usable_anchor(kNaN, 0.4f), 0.4f);
  EXPECT_FLOAT_EQ(usable_anchor(std::numeric_limits<float>::infinity(), 0.55f), 0.55f);
  EXPECT_FLOAT_EQ(anchor_from_y(100, 300, 150, 0.9f), 0.25f);
  EXPECT_FLOAT_EQ(anchor_from_y(100, 100, 150, 0.9f), 0.95f);  // a flat seam counts as 1 point
  EXPECT_FLOAT_EQ(anchor_from_y(100, 300, kNaN, 0.9f), 0.9f);
}

TEST(CompactHandle, GrowsFromFourteenToTwentyEightWithTheEasedFactor) {
  EXPECT_EQ(compact_handle_size(0), (std::pair<float, float>{14, 0}));
  EXPECT_EQ(compact_handle_size(1), (std::pair<float, float>{28, 1}));
  const auto [w, f] = compact_handle_size(0.5f);
  EXPECT_FLOAT_EQ(f, 0.875f);
  EXPECT_FLOAT_EQ(w, 14 + 14 * 0.875f);
  EXPECT_FLOAT_EQ(ease_out(kNaN), 0);
  EXPECT_FLOAT_EQ(ease_out(3), 1);
}

TEST(Notch, PointsFromTheFacingEdgeAndStaysSixteenInsideIt) {
  const Rect panel{100, 100, 300, 400};
  // Side 0: the right edge, at the handle's centre.
  auto n = notch_shape(panel, Rect{330, 190, 358, 230}, PopperSide::Left, 1, 12);
  ASSERT_TRUE(n);
  EXPECT_EQ(n->triangle[2], (Point{312, 210}));
  EXPECT_EQ(n->triangle[0], (Point{300.25f, 202}));
  EXPECT_FLOAT_EQ(n->cover_width, 4);  // 2 x (max(1, 1.5) + 0.5)
  // A target beyond the edge's end: the notch stays 16 inside it.
  n = notch_shape(panel, Rect{330, 900, 358, 940}, PopperSide::Left, 1, 12);
  ASSERT_TRUE(n);
  EXPECT_FLOAT_EQ(n->triangle[2].y, 384);
  // Side 1 (the left edge), 2 (the bottom), 3 (the top).
  n = notch_shape(panel, Rect{40, 200, 80, 240}, PopperSide::Right, 1, 10);
  ASSERT_TRUE(n);
  EXPECT_EQ(n->triangle[2], (Point{90, 220}));
  n = notch_shape(panel, Rect{180, 420, 220, 460}, PopperSide::Above, 1, 10);
  ASSERT_TRUE(n);
  EXPECT_EQ(n->triangle[2], (Point{200, 407}));
  EXPECT_FLOAT_EQ(n->cover_width, 2);
  n = notch_shape(panel, Rect{180, 40, 220, 80}, PopperSide::Below, 1, 10);
  ASSERT_TRUE(n);
  EXPECT_EQ(n->triangle[2], (Point{200, 93}));
  // An edge shorter than 32 points: the lower bound.
  n = notch_shape(Rect{100, 100, 300, 120}, Rect{330, 500, 358, 540}, PopperSide::Left, 1, 12);
  ASSERT_TRUE(n);
  EXPECT_FLOAT_EQ(n->triangle[2].y, 116);
  EXPECT_FALSE(notch_shape(Rect{kNaN, 100, 300, 400}, Rect{330, 190, 358, 230}, PopperSide::Left, 1, 12));
  EXPECT_FALSE(notch_shape_right(300, kNaN, 1, 10));
}

}  // namespace
}  // namespace vessarin::dockable_overlay
