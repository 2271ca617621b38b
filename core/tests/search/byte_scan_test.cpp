// The vectorised scans must agree with plain loops at every length and
// offset, across the 16- and 32-byte steps and their tails.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "search/byte_scan.hpp"

namespace vessarin::search {
namespace {

// Sets the bit that separates the cases, for A to Z only: 0x41 becomes 0x61. Without the range
// check '@' would turn into a backtick and '[' into '{'.
char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c | 0x20) : c; }

// The reference the finder is measured against. A start beyond the last possible match skips the
// loop and gives npos.
std::size_t naive_find(const std::string& hay, const std::string& needle, std::size_t from, bool folded) {
  if (needle.size() > hay.size()) return std::string::npos;
  for (std::size_t s = from; s + needle.size() <= hay.size(); ++s) {
    bool same = true;
    for (std::size_t i = 0; i < needle.size() && same; ++i) {
      same = folded ? fold(hay[s + i]) == fold(needle[i]) : hay[s + i] == needle[i];
    }
    if (same) return s;
  }
  return std::string::npos;
}

TEST(LiteralFinder, AgreesWithAPlainSearchAtEveryStart) {
  // The fixed seed makes a failing round repeatable.
  std::mt19937 rng(7);
  // A small alphabet makes partial and whole matches frequent; "@" and "["
  // sit beside the upper-case letters and must not fold.
  const std::string alphabet = "abAB_z@[\n\xc3\xa9";
  for (int round = 0; round < 400; ++round) {
    std::string hay;
    const std::size_t n = rng() % 300;
    for (std::size_t i = 0; i < n; ++i) hay += alphabet[rng() % alphabet.size()];
    std::string needle;
    // Every fourth round allows needles of up to 40 bytes, longer than one 32-byte step; the
    // others stay at 1 to 5.
    const std::size_t m = 1 + rng() % (round % 4 == 0 ? 40 : 5);
    for (std::size_t i = 0; i < m; ++i) needle += alphabet[rng() % alphabet.size()];
    // Plants a certain match without changing the length. The size check keeps the modulus above
    // zero and the replaced range inside the text.
    if (round % 3 == 0 && hay.size() > m) hay.replace(rng() % (hay.size() - m), m, needle);
    for (const bool folded : {false, true}) {
      const LiteralFinder finder(needle, folded);
      // Goes one past the end of the text, where nothing may be found.
      for (std::size_t from = 0; from <= hay.size() + 1; ++from) {
        ASSERT_EQ(finder.find(hay.data(), hay.size(), from), naive_find(hay, needle, from, folded))
            << "needle " << ::testing::PrintToString(needle) << " hay " << ::testing::PrintToString(hay) << " from "
            << from << " folded " << folded;
      }
    }
  }
}

TEST(LiteralFinder, FindsARareLiteralInALongText) {
  std::string hay(100000, 'e');
  hay.replace(99990, 6, "size_t");
  // Bytes 31 to 36 straddle the first 32-byte boundary, and the other match ends four bytes before
  // the end of the text.
  hay.replace(31, 6, "SIZE_T");
  EXPECT_EQ(LiteralFinder("size_t", false).find(hay.data(), hay.size(), 0), 99990u);
  EXPECT_EQ(LiteralFinder("size_t", true).find(hay.data(), hay.size(), 0), 31u);
  EXPECT_EQ(LiteralFinder("size_t", true).find(hay.data(), hay.size(), 32), 99990u);
  EXPECT_EQ(LiteralFinder("size_t", false).find(hay.data(), hay.size(), 99991), std::string::npos);
}

TEST(ByteScan, CountsAndAsciiChecksAgreeWithPlainLoops) {
  std::mt19937 rng(3);
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "ab\n\xe2 "[rng() % 5];
  for (std::size_t start : {0u, 1u, 7u, 31u}) {
    // The lengths surround one 32-byte step and reach 8160, which is 255 such steps, the highest
    // count one byte can hold; longer runs go past it.
    for (std::size_t n : {0u, 1u, 31u, 32u, 33u, 255u, 8160u, 8192u, 8193u, 19000u}) {
      const char* p = text.data() + start;
      EXPECT_EQ(count_byte(p, n, '\n'), static_cast<std::size_t>(std::count(p, p + n, '\n'))) << start << " " << n;
    }
  }
  std::string ascii(300, 'a');
  EXPECT_TRUE(all_ascii(ascii.data(), ascii.size()));
  EXPECT_EQ(ascii_prefix(ascii.data(), ascii.size()), ascii.size());
  // Moves a single non-ASCII byte through every position. The range before it must still pass,
  // including the empty one at 0.
  for (std::size_t at = 0; at < ascii.size(); ++at) {
    std::string with = ascii;
    with[at] = '\x80';
    EXPECT_FALSE(all_ascii(with.data(), with.size())) << at;
    EXPECT_TRUE(all_ascii(with.data(), at)) << at;
    EXPECT_EQ(ascii_prefix(with.data(), with.size()), at);
  }
}

}  // namespace
}  // namespace vessarin::search
