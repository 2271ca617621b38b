#include "util/cancel.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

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
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  flag.cancel();
  sleeper.join();
  EXPECT_FALSE(result);
}

TEST(SleepUnlessCancelled, CancelWakesARealSleep) {
  CancelFlag flag;
  auto start = std::chrono::steady_clock::now();
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    flag.cancel();
  });
  EXPECT_FALSE(sleep_unless_cancelled(flag, 600'000));
  canceller.join();
  // Far below the requested ten minutes: the sleep noticed the cancel.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

}  // namespace
}  // namespace vessarin
