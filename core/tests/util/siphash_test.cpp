/*
 * Checks siphash13 against fixed digests, then takes it as the reference for the incremental
 * SipHasher13, whose result must not depend on how the input is split between writes.
 */
#include "util/siphash.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vessarin {
namespace {

std::string bytes_0_to(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s.push_back(static_cast<char>(i));
  return s;
}

// Expected values are Python 3.11's hash() of the same bytes under
// PYTHONHASHSEED=0 (SipHash-1-3, zero keys), taken as unsigned.
TEST(SipHash13, MatchesIndependentValues) {
  struct Case {
    std::string input;
    std::uint64_t expected;
  };
  const Case cases[] = {
      {"a", 0x407448d2b89b1813ULL},
      {"abc", 0xc03bc3a0042630f2ULL},
      {"abcdefgh", 0x3f7b849c0b8e35eaULL},
      {"hello world, this is longer than sixteen", 0x62dcfa9662971d6bULL},
      {bytes_0_to(64), 0x75e05fd5bbc870c6ULL},
  };
  for (const auto& c : cases) EXPECT_EQ(siphash13(c.input), c.expected) << c.input.size();
}

TEST(SipHash13, PiecewiseFeedingEqualsOneShot) {
  const std::string all = bytes_0_to(64) + "tail";
  // Steps of 3 and 5 put the cuts at varied offsets within SipHash's 8-byte words, and cut1 ==
  // cut2 makes the middle write empty.
  for (std::size_t cut1 = 0; cut1 <= all.size(); cut1 += 3) {
    for (std::size_t cut2 = cut1; cut2 <= all.size(); cut2 += 5) {
      SipHasher13 h;
      h.write(std::string_view(all).substr(0, cut1));
      h.write(std::string_view(all).substr(cut1, cut2 - cut1));
      for (std::size_t i = cut2; i < all.size(); ++i) h.write_u8(static_cast<std::uint8_t>(all[i]));
      ASSERT_EQ(h.finish(), siphash13(all)) << cut1 << " " << cut2;
    }
  }
  SipHasher13 h;
  // Little-endian order feeds the low byte 0x00 first, so the hasher sees 00 to 07, the same bytes
  // as bytes_0_to(8).
  h.write_u64_le(0x0706050403020100ULL);
  EXPECT_EQ(h.finish(), siphash13(bytes_0_to(8)));
}

}  // namespace
}  // namespace vessarin
