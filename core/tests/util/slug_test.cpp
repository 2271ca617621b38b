#include <gtest/gtest.h>

#include "util/slug.hpp"

namespace vessarin::text {
namespace {

TEST(Slugify, EachReplacedCharacterGivesItsOwnHyphen) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"  Hello, World!  ", "hello--world"},
      {"\xC3\x9Cn\xC3\xAF" "code Name", "n-code-name"},
      {"---", ""},
      {"", ""},
      {" \t\n", ""},
      {"review-pr", "review-pr"},
      {"Review  PR", "review--pr"},
      {"v2.1 Release", "v2-1-release"},
      {"\xE2\x80\x83Spaced\xE2\x80\x83", "spaced"},          // Unicode white space trimmed
      {"\xE2\x84\xAA" "elvin", "kelvin"},                      // KELVIN SIGN lower-cases to k
      {"\xC4\xB0stanbul", "i-stanbul"},                       // I WITH DOT ABOVE: i and a combining dot
      {"bad\xFFutf8", "bad-utf8"},
  };
  for (const auto& [input, want] : cases) EXPECT_EQ(slugify(input), want) << input;
}

}  // namespace
}  // namespace vessarin::text
