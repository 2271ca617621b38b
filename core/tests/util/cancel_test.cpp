#include "util/cancel.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/wait.hpp"
#include "util/time.hpp"

namespace vessarin {
namespace {

TEST(SleepUnlessCancelled, SleepsTheWholeTimeOnTheClock) {
  ManualClock clock;
  CancelFlag flag;
  EXPECT_TRUE(sleep_unless_cancelled(flag, 300'000, clock));
  EXPECT_EQ(clock.monotonic_ms(), 300'000);
  EXPECT_TRUE(sleep_unless_cancelled(flag, 7, clock));
  EXPECT_EQ(clock.monotonic_ms(), 300'007);
}

TEST(SleepUnlessCancelled, ZeroOrNegativeReturnsAtOnce) {
  ManualClock clock;
  CancelFlag flag;
  EXPECT_TRUE(sleep_unless_cancelled(flag, 0, clock));
  EXPECT_TRUE(sleep_unless_cancelled(flag, -5, clock));
  EXPECT_EQ(clock.monotonic_ms(), 0);
}

TEST(SleepUnlessCancelled, AlreadyCancelledDoesNotSleep) {
  ManualClock clock;
  CancelFlag flag;
  CancelFlag copy = flag;
  copy.cancel();
  EXPECT_TRUE(flag.is_cancelled());
  EXPECT_FALSE(sleep_unless_cancelled(flag, 1000, clock));
  EXPECT_EQ(clock.monotonic_ms(), 0);
}

TEST(SleepUnlessCancelled, CancelWakesALongSleep) {
  // Each 50 ms slice takes 1 ms of real time, so the full sleep would take
  // days; the cancel must end it after a few slices.
  ManualClock clock(0, 1);
  CancelFlag flag;
  bool result = true;
  std::thread sleeper([&] { result = sleep_unless_cancelled(flag, std::int64_t{1} << 40, clock); });
  // Cancels once the sleep has taken a slice, so it is cut mid-way.
  EXPECT_TRUE(testing::wait_until([&] { return clock.monotonic_ms() > 0; }));
  flag.cancel();
  sleeper.join();
  EXPECT_FALSE(result);
}

// The real clock, reporting when a sleep slice begins.
class SliceSignallingClock final : public Clock {
 public:
  std::int64_t now_ms() const override { return system_clock().now_ms(); }
  std::int64_t monotonic_ms() const override { return system_clock().monotonic_ms(); }
  void sleep_ms(std::int64_t ms) const override {
    sleeping.set();
    system_clock().sleep_ms(ms);
  }
  mutable testing::Signal sleeping;
};

TEST(SleepUnlessCancelled, CancelWakesARealSleep) {
  // The sleep asked for is a day: returning at all means the cancel ended it
  // (a sleep that missed it would run into the test's time-out).
  SliceSignallingClock clock;
  CancelFlag flag;
  std::thread canceller([&] {
    if (clock.sleeping.wait()) flag.cancel();
  });
  EXPECT_FALSE(sleep_unless_cancelled(flag, 86'400'000, clock));
  canceller.join();
}

}  // namespace
}  // namespace vessarin
