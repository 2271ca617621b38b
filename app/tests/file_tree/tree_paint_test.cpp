// The tree's colours: status letters and file icons by their text after the
// last '.', an ignored file always grey.
#include "file_tree/tree_paint.hpp"

#include <gtest/gtest.h>

namespace vessarin::app::file_tree {
namespace {

using ui::Color32;

// Runs the two colour functions over tables of inputs and expected colours. Several letters share
// one: '!' and 'D' are the same red, 'A' and 'U' the same green, while 'T' has a lighter grey than
// 'I'.
TEST(TreePaint, StatusLetterColours) {
  const struct {
    char32_t letter;
    Color32 colour;
  } cases[] = {
      {U'!', Color32::rgb(0xd0, 0x57, 0x57)}, {U'D', Color32::rgb(0xd0, 0x57, 0x57)},
      {U'A', Color32::rgb(0x3f, 0xae, 0x5a)}, {U'U', Color32::rgb(0x3f, 0xae, 0x5a)},
      {U'C', Color32::rgb(0x4a, 0x9e, 0xd6)}, {U'R', Color32::rgb(0x4a, 0x9e, 0xd6)},
      {U'I', Color32::rgb(0x7a, 0x7a, 0x70)}, {U'M', Color32::rgb(0xd8, 0xa2, 0x00)},
      {U'T', Color32::rgb(0xa0, 0xa0, 0xa0)},
  };
  for (const auto& c : cases) EXPECT_EQ(status_letter_color(c.letter), c.colour) << static_cast<char>(c.letter);
}

TEST(TreePaint, FileIconColours) {
  // json has no dot and counts as its own ending, x.MD gets the default colour because case
  // matters, and a.tar.gz is judged by gz alone. The ignored main.rs shows that the flag outranks
  // the ending.
  const struct {
    const char* name;
    bool ignored;
    Color32 colour;
  } cases[] = {
      {"README.md", false, Color32::rgb(0x60, 0xd0, 0x78)},   {"notes.markdown", false, Color32::rgb(0x60, 0xd0, 0x78)},
      {"main.rs", false, Color32::rgb(0x4a, 0x9e, 0xd6)},     {"a.tsx", false, Color32::rgb(0x4a, 0x9e, 0xd6)},
      {"Cargo.toml", false, Color32::rgb(0x4a, 0x9e, 0xd6)},  {"json", false, Color32::rgb(0x4a, 0x9e, 0xd6)},
      {"x.MD", false, Color32::rgb(0x6a, 0x8a, 0x6a)},        {"a.tar.gz", false, Color32::rgb(0x6a, 0x8a, 0x6a)},
      {"main.rs", true, Color32::rgb(0x6f, 0x6f, 0x66)},
  };
  for (const auto& c : cases) EXPECT_EQ(file_icon_color(c.name, c.ignored), c.colour) << c.name;
}

}  // namespace
}  // namespace vessarin::app::file_tree
