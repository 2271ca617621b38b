// The change between two texts, as an incremental didChange names it: the
// exact range for chosen edits, and for many random edits of texts full of
// multi-byte characters and every kind of line break, a range that turns the
// old text into the new one when applied as the protocol reads it.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "lsp/text_change.hpp"

namespace vessarin::lsp {
namespace {

std::size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

// The byte offset of a protocol position in `text`: lines end at "\r\n",
// "\r" or "\n", columns count UTF-16 code units. Nothing when the position
// lies past its line or inside a character.
std::optional<std::size_t> offset_of(std::string_view text, std::uint32_t line, std::uint32_t column) {
  std::size_t at = 0;
  for (std::uint32_t l = 0; l < line; ++l) {
    while (at < text.size() && text[at] != '\n' && text[at] != '\r') ++at;
    if (at == text.size()) return std::nullopt;
    at += text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n' ? 2 : 1;
  }
  std::uint32_t units = 0;
  while (units < column) {
    if (at == text.size() || text[at] == '\n' || text[at] == '\r') return std::nullopt;
    const std::size_t length = sequence_length(static_cast<unsigned char>(text[at]));
    units += length == 4 ? 2 : 1;
    at += length;
  }
  if (units != column) return std::nullopt;
  return at;
}

::testing::AssertionResult applies(const std::string& before, const std::string& after) {
  const TextChange change = text_change(before, after);
  const auto& r = change.range;
  const auto from = offset_of(before, r.start_line, r.start_character);
  const auto to = offset_of(before, r.end_line, r.end_character);
  const auto show = [&] {
    return ::testing::PrintToString(before) + " -> " + ::testing::PrintToString(after) + ": " +
           std::to_string(r.start_line) + ":" + std::to_string(r.start_character) + "-" + std::to_string(r.end_line) +
           ":" + std::to_string(r.end_character);
  };
  if (!from || !to || *to < *from) return ::testing::AssertionFailure() << "a bad range, " << show();
  if (change.after_from > change.after_to || change.after_to > after.size()) {
    return ::testing::AssertionFailure() << "a bad stretch of the new text, " << show();
  }
  const std::string applied = before.substr(0, *from) +
                              after.substr(change.after_from, change.after_to - change.after_from) +
                              before.substr(*to);
  if (applied != after) {
    return ::testing::AssertionFailure() << "gives " << ::testing::PrintToString(applied) << ", " << show();
  }
  return ::testing::AssertionSuccess();
}

TEST(LspTextChange, ChosenEditsGiveTheirExactRange) {
  struct Case {
    std::string before, after;
    LspRange range;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"int a;", "int ab;", {0, 5, 0, 5}, "b"},
      {"int ab;", "int a;", {0, 5, 0, 6}, ""},
      {"one\ntwo\nthree", "one\nTWO\nthree", {1, 0, 1, 3}, "TWO"},
      {"same", "same", {0, 4, 0, 4}, ""},
      {"", "new", {0, 0, 0, 0}, "new"},
      {"gone\n", "", {0, 0, 1, 0}, ""},
      {"x", "yx", {0, 0, 0, 0}, "y"},
      // Columns count UTF-16 units: "é" is one, an emoji two.
      {"h\xc3\xa9!", "h\xc3\xa9?!", {0, 2, 0, 2}, "?"},
      {"\xf0\x9f\x98\x80=", "\xf0\x9f\x98\x80==", {0, 3, 0, 3}, "="},
      // Characters that share their first bytes are replaced whole.
      {"a\xc3\xa9", "a\xc3\xaa", {0, 1, 0, 2}, "\xc3\xaa"},
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x81", {0, 0, 0, 2}, "\xf0\x9f\x98\x81"},
      // "\r\n", "\r" and "\n" all end a line; a position never splits "\r\n".
      {"a\r\nb\rc\nd", "a\r\nb\rc\nD", {3, 0, 3, 1}, "D"},
      {"a\r\nb", "a\nb", {0, 1, 1, 0}, "\n"},
      {"a\rb", "a\r\nb", {1, 0, 1, 0}, "\n"},
      {"a\r\nb", "a\r\r\nb", {0, 1, 0, 1}, "\r"},
  };
  for (const Case& c : cases) {
    const TextChange change = text_change(c.before, c.after);
    EXPECT_EQ(change.range, c.range) << ::testing::PrintToString(c.before) << " -> "
                                     << ::testing::PrintToString(c.after) << ": " << change.range.start_line << ":"
                                     << change.range.start_character << "-" << change.range.end_line << ":"
                                     << change.range.end_character;
    EXPECT_EQ(c.after.substr(change.after_from, change.after_to - change.after_from), c.text);
    EXPECT_TRUE(applies(c.before, c.after));
  }
}

TEST(LspTextChange, RandomEditsApplyBackToTheNewText) {
  const std::vector<std::string> pieces = {"a", "b", " ", "\xc3\xa9", "\xc3\xaa", "\xe2\x82\xac", "\xe2\x82\xad",
                                           "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x81", "\r", "\n", "\r\n"};
  std::mt19937 random(20261230);
  const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
  const auto text_of = [&](std::vector<std::size_t> ids) {
    std::string text;
    for (std::size_t id : ids) text += pieces[id];
    return text;
  };
  for (int round = 0; round < 20'000; ++round) {
    std::vector<std::size_t> before(pick(24));
    for (auto& id : before) id = pick(pieces.size());
    std::vector<std::size_t> after = before;
    const std::size_t at = pick(after.size() + 1);
    const std::size_t removed = std::min(pick(4), after.size() - at);
    const auto place = after.begin() + static_cast<std::ptrdiff_t>(at);
    after.erase(place, place + static_cast<std::ptrdiff_t>(removed));
    for (std::size_t n = pick(4); n > 0; --n) {
      after.insert(after.begin() + static_cast<std::ptrdiff_t>(at), pick(pieces.size()));
    }
    ASSERT_TRUE(applies(text_of(before), text_of(after)));
  }
}

TEST(LspTextChange, OneKeystrokeInALargeTextIsOneCharacter) {
  std::string before;
  for (int i = 0; i < 50'000; ++i) before += "line " + std::to_string(i) + " \xc3\xa9\r\n";
  std::string after = before;
  const std::size_t at = before.find("line 31000 ");
  after.insert(at + 5, "x");
  const TextChange change = text_change(before, after);
  EXPECT_EQ(change.range, (LspRange{31000, 5, 31000, 5}));
  EXPECT_EQ(change.after_to - change.after_from, 1u);
}

}  // namespace
}  // namespace vessarin::lsp
