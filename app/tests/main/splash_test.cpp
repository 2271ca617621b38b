/*
 * Pins the splash screen's drawing arithmetic without opening a window: status text and spinner
 * position as functions of elapsed time, and colours as functions of segment or fill.
 */
#include "main/splash.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "brand/brand.hpp"

namespace vessarin::app {
namespace {

TEST(SplashStatus, DotsCycleEveryThirdOfASecond) {
  // The times sit on both sides of each step: 0.34 s is step 1, 1.0 s is step 3, and 1.34 s is
  // step 4, which wraps to no dots.
  struct Case {
    double t;
    const char* text;
  };
  for (const Case& c : {Case{0.0, "Starting"}, Case{0.3, "Starting"}, Case{0.34, "Starting."},
                        Case{0.4, "Starting."}, Case{0.7, "Starting.."}, Case{1.0, "Starting..."},
                        Case{1.34, "Starting"}, Case{2.4, "Starting..."}}) {
    EXPECT_EQ(splash_status_text(c.t), c.text) << "t=" << c.t;
  }
}

TEST(SpinnerColor, GreenWithOpacityGrowingAlongTheRing) {
  using C = std::array<std::uint8_t, 4>;
  EXPECT_EQ(spinner_segment_color(0), (C{0, 0, 0, 0}));
  // The channels are scaled by the opacity: green 174 at 100/255 gives 68, and at 188/255 gives
  // 128.
  EXPECT_EQ(spinner_segment_color(9), (C{25, 68, 35, 100}));
  EXPECT_EQ(spinner_segment_color(17), (C{46, 128, 66, 188}));
}

TEST(SpinnerGeometry, EighteenArcsOfRadiusTenTurningAt2Point2RadiansPerSecond) {
  const ImVec2 c(100, 200);
  auto s0 = spinner_segment(c, 0, 0.0);
  EXPECT_NEAR(s0.from.x, 110.0f, 1e-4);
  EXPECT_NEAR(s0.from.y, 200.0f, 1e-4);
  // Each of the 18 slots spans 20 degrees; the arc fills 14, leaving a gap of 6.
  const double b = 0.7 * 2 * std::numbers::pi / 18;
  EXPECT_NEAR(s0.to.x, 100 + 10 * std::cos(b), 1e-4);
  EXPECT_NEAR(s0.to.y, 200 + 10 * std::sin(b), 1e-4);
  // After t seconds the ring has turned 2.2 t radians.
  auto later = spinner_segment(c, 0, 1.0);
  EXPECT_NEAR(later.from.x, 100 + 10 * std::cos(2.2), 1e-4);
  EXPECT_NEAR(later.from.y, 200 + 10 * std::sin(2.2), 1e-4);
  auto s9 = spinner_segment(c, 9, 0.0);  // half way round
  EXPECT_NEAR(s9.from.x, 90.0f, 1e-4);
}

// Greys make the limit exact, since equal channels give that same value as luminance.
TEST(TitleMark, LetterColourFollowsTheFillLuminance) {
  using C = std::array<std::uint8_t, 3>;
  EXPECT_EQ(title_mark_letter_color(63, 174, 90), (C{255, 255, 255}));
  EXPECT_EQ(title_mark_letter_color(255, 255, 255), (C{29, 32, 33}));
  EXPECT_EQ(title_mark_letter_color(145, 145, 145), (C{255, 255, 255}));  // at most 145: white
  EXPECT_EQ(title_mark_letter_color(146, 146, 146), (C{29, 32, 33}));
}

}  // namespace
}  // namespace vessarin::app
