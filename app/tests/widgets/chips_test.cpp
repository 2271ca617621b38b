/*
 * Checks the arithmetic behind the transcript's small widgets, without drawing anything: strict
 * hex colours, a meter's colour and filled fraction, chip fills, the way back from premultiplied
 * to straight alpha, the pulse over time and the points of a curve. Each test calls plain
 * functions with fixed input and shares no state with the others. Several expected values depend
 * on how the functions round.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "widgets/chips.hpp"
#include "widgets/row_widgets.hpp"

namespace vessarin::widgets {
namespace {

TEST(ParseHexColor, StrictSixDigitsAfterAHash) {
  EXPECT_EQ(parse_hex_color("#aabbcc"), ui::Color32::rgb(0xaa, 0xbb, 0xcc));
  EXPECT_EQ(parse_hex_color("#FF6B6B"), ui::Color32::rgb(255, 107, 107));
  EXPECT_EQ(parse_hex_color("#000000"), ui::Color32::rgb(0, 0, 0));
  for (const char* bad : {"abc", "#abcdeg", " #aabbcc", "#aabbcc ", "aabbcc", "#abc", "#aabbccdd", "", "#",
                          "##aabbc", "#aabb\xc3\xa9"}) {
    EXPECT_EQ(parse_hex_color(bad), std::nullopt) << bad;
  }
}

TEST(MeterCard, ColourAndFraction) {
  struct Case {
    std::uint64_t count, limit;
    ui::Color32 color;
    float fraction;
  };
  // Amber starts where the count reaches the limit, and the fraction stops at 1, as for 3 of 2. A
  // limit of 0 stays green and empty even with a count of 5, which also avoids a division by zero.
  const Case cases[] = {
      {1, 1, kAmber, 1.0f}, {0, 0, kGreen, 0.0f},  {3, 2, kAmber, 1.0f},          {1, 4, kGreen, 0.25f},
      {5, 0, kGreen, 0.0f}, {0, 1, kGreen, 0.0f},  {UINT64_MAX, UINT64_MAX, kAmber, 1.0f},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(meter_color(c.count, c.limit), c.color) << c.count << "/" << c.limit;
    EXPECT_FLOAT_EQ(meter_fraction(c.count, c.limit), c.fraction) << c.count << "/" << c.limit;
  }
}

TEST(AccentChip, FillFactorByTheme) {
  EXPECT_FLOAT_EQ(chip_fill_factor(true), 0.16f);
  EXPECT_FLOAT_EQ(chip_fill_factor(false), 0.10f);
  // Amber × 0.16, all four channels: (40.8+0.5, 28.8+0.5, 13.44+0.5, 40.8+0.5) truncated.
  EXPECT_EQ(ui::scale_color(kAmber, 0.16f), ui::Color32::rgba(41, 29, 13, 41));
}

TEST(StraightAlpha, UndoesThePremultiplication) {
  // Blue comes back as 81, not 84: 13 × 255 / 41 = 80.9, as the earlier truncation to 13 cannot be
  // undone. Zero alpha has nothing to divide by and gives transparent.
  EXPECT_EQ(to_straight_alpha(ui::Color32::rgba(41, 29, 13, 41)), ui::Color32::rgba(255, 180, 81, 41));
  EXPECT_EQ(to_straight_alpha(kAmber), kAmber);
  EXPECT_EQ(to_straight_alpha(ui::Color32::rgba(9, 9, 9, 0)), ui::Color32::transparent());
}

TEST(PulseColor, FactorFollowsTheClock) {
  EXPECT_FLOAT_EQ(pulse_factor(0), 0.75f);
  EXPECT_NEAR(pulse_factor(std::numbers::pi / 8.4), 1.0f, 1e-6);   // sin = 1
  EXPECT_NEAR(pulse_factor(3 * std::numbers::pi / 8.4), 0.5f, 1e-6);  // sin = -1
  for (double t = 0; t < 10; t += 0.37) {
    EXPECT_GE(pulse_factor(t), 0.5f);
    EXPECT_LE(pulse_factor(t), 1.0f);
  }
}

TEST(QuadraticCurve, SixPointsEndingAtTheEnd) {
  std::vector<ImVec2> points{ImVec2(0, 0)};
  push_quadratic_curve(points, ImVec2(0, 0), ImVec2(0, 12), ImVec2(12, 12));
  ASSERT_EQ(points.size(), 7u);
  EXPECT_FLOAT_EQ(points.back().x, 12);
  EXPECT_FLOAT_EQ(points.back().y, 12);
  // t = 1/2: 0.25·p0 + 0.5·p1 + 0.25·p2.
  EXPECT_FLOAT_EQ(points[3].x, 3);
  EXPECT_FLOAT_EQ(points[3].y, 9);
  // The first added point is at t = 1/6, where only the end point has a nonzero x: 12 × (1/6)² =
  // 12/36.
  EXPECT_NEAR(points[1].x, 12.0f / 36, 1e-5);
}

}  // namespace
}  // namespace vessarin::widgets
