/*
 * Checks when a window may draw its next frame, given the length of the last one and whether input
 * or a timed repaint asks for it. Each table case reports one frame's start and end to a new
 * pacer, then puts the same question to due and may_draw, which have to agree. Times are passed in
 * as values, so nothing sleeps.
 */
#include "ui/frame_pacing.hpp"

#include <gtest/gtest.h>

namespace vessarin::ui {
namespace {

using namespace std::chrono_literals;
using Clock = FramePacer::Clock;

// A window that began at t0 and drew one frame from t0 + 100 ms lasting
// `cost`; `at` is when the loop asks.
struct Case {
  const char* what;
  Clock::duration cost;
  bool prompt;
  std::optional<Clock::duration> repaint;  // after t0
  Clock::duration at;                      // after t0
  std::optional<Clock::duration> due;      // after t0
};

// A cheap frame begun at 100 ms allows the next at 116.666 ms. A 40 ms frame ends at 140 ms, so a
// repaint waits until 180 ms, while input, already past the interval, is due at once. After a 2 s
// frame the wait is capped: 2100 + 250 = 2350 ms.
TEST(FramePacer, InputIsNeverHeldBackByACostlyFrameWhileRepaintsWaitItsLength) {
  const Case cases[] = {
      {"nothing asks", 2ms, false, std::nullopt, 110ms, std::nullopt},
      {"input after a cheap frame: the frame interval", 2ms, true, std::nullopt, 102ms, 100ms + 16'666us},
      {"input after a costly frame: at once", 40ms, true, std::nullopt, 140ms, 140ms},
      {"repaint after a cheap frame: the frame interval", 2ms, false, 101ms, 102ms, 100ms + 16'666us},
      {"repaint after a costly frame: as long again", 40ms, false, 140ms, 140ms, 180ms},
      {"a later repaint keeps its own time", 40ms, false, 300ms, 140ms, 300ms},
      {"the gap stops at 250 ms", 2s, false, 2100ms, 2100ms, 2350ms},
  };
  for (const Case& c : cases) {
    const Clock::time_point t0{};
    FramePacer pacer(t0);
    pacer.started(t0 + 100ms);
    pacer.ended(t0 + 100ms + c.cost);
    const std::optional<Clock::time_point> repaint =
        c.repaint ? std::optional<Clock::time_point>(t0 + *c.repaint) : std::nullopt;
    const auto due = pacer.due(c.prompt, repaint, t0 + c.at);
    // Has to be an ASSERT: were just one side empty, the code below would dereference an empty
    // optional.
    ASSERT_EQ(due.has_value(), c.due.has_value()) << c.what;
    if (!due) continue;
    EXPECT_EQ(*due - t0, *c.due) << c.what;
    // Held back: not drawn when asked, only once due.
    if (*due > t0 + c.at) {
      EXPECT_FALSE(pacer.may_draw(c.prompt, repaint, t0 + c.at)) << c.what;
    }
    EXPECT_TRUE(pacer.may_draw(c.prompt, repaint, *due)) << c.what;
  }
}

// No frame has been started or ended, so there is no interval or cost to wait out.
TEST(FramePacer, TheFirstFrameIsDueAtOnce) {
  const Clock::time_point t0 = Clock::now();
  FramePacer pacer(t0);
  EXPECT_TRUE(pacer.may_draw(true, std::nullopt, t0));
  EXPECT_TRUE(pacer.may_draw(false, t0, t0));
}

}  // namespace
}  // namespace vessarin::ui
