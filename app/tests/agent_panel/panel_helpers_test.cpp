// The stable colour and the initials drawn from a project's name.
#include <gtest/gtest.h>

#include "agent_panel/parts/panel_helpers.hpp"

namespace vessarin::agent_panel {
namespace {

TEST(NameHueColor, EmptyTextAndAbcGiveTheirFixedColours) {
  EXPECT_EQ(name_hue_color(""), ui::Color32::rgba(219, 237, 161, 255));
  EXPECT_EQ(name_hue_color("abc"), ui::Color32::rgba(228, 161, 237, 255));
  // Two calls agreeing only shows repeatability; the fixed values above are what catch a changed
  // derivation.
  EXPECT_EQ(name_hue_color("/home/me/my-app"), name_hue_color("/home/me/my-app"));
}

TEST(NameInitials, WordsSplitAtSeparatorsAndOnlyAsciiIsUpperCased) {
  // "a b c" gives AB, from the first two words only, while the single word "demo" gives DE. The
  // literal before "ber.tool" is split because a hex escape would otherwise swallow the b and e as
  // digits.
  const std::pair<const char*, const char*> cases[] = {
      {"my-app", "MA"},        {"demo", "DE"}, {"x", "X"},     {"\xC3\xBC" "ber.tool", "\xC3\xBC" "T"},
      {"my-project", "MP"},    {"alpha", "AL"}, {"", "?"},     {"___", "?"},
      {"\xC3\xA9lan vital", "\xC3\xA9V"},       {"a b c", "AB"}, {"\xFF\xFE", "\xFF\xFE"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(name_initials(in), want) << in;
}

}  // namespace
}  // namespace vessarin::agent_panel
