/*
 * Pins where the duration and token count formatters change unit and how they round, up to the
 * largest 64-bit value.
 */
#include "chat_text/formats.hpp"

#include <gtest/gtest.h>

namespace vessarin::chat_text {
namespace {

TEST(FormatDurationMs, Table) {
  // The unit is picked before rounding: 59999 is still below a minute and shows as "60s", while
  // 60500 rounds to 61 seconds and gives "1m01s".
  const std::pair<std::uint64_t, std::string> cases[] = {
      {0, "0ms"},
      {949, "949ms"},
      {950, "0.9s"},
      {1234, "1.2s"},
      {9949, "9.9s"},
      {9950, "10s"},
      {59999, "60s"},
      {60000, "1m00s"},
      {60499, "1m00s"},
      {60500, "1m01s"},
      {61500, "1m02s"},
      {3600000, "60m00s"},
      {UINT64_MAX, "307445734561825m52s"},
  };
  for (const auto& [ms, want] : cases) EXPECT_EQ(format_duration_ms(ms), want) << ms;
}

TEST(FormatTokenCount, Table) {
  // Here too 999999 stays in thousands and becomes "1000k"; a zero decimal is dropped.
  const std::pair<std::uint64_t, std::string> cases[] = {
      {0, "0"},         {999, "999"},       {1000, "1k"},       {1049, "1k"},
      {1050, "1.1k"},   {1500, "1.5k"},     {999999, "1000k"},  {1000000, "1m"},
      {2340000, "2.3m"}, {2000000, "2m"},   {UINT64_MAX, "18446744073709.6m"},
  };
  for (const auto& [n, want] : cases) EXPECT_EQ(format_token_count(n), want) << n;
}

}  // namespace
}  // namespace vessarin::chat_text
