// The shared decay of recall and strength: halves once per half-life, never
// above 1, and says nothing (0) about a memory whose times do not parse.
#include <gtest/gtest.h>

#include "brain/index/recency.hpp"
#include "util/time.hpp"

namespace vessarin::brain::index {
namespace recency_test {

constexpr std::int64_t kNow = 1'800'000'000'000;
constexpr std::int64_t kDay = 86'400'000;

std::string days_ago(double days) { return timefmt::rfc3339_ms(kNow - static_cast<std::int64_t>(days * kDay)); }

TEST(RecencyWeight, Table) {
  struct Case {
    std::string primary;
    std::string fallback;
    float half_life;
    float expected;
    const char* why;
  };
  const Case cases[] = {
      {days_ago(0), "", 30, 1.0f, "now"},
      {days_ago(30), "", 30, 0.5f, "one half-life"},
      {days_ago(60), "", 30, 0.25f, "two half-lives"},
      {days_ago(120), "", 120, 0.5f, "long half-life"},
      {timefmt::rfc3339_ms(kNow + 5 * kDay), "", 30, 1.0f, "a future time counts as now"},
      {"yesterday", days_ago(30), 30, 0.5f, "unparsable first time: the fallback"},
      {"", days_ago(60), 30, 0.25f, "empty first time: the fallback"},
      {days_ago(30), days_ago(0), 30, 0.5f, "a parsable first time wins"},
      {"never", "unknown", 30, 0.0f, "neither parses"},
      {"", "", 30, 0.0f, "both empty"},
      {days_ago(1), "", 0.25f, 0.5f, "a half-life under one day counts as one day"},
      {days_ago(1), "", -3.0f, 0.5f, "a negative half-life counts as one day"},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(recency_weight(c.primary, c.fallback, kNow, c.half_life), c.expected, 1e-5f) << c.why;
  }
}

TEST(RecencyWeight, AgeCountsWholeSecondsAndReadsOffsets) {
  // 999 ms short of a day is a day minus one whole second.
  const std::string almost_a_day = timefmt::rfc3339_ms(kNow - kDay + 999);
  const float expected = std::exp2(-(86399.0f / 86400.0f));
  EXPECT_FLOAT_EQ(recency_weight(almost_a_day, "", kNow, 1), expected);
  // The same instant written with an offset.
  const std::string utc = timefmt::rfc3339_s(kNow - 30 * kDay);
  std::string offset = timefmt::rfc3339_s(kNow - 30 * kDay + 2 * 3'600'000);
  offset.pop_back();
  offset += "+02:00";
  EXPECT_FLOAT_EQ(recency_weight(offset, "", kNow, 30), recency_weight(utc, "", kNow, 30));
}

}  // namespace recency_test
}  // namespace vessarin::brain::index
