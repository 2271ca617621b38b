/*
 * Covers a single theme record: parsing its colours, reading and writing it as TOML, and finding
 * its first unusable colour. Reading is strict about types and syntax but lenient about content: a
 * text that is no valid colour is stored as written and only reported later by first_invalid_color
 * and theme_color_warning. That split is what lets a file with a mistyped colour load and be saved
 * again without loss. The tests work on text in memory and touch no files.
 */
#include "themes/theme_spec.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace vessarin::themes {
namespace {

// A colour is exactly six ASCII hex digits in either case, after white space at both ends and any
// leading # signs are removed. "##1e1e1e" therefore passes, while the short form "#fff", eight
// digits, colour names and an inner space do not.
TEST(ThemeColor, Table) {
  struct Case {
    const char* text;
    std::optional<ThemeColor> want;
  };
  const ThemeColor c1e{0x1e, 0x1e, 0x1e};
  const Case cases[] = {
      {"#1e1e1e", c1e},
      {"1E1E1E", c1e},
      {"##1e1e1e", c1e},
      {"  #1e1e1e \t", c1e},
      {"\xE2\x80\x83#1e1e1e\xE2\x80\x83", c1e},  // em spaces around it
      {"#ABCDEF", ThemeColor{0xab, 0xcd, 0xef}},
      {"abcdef", ThemeColor{0xab, 0xcd, 0xef}},
      {"#abcdef", ThemeColor{0xab, 0xcd, 0xef}},
      {"#fff", std::nullopt},
      {"#ffffffff", std::nullopt},
      {"red", std::nullopt},
      {"blue", std::nullopt},
      {"", std::nullopt},
      {"#12345", std::nullopt},
      {"#1e 1e1e", std::nullopt},
      {"#abcd\xC3\xA4", std::nullopt},  // an a with diaeresis among five hex digits
      {"#\xEF\xBC\x91" "1e1e1e", std::nullopt},  // a full-width digit
      {"0x1e1e1e", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_theme_color(c.text), c.want) << "\"" << c.text << "\"";
  // Text that does not parse still gives a colour to draw with, the fixed 255, 0, 200.
  EXPECT_EQ(theme_color_or_fallback("word"), (ThemeColor{255, 0, 200}));
}

TEST(ThemeFile, EmptyFileIsTheDefaultRecord) {
  // Each missing key takes its default, so an empty file is valid and equals the default record.
  auto spec = ThemeSpec::from_toml("");
  ASSERT_TRUE(spec.ok());
  EXPECT_EQ(*spec, ThemeSpec::defaults());
  EXPECT_EQ(spec->label, "Custom");
  EXPECT_TRUE(spec->dark);
}

TEST(ThemeFile, KeysTypesAndUnknownKeys) {
  // A table header in TOML claims all keys after it, so this accent belongs to [extra] and the
  // theme keeps its default one. Unknown keys and tables are ignored, not refused.
  auto spec = ThemeSpec::from_toml("dark = true\nmystery = 3\n[extra]\nx = 1\naccent = \"#ABCDEF\"\n");
  ASSERT_TRUE(spec.ok()) << spec.error().message;
  EXPECT_TRUE(spec->dark);
  EXPECT_EQ(spec->accent, "#5ad1e6");  // inside [extra]: not a top-level key

  auto light = ThemeSpec::from_toml("slug = \"other\"\nlabel = \"Mine\"\ndark = false\nbevels = true\n"
                                    "background = \"  #12345  \"\n");
  ASSERT_TRUE(light.ok());
  EXPECT_EQ(light->slug, "other");
  EXPECT_EQ(light->label, "Mine");
  EXPECT_FALSE(light->dark);
  EXPECT_TRUE(light->bevels);
  EXPECT_EQ(light->background, "  #12345  ");  // stored as written
}

TEST(ThemeFile, BadFilesFailWithTheReadersMessage) {
  const char* bad[] = {
      "dark = \"yes\"\n",                            // a string for a boolean
      "label = true\n",                              // a boolean for a text
      "accent = 12\n",                               // a number for a colour
      "accent = \"#111111\"\naccent = \"#222222\"\n",  // a key twice
      "dark = \n",                                   // not TOML
      "label = \"open\n",                            // unterminated string
      "label = \"\xff\xfe\"\n",                       // not UTF-8
  };
  for (const char* text : bad) {
    auto spec = ThemeSpec::from_toml(text);
    ASSERT_FALSE(spec.ok()) << text;
    // Each message must name a line, whether the fault lies in the syntax, a type, a repeated key
    // or the encoding, so that the user can find it.
    EXPECT_NE(spec.error().message.find("line "), std::string::npos) << spec.error().message;
  }
  EXPECT_NE(ThemeSpec::from_toml("dark = \"yes\"\n").error().message.find("`dark` must be a boolean"), std::string::npos);
}

TEST(ThemeFile, WritesAllKeysInOrderAndReadsBack) {
  auto text = ThemeSpec::defaults().to_toml();
  ASSERT_TRUE(text.ok());
  std::istringstream in(*text);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // One line for each key: a default record must write out all 21, not only values that were
  // changed.
  ASSERT_EQ(lines.size(), 21u);
  EXPECT_EQ(lines.front(), "slug = \"custom\"");
  EXPECT_EQ(lines[2], "dark = true");
  EXPECT_EQ(lines[4], "scanlines = false");
  EXPECT_EQ(lines.back(), "status_bar_text = \"#ffffff\"");
  auto back = ThemeSpec::from_toml(*text);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, ThemeSpec::defaults());
}

TEST(ThemeFile, StringsThatNeedEscapesRoundTrip) {
  ThemeSpec t;
  // The raw newline and control characters would break a one-line TOML string, so equality after
  // reading back shows that they were escaped and restored.
  t.label = "Quote \" back\\slash\ttab\nline \x01 del\x7f Café";
  t.accent = "## not a colour";
  auto text = t.to_toml();
  ASSERT_TRUE(text.ok());
  auto back = ThemeSpec::from_toml(*text);
  ASSERT_TRUE(back.ok()) << back.error().message << "\n" << *text;
  EXPECT_EQ(*back, t);

  // TOML text must be UTF-8, so a label with a stray 0xff makes the whole write fail instead of
  // producing a file that could not be read again.
  t.label = "bad \xff";
  auto fails = t.to_toml();
  ASSERT_FALSE(fails.ok());
  EXPECT_EQ(fails.error().message.rfind("serialize theme: ", 0), 0u);
}

TEST(ColorCheck, FirstBadKeyInFixedOrder) {
  ThemeSpec t;
  EXPECT_FALSE(first_invalid_color(t));
  EXPECT_FALSE(theme_color_warning(t));
  // The later key is spoilt first, so the result shows that the fixed key order decides and not
  // the order of assignment.
  t.faint_bg = "word";
  t.background = "#12345";
  auto bad = first_invalid_color(t);
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->first, "background");
  EXPECT_EQ(bad->second, "#12345");
  EXPECT_EQ(*theme_color_warning(t),
            "Theme color `background` = \"#12345\" isn't a valid #rrggbb \xE2\x80\x94 using a fallback.");

  ThemeSpec u;
  // The text colour is checked even when override_text is off.
  u.override_text = false;
  u.text = " padded ";
  bad = first_invalid_color(u);
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->first, "text");
  EXPECT_EQ(bad->second, " padded ");  // not trimmed

  ThemeSpec v;
  v.status_bar_text = "#fff";
  EXPECT_EQ(first_invalid_color(v)->first, "status_bar_text");
  // Returns the stored text as it is, valid or not.
  EXPECT_EQ(theme_color_text(v, "status_bar_text"), "#fff");
}

}  // namespace
}  // namespace vessarin::themes
