// Collapsing whitespace runs: Unicode spaces count, invalid bytes stay.
#include <gtest/gtest.h>

#include "util/text.hpp"

namespace vessarin::text {
namespace collapse_test {

TEST(CollapseWhiteSpace, Table) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"", ""},
      {"   ", ""},
      {"a", "a"},
      {"  a  b  ", "a b"},
      {"a\t\n\r b", "a b"},
      {"a\u2003\u00a0b", "a b"},
      {"\u3000a\u3000", "a"},
      {"a\xff  b", "a\xff b"},
      {"\xc3 x", "\xc3 x"},
      {"\u00e9  \u00e9", "\u00e9 \u00e9"},
  };
  for (const auto& c : cases) EXPECT_EQ(collapse_white_space(c.in), c.out) << c.in;
}

}  // namespace collapse_test
}  // namespace vessarin::text
