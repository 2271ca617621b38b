#include "editor/base/rope.hpp"

#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "editor/base/unicode.hpp"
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

// Every query of the rope against the same answers worked out on the plain
// characters.
void expect_rope_matches_model(const Rope& r, const std::u32string& model, std::mt19937& rng) {
  ASSERT_TRUE(r.check_invariants());
  ASSERT_EQ(r.to_u32(), model);
  ASSERT_EQ(r.to_utf8(), encode_utf8(model));
  std::vector<std::size_t> starts{0};
  std::vector<std::size_t> bytes{0};
  std::vector<std::size_t> units{0};
  for (std::size_t i = 0; i < model.size(); ++i) {
    if (model[i] == U'\n') starts.push_back(i + 1);
    bytes.push_back(bytes.back() + encode_utf8(model.substr(i, 1)).size());
    units.push_back(units.back() + (model[i] >= 0x10000 ? 2 : 1));
  }
  ASSERT_EQ(r.line_count(), starts.size());
  ASSERT_EQ(r.byte_size(), bytes.back());
  ASSERT_EQ(r.utf16_size(), units.back());
  const auto line_len = [&](std::size_t line) {
    const std::size_t end = line + 1 < starts.size() ? starts[line + 1] - 1 : model.size();
    return end > starts[line] && model[end - 1] == U'\r' && line + 1 < starts.size() ? end - 1 - starts[line]
                                                                                      : end - starts[line];
  };
  for (int probe = 0; probe < 300; ++probe) {
    const std::size_t line = rng() % starts.size();
    const std::size_t len = line_len(line);
    ASSERT_EQ(r.line_start(line), starts[line]) << line;
    ASSERT_EQ(r.line_len(line), len) << line;
    const std::size_t column = rng() % 3 == 0 ? rng() % (len + 3) : rng() % 5000;
    ASSERT_EQ(r.line_col_to_char(line, column), starts[line] + std::min(column, len)) << line << ":" << column;
    // The character of a UTF-16 column: the one holding the unit, the line's end past it.
    std::size_t at = starts[line];
    std::size_t u = 0;
    while (at < starts[line] + len && u + (model[at] >= 0x10000 ? 2 : 1) <= column) u += model[at++] >= 0x10000 ? 2 : 1;
    ASSERT_EQ(r.char_of_utf16_position(line, column), at) << line << ":" << column;
    if (model.empty()) continue;
    const std::size_t i = rng() % (model.size() + 1);
    ASSERT_EQ(r.char_at(i), i < model.size() ? model[i] : 0) << i;
    const std::size_t line_of = static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), i) - starts.begin()) - 1;
    ASSERT_EQ(r.line_of_char(i), line_of) << i;
    ASSERT_EQ(r.utf16_column(i), units[i] - units[starts[line_of]]) << i;
    const TextSummary pre = r.prefix(i);
    ASSERT_EQ(pre.bytes, bytes[i]) << i;
    ASSERT_EQ(pre.utf16, units[i]) << i;
    ASSERT_EQ(pre.newlines, line_of) << i;
    ASSERT_EQ(r.char_to_byte(i), bytes[i]);
    const std::size_t b = rng() % (bytes.back() + 1);
    ASSERT_EQ(r.byte_to_char(b), static_cast<std::size_t>(std::upper_bound(bytes.begin(), bytes.end(), b) - bytes.begin()) - 1) << b;
    const std::size_t unit = rng() % (units.back() + 1);
    ASSERT_EQ(r.utf16_to_char(unit), static_cast<std::size_t>(std::upper_bound(units.begin(), units.end(), unit) - units.begin()) - 1) << unit;
  }
}

std::u32string random_rope_text(std::mt19937& rng, std::size_t n) {
  static const std::u32string pieces[] = {U"\r\n", U"\r", U"\n", U"a", U"bc", U"\u00e9", U"\u4e2d", U"\U0001F600",
                                          U"       ", U"xyzxyzxyzxyz"};
  std::u32string t;
  while (t.size() < n) t += pieces[rng() % std::size(pieces)];
  return t;
}

TEST(Rope, QueriesAgreeWithThePlainTextAcrossLeafBoundaries) {
  // Stored leaves are a few kilobytes of UTF-8: pads around those sizes put
  // a multi-byte character, a CR LF or a line feed on each side of a cut.
  std::mt19937 rng(21);
  for (std::size_t pad : {2040u, 2046u, 2047u, 2048u, 2049u, 4094u, 4095u, 4096u, 4097u, 6143u}) {
    for (const std::u32string tail : {U"\r\n\r\nz", U"\U0001F600\n\U0001F600", U"\u00e9\r\n", U"\n"}) {
      std::u32string model(pad, U'a');
      model += tail;
      model += random_rope_text(rng, 3000);
      expect_rope_matches_model(Rope::from_chars(model), model, rng);
      expect_rope_matches_model(Rope::from_utf8(encode_utf8(model)), model, rng);
    }
  }
}

TEST(Rope, RandomEditsKeepEveryQueryRight) {
  std::mt19937 rng(23);
  std::u32string model = random_rope_text(rng, 20000);
  Rope r = Rope::from_chars(model);
  for (int step = 0; step < 400; ++step) {
    const std::size_t pos = rng() % (model.size() + 1);
    if (rng() % 2 == 0 && !model.empty()) {
      const std::size_t end = std::min(model.size(), pos + (rng() % 4 == 0 ? rng() % 6000 : rng() % 5));
      std::u32string removed;
      r.remove(pos, end, &removed);
      ASSERT_EQ(removed, model.substr(pos, end - pos));
      model.erase(pos, end - pos);
    } else {
      const std::u32string t = random_rope_text(rng, rng() % 4 == 0 ? rng() % 5000 : 1);
      r.insert(pos, t);
      model.insert(pos, t);
    }
    if (step % 40 == 0) expect_rope_matches_model(r, model, rng);
  }
  expect_rope_matches_model(r, model, rng);
}

TEST(Rope, LargeEditsAcrossManyLeavesAndLevelsKeepEveryQueryRight) {
  // Enough text for several levels of nodes; edits that span many leaves,
  // with snapshots taken between them.
  std::mt19937 rng(29);
  std::u32string model = random_rope_text(rng, 400000);
  Rope r = Rope::from_chars(model);
  EXPECT_GE(r.height(), 2);
  std::vector<std::pair<Rope, std::u32string>> snapshots;
  for (int step = 0; step < 120; ++step) {
    if (step % 10 == 0) snapshots.emplace_back(r, model);
    const std::size_t pos = rng() % (model.size() + 1);
    const int kind = static_cast<int>(rng() % 4);
    if (kind == 0 && !model.empty()) {
      const std::size_t end = std::min(model.size(), pos + rng() % 150000);
      r.remove(pos, end);
      model.erase(pos, end - pos);
    } else if (kind == 1) {
      const std::u32string t = random_rope_text(rng, rng() % 80000);
      r.insert(pos, t);
      model.insert(pos, t);
    } else {
      // Typing and deleting next to one another, filling and splitting leaves.
      for (int k = 0; k < 300; ++k) {
        const std::size_t at = std::min(pos + static_cast<std::size_t>(k), model.size());
        if (rng() % 3 == 0 && at < model.size()) {
          r.remove(at, at + 1);
          model.erase(at, 1);
        } else {
          const std::u32string t = random_rope_text(rng, 1);
          r.insert(at, t);
          model.insert(at, t);
        }
      }
    }
    ASSERT_TRUE(r.check_invariants()) << step;
    ASSERT_EQ(r.size(), model.size()) << step;
    if (step % 20 == 0) expect_rope_matches_model(r, model, rng);
  }
  expect_rope_matches_model(r, model, rng);
  for (const auto& [snap, text] : snapshots) expect_rope_matches_model(snap, text, rng);
  // Removing all but a little, then everything.
  r.remove(10, r.size());
  expect_rope_matches_model(r, model.substr(0, 10), rng);
  EXPECT_EQ(r.height(), 0);
  r.remove(0, r.size());
  expect_rope_matches_model(r, U"", rng);
}

TEST(Rope, EmptyTextsAndEmptyEdits) {
  std::mt19937 rng(2);
  expect_rope_matches_model(Rope::from_utf8(""), U"", rng);
  expect_rope_matches_model(Rope::from_chars(U""), U"", rng);
  expect_rope_matches_model(Rope::Builder().finish(), U"", rng);
  Rope r = Rope::from_utf8("ab");
  r.remove(0, 2);
  expect_rope_matches_model(r, U"", rng);
  r.insert(0, U"");
  EXPECT_EQ(r.size(), 0u);
  r.insert(0, U"\U0001F600");
  expect_rope_matches_model(r, U"\U0001F600", rng);
}

TEST(Rope, CharactersThatAreNotScalarValuesAreStoredAsReplacementCharacters) {
  Rope r = Rope::from_utf8("ab");
  std::u32string odd = U"x";
  odd.push_back(0xD800);
  odd.push_back(0x110000);
  r.insert(1, odd);
  EXPECT_EQ(r.to_u32(), U"ax\uFFFD\uFFFDb");
  EXPECT_EQ(r.byte_size(), r.to_utf8().size());
  EXPECT_EQ(r.utf16_size(), 5u);
  EXPECT_TRUE(r.check_invariants());
}

TEST(Rope, AVeryLongLineOfWideCharactersConvertsColumnsFarAlong) {
  std::u32string model;
  for (int i = 0; i < 200000; ++i) model += i % 7 == 0 ? U"\U0001F600" : i % 3 == 0 ? U"\u00e9" : U"q";
  model = U"first\r\n" + model + U"\r\nlast";
  const Rope r = Rope::from_chars(model);
  std::mt19937 rng(4);
  expect_rope_matches_model(r, model, rng);
  EXPECT_EQ(r.line_col_to_char(1, 150000), 7u + 150000u);
  EXPECT_EQ(r.line_len(1), 200000u);
}

TEST(Rope, TheBuilderReadsPiecesAsOneText) {
  // Broken and whole sequences cut at every place between pieces.
  std::mt19937 rng(17);
  const std::string bits[] = {"a", "\n", "\r\n", "\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80", "\x80", "\xE2\x82",
                              "\xF0\x9F", "\xED\xA0\x80", "\xFF", "\xC0\xAF", "xyz"};
  for (int round = 0; round < 60; ++round) {
    std::string bytes;
    const std::size_t n = rng() % 12000;
    while (bytes.size() < n) bytes += bits[rng() % std::size(bits)];
    Rope::Builder b;
    std::size_t at = 0;
    while (at < bytes.size()) {
      const std::size_t len = std::min(bytes.size() - at, static_cast<std::size_t>(rng() % (round % 2 ? 9 : 5000)));
      b.append(std::string_view(bytes).substr(at, len));
      at += len;
    }
    EXPECT_EQ(b.bytes_appended(), bytes.size());
    const Rope r = b.finish();
    ASSERT_TRUE(r.check_invariants()) << round;
    ASSERT_EQ(r.to_utf8(), text::lossy_utf8(bytes)) << round;
    ASSERT_EQ(r.to_utf8(), Rope::from_utf8(bytes).to_utf8()) << round;
  }
}

TEST(Rope, ABigTextCostsLittleMoreThanItsBytes) {
  // 32 MB of 65-byte ASCII lines: the leaves hold the bytes themselves and
  // the tree over them stays a small share.
  std::string text;
  while (text.size() < (32u << 20)) text += "    let value = compute(17, \"some text here\"); // comment ......\n";
  const struct mallinfo2 before = mallinfo2();
  Rope r = Rope::from_utf8(text);
  const struct mallinfo2 after = mallinfo2();
  EXPECT_TRUE(r.check_invariants());
  EXPECT_EQ(r.byte_size(), text.size());
  EXPECT_EQ(r.line_count(), text.size() / 65 + 1);
  EXPECT_EQ(r.line_start(100000), 100000u * 65);
  const double heap = static_cast<double>((after.uordblks + after.hblkhd) - (before.uordblks + before.hblkhd));
  EXPECT_LT(heap / static_cast<double>(text.size()), 1.3);
  std::string back;
  r.for_each_utf8_chunk(0, r.size(), [&](std::string_view c) {
    back.append(c);
    return true;
  });
  EXPECT_EQ(back, text);
}

}  // namespace
}  // namespace vessarin::editor
