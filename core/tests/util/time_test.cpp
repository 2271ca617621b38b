/*
 * Checks RFC 3339 formatting and parsing, saturating arithmetic and the two clocks, all on signed
 * 64-bit millisecond values. The format table runs in both directions, so rfc3339_ms and
 * parse_rfc3339 must undo each other, and the day walk takes its end points from the parser as
 * well. The system clock is compared with the real time within a tolerance. ManualClock is checked
 * to the millisecond, because sleeping on it moves its readings by the requested amount.
 */
#include "util/time.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <limits>
#include <thread>

namespace vessarin {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

struct FormatCase {
  std::int64_t ms;
  const char* text;
};

// Instants before the epoch must be split by flooring, not by cutting toward zero: -1001 ms is day
// -1 with 86,398,999 ms elapsed, which reads 23:59:58.999.
const FormatCase kFormatCases[] = {
    {0, "1970-01-01T00:00:00.000Z"},
    {1, "1970-01-01T00:00:00.001Z"},
    {-1, "1969-12-31T23:59:59.999Z"},
    {-1000, "1969-12-31T23:59:59.000Z"},
    {-1001, "1969-12-31T23:59:58.999Z"},
    {-86'400'000, "1969-12-31T00:00:00.000Z"},
    {-86'400'001, "1969-12-30T23:59:59.999Z"},
    {951'782'400'000, "2000-02-29T00:00:00.000Z"},
    {1'797'451'525'123, "2026-12-16T20:05:25.123Z"},
    {-2'208'988'800'000, "1900-01-01T00:00:00.000Z"},
    {-5'364'662'400'000, "1800-01-01T00:00:00.000Z"},
    {-62'135'596'800'000, "0001-01-01T00:00:00.000Z"},
    {-62'167'219'200'000, "0000-01-01T00:00:00.000Z"},
    {253'402'300'799'999, "9999-12-31T23:59:59.999Z"},
    {4'102'444'800'000, "2100-01-01T00:00:00.000Z"},
};

TEST(TimeFormat, Rfc3339MillisecondsIncludingBeforeTheEpoch) {
  for (const auto& c : kFormatCases) {
    SCOPED_TRACE(c.ms);
    EXPECT_EQ(timefmt::rfc3339_ms(c.ms), c.text);
    EXPECT_EQ(timefmt::parse_rfc3339(c.text), c.ms);
  }
  // Seconds are floored too: -1 ms belongs to the second before the epoch, and .999 is not rounded
  // up to the next second.
  EXPECT_EQ(timefmt::rfc3339_s(-1), "1969-12-31T23:59:59Z");
  EXPECT_EQ(timefmt::rfc3339_s(1'797'451'525'999), "2026-12-16T20:05:25Z");
}

TEST(TimeFormat, OutOfRangeInstantsAreClampedToFourDigitYears) {
  // The two limits are the first and last instants of the table above, so text made from a clamped
  // value parses to the limit and not to the original number.
  EXPECT_EQ(timefmt::rfc3339_ms(kMin), "0000-01-01T00:00:00.000Z");
  EXPECT_EQ(timefmt::rfc3339_ms(kMax), "9999-12-31T23:59:59.999Z");
}

TEST(TimeFormat, EveryDayRoundTrips) {
  // Walk 1600..2400 one day (plus an odd offset) at a time.
  const std::int64_t start = *timefmt::parse_rfc3339("1600-01-01T00:00:00Z");
  const std::int64_t end = *timefmt::parse_rfc3339("2400-12-31T00:00:00Z");
  // The offset of 12,345 ms gives each text nonzero seconds and milliseconds. The range holds the
  // leap years 1600, 2000 and 2400 as well as 1700, 1800 and 1900, which are not.
  for (std::int64_t ms = start + 12'345; ms < end; ms += 86'400'000) {
    const auto text = timefmt::rfc3339_ms(ms);
    ASSERT_EQ(timefmt::parse_rfc3339(text), ms) << text;
  }
}

TEST(TimeParse, AcceptedForms) {
  struct Case {
    const char* text;
    std::int64_t ms;
  };
  // The offset is subtracted: midnight at +00:01 is 23:59 UTC on the day before, or -60,000 ms.
  // Digits past the third are cut, so .9999 gives .999, and second 60 counts on into the next
  // minute, here midnight of 2017-01-01.
  const Case cases[] = {
      {"2026-12-16T20:05:25Z", 1'797'451'525'000},
      {"2026-12-16 20:05:25Z", 1'797'451'525'000},
      {"2026-12-16t20:05:25z", 1'797'451'525'000},
      {"2026-12-16T20:05:25.1Z", 1'797'451'525'100},
      {"2026-12-16T20:05:25.12Z", 1'797'451'525'120},
      {"2026-12-16T20:05:25.123456789Z", 1'797'451'525'123},
      {"2026-12-16T21:05:25.123+01:00", 1'797'451'525'123},
      {"2026-12-16T15:35:25.123-04:30", 1'797'451'525'123},
      {"2026-12-16T20:05:25-00:00", 1'797'451'525'000},
      {"1970-01-01T00:00:00+00:01", -60'000},
      {"1969-12-31T23:59:59.9999Z", -1},
      {"2024-02-29T00:00:00Z", 1'709'164'800'000},
      {"2016-12-31T23:59:60Z", 1'483'228'800'000},  // leap second
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(timefmt::parse_rfc3339(c.text), c.ms);
  }
}

TEST(TimeParse, RejectedForms) {
  const char* cases[] = {
      "",
      "2026-12-16",
      "2026-12-16T20:05Z",
      "2026-12-16T20:05:25",      // no offset
      "2026-12-16T20:05:25.Z",    // empty fraction
      "2026-12-16T20:05:25,5Z",   // comma fraction
      "2026-13-01T00:00:00Z",
      "2026-00-01T00:00:00Z",
      "2026-02-29T00:00:00Z",     // not a leap year
      "1900-02-29T00:00:00Z",     // century, not a leap year
      "2026-04-31T00:00:00Z",
      "2026-12-00T00:00:00Z",
      "2026-12-16T24:00:00Z",
      "2026-12-16T23:60:00Z",
      "2026-12-16T23:59:61Z",
      "2026-12-16T20:05:25+0100",
      "2026-12-16T20:05:25+24:00",
      "2026-12-16T20:05:25+01:60",
      "2026-12-16T20:05:25Z ",
      " 2026-12-16T20:05:25Z",
      "2026-12-16X20:05:25Z",
      "26-12-16T20:05:25Z",
      "+2026-12-16T20:05:25Z",
      "2026-1-16T20:05:25Z",
      "2026-12-16T20:05:25ZZ",
      "2026-12-16T2O:05:25Z",
  };
  for (const char* text : cases) {
    EXPECT_EQ(timefmt::parse_rfc3339(text), std::nullopt) << text;
  }
}

TEST(TimeArithmetic, Saturates) {
  struct Case {
    std::int64_t a, b, sum, product;
  };
  // Rows near half the range test the exact edge. kMax / 2 + 1 is 2^62: times 2 it is one above
  // kMax and saturates, while times -2 it is exactly kMin and fits. The sign of the true product
  // picks the limit, so kMin times -1 gives kMax.
  const Case cases[] = {
      {1, 2, 3, 2},
      {-5, 3, -2, -15},
      {kMax, 1, kMax, kMax},
      {kMin, -1, kMin, kMax},
      {kMax, kMax, kMax, kMax},
      {kMin, kMin, kMin, kMax},
      {kMax, -1, kMax - 1, -kMax},
      {kMax / 2 + 1, 2, kMax / 2 + 3, kMax},
      {kMin / 2 - 1, 2, kMin / 2 + 1, kMin},
      {-(kMax / 2) - 2, -3, -(kMax / 2) - 5, kMax},
      {kMax / 2 + 1, -2, kMax / 2 - 1, kMin},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.a << " " << c.b);
    EXPECT_EQ(timefmt::saturating_add(c.a, c.b), c.sum);
    EXPECT_EQ(timefmt::saturating_mul(c.a, c.b), c.product);
  }
}

TEST(TimeArithmetic, EpochMsFloorsBeforeTheEpoch) {
  using namespace std::chrono;
  // One microsecond before the epoch lies in millisecond -1; a cast that cuts toward zero would
  // give 0.
  EXPECT_EQ(timefmt::to_epoch_ms(system_clock::time_point(microseconds(-1))), -1);
  EXPECT_EQ(timefmt::to_epoch_ms(system_clock::time_point(microseconds(1999))), 1);
  EXPECT_EQ(timefmt::to_epoch_ms(system_clock::time_point(milliseconds(-86'400'000))), -86'400'000);
}

TEST(Clocks, SystemClockIsNearTheRealTimeAndMonotonicAdvances) {
  const Clock& c = system_clock();
  EXPECT_EQ(&c, &system_clock());
  const std::int64_t real = timefmt::to_epoch_ms(std::chrono::system_clock::now());
  // The two clocks are read one after the other, so the wide margin leaves room for a pause of the
  // thread in between.
  EXPECT_LT(std::llabs(c.now_ms() - real), 5'000);
  const std::int64_t m0 = c.monotonic_ms();
  c.sleep_ms(2);
  EXPECT_GE(c.monotonic_ms() - m0, 2);
  c.sleep_ms(-5);  // no-op
}

TEST(Clocks, ManualClockMovesOnlyWhenTold) {
  ManualClock clock(-1'000);  // before the epoch is fine
  EXPECT_EQ(clock.now_ms(), -1'000);
  EXPECT_EQ(clock.monotonic_ms(), 0);
  // Sleeping moves both readings: the wall time goes from -1,000 to 299,000, while the monotonic
  // time starts at 0 whatever the wall time is.
  clock.sleep_ms(300'000);  // a five-minute limit passes at once
  EXPECT_EQ(clock.now_ms(), 299'000);
  EXPECT_EQ(clock.monotonic_ms(), 300'000);
  clock.advance_ms(1);
  EXPECT_EQ(clock.monotonic_ms(), 300'001);
  clock.advance_ms(-50);  // never goes back
  clock.sleep_ms(-50);
  EXPECT_EQ(clock.monotonic_ms(), 300'001);
  // Setting the wall time leaves the monotonic time alone. The sleep of 10 then saturates the wall
  // time at kMax but takes the monotonic time from 300,001 to 300,011.
  clock.set_now_ms(kMax - 1);
  clock.sleep_ms(10);
  EXPECT_EQ(clock.now_ms(), kMax);
  EXPECT_EQ(clock.monotonic_ms(), 300'011);
  EXPECT_EQ(timefmt::rfc3339_ms(ManualClock(0).now_ms()), "1970-01-01T00:00:00.000Z");
}

TEST(Clocks, ManualClockDeadlineLoopSeesOtherThreadsAdvance) {
  // A worker waits for a 120 s limit by polling with sleep_ms; the test
  // finishes in real milliseconds.
  ManualClock clock(0, /*real_sleep_ms=*/1);
  std::atomic<bool> done{false};
  std::thread worker([&] {
    // Each sleep_ms moves the clock on by 1,000 ms, so the loop ends after 120 rounds. Without
    // that advance the worker would spin forever and join would not return.
    const std::int64_t deadline = clock.monotonic_ms() + 120'000;
    while (clock.monotonic_ms() < deadline) clock.sleep_ms(1'000);
    done = true;
  });
  worker.join();
  EXPECT_TRUE(done);
  EXPECT_GE(clock.monotonic_ms(), 120'000);
}

TEST(TimeFormat, LocalTimestampShape) {
  for (std::int64_t ms : {std::int64_t{0}, std::int64_t{-1}, std::int64_t{1'797'451'525'123}}) {
    const std::string s = timefmt::local_timestamp(ms);
    // The text depends on the machine's time zone, so its shape alone is compared. A wrong length
    // must end the test here, before the fixed positions are indexed.
    ASSERT_EQ(s.size(), 19u) << s;
    EXPECT_EQ(s[4], '-');
    EXPECT_EQ(s[10], ' ');
    EXPECT_EQ(s[13], ':');
  }
}

}  // namespace
}  // namespace vessarin
