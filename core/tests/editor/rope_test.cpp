#include "editor/rope.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "editor/unicode.hpp"
#include "util/text.hpp"

namespace vessarin::editor {
namespace {

TEST(Rope, EmptyTextHasOneEmptyLine) {
  Rope r;
  EXPECT_EQ(r.size(), 0u);
  EXPECT_EQ(r.line_count(), 1u);
  EXPECT_EQ(r.line_len(0), 0u);
  EXPECT_EQ(r.line_start(5), 0u);
  EXPECT_EQ(r.char_at(0), 0u);
  EXPECT_TRUE(r.check_invariants());
}

TEST(Rope, LinesExcludeTheirBreakAndLoneCarriageReturnsStayText) {
  const Rope r = Rope::from_utf8("ab\r\ncd\n\re\rf\n");
  ASSERT_EQ(r.line_count(), 4u);
  struct Row {
    std::size_t line;
    std::u32string text;
    std::size_t start;
  };
  for (const Row& row : {Row{0, U"ab", 0}, Row{1, U"cd", 4}, Row{2, U"\re\rf", 7}, Row{3, U"", 12}}) {
    EXPECT_EQ(r.line_text(row.line), row.text) << row.line;
    EXPECT_EQ(r.line_len(row.line), row.text.size()) << row.line;
    EXPECT_EQ(r.line_start(row.line), row.start) << row.line;
  }
  EXPECT_EQ(r.line_of_char(3), 0u);  // the line feed belongs to its line
  EXPECT_EQ(r.line_of_char(4), 1u);
  EXPECT_EQ(r.line_of_char(100), 3u);
  EXPECT_EQ(r.line_start(99), 12u);  // clamped to the last line
}

TEST(Rope, Utf16AndByteOffsetsCountAstralCharactersTwiceAndFourTimes) {
  const Rope r = Rope::from_utf8("x\na\xF0\x9F\x98\x80" "b");  // "a😀b" on line 1
  EXPECT_EQ(r.size(), 5u);
  EXPECT_EQ(r.utf16_column(4), 3u);  // after the emoji
  EXPECT_EQ(r.utf16_column(3), 1u);
  EXPECT_EQ(r.char_to_byte(4), 7u);
  EXPECT_EQ(r.char_to_utf16(4), 5u);
  EXPECT_EQ(r.byte_to_char(4), 3u);  // inside the emoji: its start
  EXPECT_EQ(r.byte_to_char(7), 4u);
  EXPECT_EQ(r.utf16_to_char(4), 3u);  // between the surrogates: the emoji
  EXPECT_EQ(r.utf16_to_char(5), 4u);
  EXPECT_EQ(r.char_of_utf16_position(1, 3), 4u);
  EXPECT_EQ(r.char_of_utf16_position(1, 99), 5u);  // past the line: its end
  EXPECT_EQ(r.char_of_utf16_position(7, 0), 5u);   // past the last line: the end
}

TEST(Rope, RandomUtf8ComesBackByteForByte) {
  // Valid text with CR LF, lone CR, a byte-order mark and astral characters.
  const std::u32string pieces[] = {U"\r\n", U"\r", U"\n", U"\uFEFF", U"a", U"\u00e9", U"\u4e2d", U"\U0001F600",
                                   U"e\u0301", U"\t", U"\U00010348"};
  std::mt19937 rng(7);
  for (int round = 0; round < 50; ++round) {
    std::u32string chars;
    const int n = static_cast<int>(rng() % 3000);
    for (int i = 0; i < n; ++i) chars += pieces[rng() % std::size(pieces)];
    const std::string bytes = encode_utf8(chars);
    const Rope r = Rope::from_utf8(bytes);
    ASSERT_EQ(r.to_utf8(), bytes);
    ASSERT_EQ(r.byte_size(), bytes.size());
    ASSERT_EQ(r.size(), chars.size());
    ASSERT_TRUE(r.check_invariants());
  }
}

TEST(Rope, InvalidUtf8AndEncodedSurrogatesBecomeReplacementCharacters) {
  // A lone continuation byte, an encoded surrogate (ED A0 80), a truncated
  // sequence at the end.
  const Rope r = Rope::from_utf8(std::string("a\x80" "b\xED\xA0\x80" "c\xE2\x82", 10));
  for (std::size_t i = 0; i < r.size(); ++i) {
    const char32_t c = r.char_at(i);
    EXPECT_FALSE(c >= 0xD800 && c <= 0xDFFF) << i;
  }
  EXPECT_EQ(r.char_at(0), U'a');
  EXPECT_EQ(r.char_at(1), U'\uFFFD');
  EXPECT_EQ(r.char_at(2), U'b');
  // The same reading as every other text of the system, also when a leaf
  // boundary of the loader falls inside a broken sequence.
  for (std::size_t pad = 180; pad < 200; ++pad) {
    const std::string bytes = std::string(pad, 'x') + "\xEF\xBB\n\x10\xF5\x00\xBF\xA0\x80\xFF\xF0\x90\x80" + "z";
    EXPECT_EQ(Rope::from_utf8(bytes).to_utf8(), text::lossy_utf8(bytes)) << pad;
  }
}

TEST(Rope, ManyEditsKeepTheTreeBalancedAndTheCountsRight) {
  std::mt19937 rng(11);
  Rope r;
  std::u32string model;
  for (int step = 0; step < 3000; ++step) {
    const std::size_t pos = model.empty() ? 0 : rng() % (model.size() + 1);
    if (rng() % 3 == 0 && !model.empty()) {
      const std::size_t end = pos + rng() % 2000;
      r.remove(pos, end);
      model.erase(pos, std::min(end, model.size()) - pos);
    } else {
      std::u32string t(rng() % 3 == 0 ? rng() % 1500 : 1, U'x');
      for (auto& c : t) c = U"ab\n\r\U0001F600"[rng() % 5];
      r.insert(pos, t);
      model.insert(pos, t);
    }
    ASSERT_TRUE(r.check_invariants()) << step;
    ASSERT_EQ(r.size(), model.size());
  }
  EXPECT_EQ(r.to_u32(), model);
  EXPECT_LE(r.height(), 40);
}

TEST(Rope, CopiesAreSnapshotsThatDoNotSeeLaterEdits) {
  Rope r = Rope::from_utf8("hello\nworld");
  const Rope snap = r;
  r.insert(5, U", dear");
  r.remove(0, 1);
  EXPECT_EQ(snap.to_utf8(), "hello\nworld");
  EXPECT_EQ(r.to_utf8(), "ello, dear\nworld");
}

TEST(Rope, EditsInPlaceNeverReachASnapshot) {
  // Edits change nodes in place only while no snapshot shares them: take
  // snapshots between runs of edits at the same and at other places.
  std::mt19937 rng(5);
  Rope r = Rope::from_utf8(std::string(5000, 'a'));
  std::vector<std::pair<Rope, std::u32string>> snapshots;
  for (int step = 0; step < 2000; ++step) {
    if (step % 97 == 0) snapshots.emplace_back(r, r.to_u32());
    const std::size_t pos = step % 3 == 0 ? rng() % (r.size() + 1) : r.size() / 2;
    if (rng() % 2 == 0) {
      r.insert(pos, U"b");
    } else {
      r.remove(pos, pos + rng() % 4);
    }
  }
  for (const auto& [snap, text] : snapshots) {
    ASSERT_EQ(snap.to_u32(), text);
    ASSERT_TRUE(snap.check_invariants());
  }
  EXPECT_TRUE(r.check_invariants());
}

TEST(Rope, AOneMegabyteLineIsOneLine) {
  const Rope r = Rope::from_utf8(std::string(1 << 20, 'q'));
  EXPECT_EQ(r.line_count(), 1u);
  EXPECT_EQ(r.line_len(0), std::size_t{1} << 20);
  EXPECT_TRUE(r.check_invariants());
}

}  // namespace
}  // namespace vessarin::editor
