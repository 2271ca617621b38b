// Recall tuning read from the environment and the build's learned bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "brain/index/build.hpp"
#include "brain/index/recall_index.hpp"
#include "brain/index/recall_test_support.hpp"

namespace vessarin::brain::index {
namespace {

using recall_test::ScopedEnvVar;

TEST(RecallParams, EnvF32) {
  struct Case {
    std::optional<std::string> value;
    float expected;
  };
  // A leading plus and an exponent parse; a space on either side, an empty value or a word gives
  // the fallback 0.4. Negative numbers pass through unclamped, so any range check is up to the
  // caller.
  const Case cases[] = {{std::nullopt, 0.4F}, {"0.7", 0.7F}, {"+0.7", 0.7F}, {" 0.7", 0.4F}, {"0.7 ", 0.4F},
                        {"", 0.4F},           {"abc", 0.4F}, {"1e-1", 0.1F}, {"-2", -2.0F}};
  for (const auto& c : cases) {
    ScopedEnvVar var("VESSARIN_ACT_WEIGHT", c.value);
    EXPECT_FLOAT_EQ(env_f32("VESSARIN_ACT_WEIGHT", 0.4F), c.expected) << c.value.value_or("(unset)");
  }
}

TEST(RecallParams, UnsignedParse) {
  EXPECT_EQ(parse_env_unsigned("2"), 2U);
  EXPECT_EQ(parse_env_unsigned("+2"), 2U);
  EXPECT_EQ(parse_env_unsigned("-2"), std::nullopt);
  EXPECT_EQ(parse_env_unsigned(" 2"), std::nullopt);
  EXPECT_EQ(parse_env_unsigned("two"), std::nullopt);
  EXPECT_EQ(parse_env_unsigned("+"), std::nullopt);
  // The largest 64-bit value is still accepted, and one more is rejected instead of wrapping to 0.
  EXPECT_EQ(parse_env_unsigned("18446744073709551615"), 18446744073709551615ULL);
  EXPECT_EQ(parse_env_unsigned("18446744073709551616"), std::nullopt);
}

TEST(RecallParams, RankWeights) {
  EXPECT_EQ(parse_rank_weights("1,2,3,4,5"), std::nullopt);
  // Parts that are not numbers are dropped before counting: seven parts with one "x" leave six and
  // pass, while seven real numbers fail. Spaces around a part are ignored, unlike in env_f32.
  EXPECT_EQ(parse_rank_weights("1, 2, x, 3, 4, 5, 6"), (RankWeights{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(parse_rank_weights(" 1 ,2,3,4,5,6 "), (RankWeights{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(parse_rank_weights("1,2,3,4,5,6,7"), std::nullopt);
  EXPECT_EQ(parse_rank_weights("one,two,three,four,five,six"), std::nullopt);
  EXPECT_EQ(parse_rank_weights(""), std::nullopt);
}

TEST(RecallParams, LearnedBounds) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Infinity needs its own row because it is above any finite low bound, so a check of the order
  // alone would let it through.
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    bool on;
    float low, high, want_low, want_high;
  };
  const Case cases[] = {
      {false, 0.5F, 0.9F, 0.0F, 1.0F},   // switch off: 0 and 1 whatever the environment says
      {true, -0.3F, 0.9F, 0.0F, 0.9F},   // low held at 0
      {true, 0.62F, 0.9F, 0.62F, 0.9F},
      {true, 0.9F, 0.9F, 0.62F, 0.9F},   // high not above low
      {true, 0.9F, 0.5F, 0.62F, 0.9F},
      {true, nan, 0.9F, 0.62F, 0.9F},
      {true, 0.5F, inf, 0.62F, 0.9F},
      {true, 0.5F, nan, 0.62F, 0.9F},
  };
  for (const auto& c : cases) {
    // A bad pair is replaced as a whole by 0.62 and 0.9: with low 0.5 and high infinite the usable
    // 0.5 is discarded too. A negative low is the exception, raised to 0 with its high bound kept.
    auto b = learned_bounds(c.on, c.low, c.high);
    EXPECT_FLOAT_EQ(b.low, c.want_low) << c.low << " " << c.high;
    EXPECT_FLOAT_EQ(b.high, c.want_high) << c.low << " " << c.high;
  }
}

TEST(RecallParams, MemorySearchText) {
  memory::MemoryRecord r;
  r.id = "mem_1";
  r.text = "Text";
  r.tags = {"a", "b"};
  r.related_files = {"src/x.rs"};
  // The string is compared exactly, including the two spaces after the text; the tags, files and
  // id follow with one space between them.
  EXPECT_EQ(memory_search_text(r), "Text  a b src/x.rs mem_1");
}

}  // namespace
}  // namespace vessarin::brain::index
