/*
 * Checks that versions are read as three unsigned 64-bit numbers and compared by value, and that
 * package names holding more than a plain file name are refused.
 */
#include <gtest/gtest.h>

#include "update/feed.hpp"
#include "update/version_triple.hpp"

namespace vessarin::update {
namespace {

TEST(VersionTriple, ParsesTheFirstThreeNumericParts) {
  struct Case {
    const char* text;
    std::optional<VersionTriple> want;
  };
  // The two long rows are 2^64 - 1, the largest number that fits, and one more, which is refused
  // and not wrapped to 0.
  const std::vector<Case> cases = {
      {"0.2.10", VersionTriple{0, 2, 10}},
      {"1.2.3-beta.1", VersionTriple{1, 2, 3}},
      {"1.2.3+build.7", VersionTriple{1, 2, 3}},
      {"1.2.3.4", VersionTriple{1, 2, 3}},
      {"18446744073709551615.0.0", VersionTriple{18446744073709551615ull, 0, 0}},
      {"18446744073709551616.0.0", std::nullopt},
      {"1.2", std::nullopt},
      {"1.2.", std::nullopt},
      {"1..3", std::nullopt},
      {"v1.2.3", std::nullopt},
      {"1.2.x", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_version_triple(c.text), c.want) << c.text;
}

// 0.10.0 beats 0.9.99 because 10 is more than 9; as text it would lose. A suffix is dropped, so
// 0.2.10-rc1 equals 0.2.10. An unreadable version on either side makes the answer false.
TEST(VersionTriple, ComparesAsNumbersAndNeverAcrossAnUnparsableText) {
  EXPECT_TRUE(version_newer("0.2.11", "0.2.10"));
  EXPECT_TRUE(version_newer("0.10.0", "0.9.99"));
  EXPECT_FALSE(version_newer("0.2.10", "0.2.10"));
  EXPECT_FALSE(version_newer("0.2.10-rc1", "0.2.10"));
  EXPECT_FALSE(version_newer("9.9.9", "soon"));
  EXPECT_TRUE(version_at_least("0.2.10", "0.2.10"));
  EXPECT_FALSE(version_at_least("0.2.9", "0.2.10"));
  EXPECT_FALSE(version_at_least("x", "0.0.0"));
}

TEST(PlainFileName, RefusesEverythingThatIsMoreThanAName) {
  for (const char* ok : {"vessarin-0.2.11.zip", "a", "v_1+2.zip"}) EXPECT_TRUE(plain_file_name(ok)) << ok;
  for (const char* bad : {"", ".", "..", "../x.zip", "a/b.zip", "a\\b.zip", ".hidden.zip", "a\nb"}) {
    EXPECT_FALSE(plain_file_name(bad)) << bad;
  }
}

}  // namespace
}  // namespace vessarin::update
