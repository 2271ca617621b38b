// The icon table: one entry per glyph, each a code point the icon font has.
#include <gtest/gtest.h>
#include <imgui.h>

#include <set>
#include <string>

#include "support/headless_ui.hpp"
#include "ui/fonts.hpp"
#include "ui/icons.hpp"
#include "util/text.hpp"

namespace vessarin::app::testing {
namespace {

// Inserting into a set reports whether the value was new, so a repeated name or code point is
// named at the entry that repeats it. The check for an empty table comes first because the loop
// would otherwise pass without testing anything.
TEST(IconTable, EveryIconIsOneDistinctCodePointOfTheIconFontsRange) {
  ASSERT_FALSE(ui::kAllIcons.empty());
  std::set<char32_t> seen;
  std::set<std::string_view> names;
  for (const ui::Icon icon : ui::kAllIcons) {
    const char32_t cp = ui::code_point(icon);
    const std::string_view name = ui::icon_name(icon);
    EXPECT_FALSE(name.empty()) << std::hex << static_cast<unsigned>(cp);
    EXPECT_TRUE(names.insert(name).second) << name;
    EXPECT_TRUE(seen.insert(cp).second) << name << " repeats U+" << std::hex << static_cast<unsigned>(cp);
    EXPECT_GE(cp, ui::kIconFirst) << name;
    EXPECT_LE(cp, ui::kIconLast) << name;
  }
  EXPECT_EQ(seen.size(), ui::kAllIcons.size());
}

// Code points from U+0800 to U+FFFF take exactly three bytes in UTF-8, hence the fixed size.
// Decoding the text must lead back to the same code point.
TEST(IconTable, TextIsTheCodePointsUtf8AndTheLabelAddsTwoSpaces) {
  for (const ui::Icon icon : ui::kAllIcons) {
    const std::string t = ui::icon_text(icon);
    ASSERT_EQ(t.size(), 3u) << ui::icon_name(icon);
    const text::DecodedChar d = text::decode_char(t);
    EXPECT_TRUE(d.valid) << ui::icon_name(icon);
    EXPECT_EQ(d.length, 3u);
    EXPECT_EQ(d.cp, ui::code_point(icon)) << ui::icon_name(icon);
    EXPECT_EQ(ui::icon_label(icon, "Open"), t + "  Open");
  }
  // Bytes fixed: the close cross is U+E4F6 and the collapse caret U+E136.
  EXPECT_EQ(ui::icon_text(ui::Icon::X), "\xEE\x93\xB6");
  // U+E136 splits into the bit groups 1110, 000100 and 110110, which with the UTF-8 prefixes give
  // EE 84 B6.
  EXPECT_EQ(ui::icon_text(ui::Icon::CaretDown), "\xEE\x84\xB6");
  EXPECT_EQ(ui::icon_name(ui::Icon::CaretDown), "CaretDown");
}

// Lying in the font's range is not enough, as a range may have gaps; here the loaded font itself
// is asked for each glyph.
TEST(IconTable, EveryIconIsAGlyphOfTheIconFont) {
  HeadlessUi h{400, 300, vessarin_fonts()};
  ImFont* icons = ui::font_for(ui::FontFamily::named(ui::kIconFamily), 16);
  ASSERT_NE(icons, nullptr);
  for (const ui::Icon icon : ui::kAllIcons) {
    EXPECT_TRUE(ui::has_glyph(icons, ui::code_point(icon))) << ui::icon_name(icon);
  }
}

}  // namespace
}  // namespace vessarin::app::testing
