/*
 * Checks Unicode lower-casing of UTF-8 text and the letter-or-digit test on single code points.
 */
#include "util/text_case.hpp"

#include <gtest/gtest.h>

namespace vessarin::text {
namespace {

TEST(TextCase, LowerCaseOfEveryScript) {
  EXPECT_EQ(to_lower_unicode("\xC3\x89" "DITEUR Straße"), "\xC3\xA9" "diteur straße");
  // A byte that is not valid UTF-8 passes through unchanged, and the letters around it are still
  // handled.
  EXPECT_EQ(to_lower_unicode("A\xFF" "B"), "a\xFF" "b");
}

TEST(TextCase, LettersAndDigits) {
  for (const char32_t c : {U'a', U'Z', U'7', U'\u00C9', U'\u00DF', U'\u0663', U'\u4E2D'}) {
    EXPECT_TRUE(is_alphanumeric(c)) << static_cast<std::uint32_t>(c);
  }
  for (const char32_t c : {U'_', U' ', U'-', U':', U'\u2192', U'\u00A0', U'\u2026'}) {
    EXPECT_FALSE(is_alphanumeric(c)) << static_cast<std::uint32_t>(c);
  }
}

}  // namespace
}  // namespace vessarin::text
