/*
 * Pins the one-line text that format_cleanup_summary builds from six counts: their order, their
 * labels and the separator, with zeros written out.
 */
#include "brain/base/cleanup_summary.hpp"

#include <gtest/gtest.h>

namespace vessarin::brain {
namespace {

TEST(CleanupSummary, WritesEveryPartEvenForZeroCounts) {
  EXPECT_EQ(format_cleanup_summary({}),
            "0 dup pairs \u00b7 0 prune \u00b7 0 promote \u00b7 0 isolated \u00b7 0 derived \u00b7 0 edges evaporated");
}

TEST(CleanupSummary, FillsThePlacesInRecordOrder) {
  EXPECT_EQ(format_cleanup_summary({1, 2, 3, 4, 5, 6}),
            "1 dup pairs \u00b7 2 prune \u00b7 3 promote \u00b7 4 isolated \u00b7 5 derived \u00b7 6 edges evaporated");
}

TEST(CleanupSummary, WritesTheLargestCountInFull) {
  // The first count is the largest value of an unsigned 64-bit integer, so a signed or
  // floating-point step on the way would change its digits.
  const std::string text = format_cleanup_summary({18446744073709551615ull, 0, 0, 0, 0, 1000000});
  EXPECT_TRUE(text.starts_with("18446744073709551615 dup pairs \u00b7 ")) << text;
  EXPECT_TRUE(text.ends_with(" \u00b7 1000000 edges evaporated")) << text;
}

}  // namespace
}  // namespace vessarin::brain
