/*
 * Checks case mapping, UTF-8 encoding and grapheme lengths, then runs cursor motions on a line of
 * a million letters and reads a snapshot on one thread while another edits the document.
 */
#include "editor/base/unicode.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "editor/base/doc_fixture.hpp"
#include "editor/base/motion.hpp"

namespace vessarin::editor {
namespace {

using testing::carets;
using testing::doc_with;

// Mapping a whole string may change its length, as one sharp s becomes "SS", so offsets into the
// input don't carry over to the result. The single-character form can't grow and leaves that
// letter as it is.
TEST(Unicode, CaseMappingAndFolding) {
  EXPECT_EQ(to_lower(U"\u00c9COLE \u0130"), U"\u00e9cole i\u0307");  // the dotted capital I lowers to two
  EXPECT_EQ(to_upper(U"stra\u00dfe \u00e9 \ufb01"), U"STRASSE \u00c9 FI");
  EXPECT_EQ(to_upper_char(U'\u00df'), U'\u00df');
  EXPECT_EQ(fold_case(U"Stra\u00dfe"), U"strasse");                   // full folding
  EXPECT_EQ(fold_case(U"\u03a3\u03c3\u03c2"), U"\u03c3\u03c3\u03c3");  // the three sigmas fold alike
  EXPECT_EQ(to_lower_char(U'A'), U'a');
  EXPECT_EQ(to_upper_char(U'\u00e9'), U'\u00c9');
}

TEST(Unicode, EncodingWritesReplacementForNonScalarValues) {
  EXPECT_EQ(encode_utf8(U"a\U0001F600"), "a\xF0\x9F\x98\x80");
  // Built from numbers because C++ rejects surrogates and values above 0x10FFFF as escapes in a
  // literal.
  std::u32string bad;
  bad.push_back(0xD800);
  bad.push_back(0x110000);
  EXPECT_EQ(encode_utf8(bad), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(Unicode, ClustersOverAWholeText) {
  EXPECT_EQ(first_grapheme_length(U"\r\nx"), 2u);
  EXPECT_EQ(last_grapheme_length(U"xe\u0301"), 2u);
  EXPECT_EQ(first_grapheme_length(U""), 0u);
  EXPECT_EQ(last_grapheme_length(U"\u0301"), 1u);
}

TEST(LongLines, AOneMegabyteLineMovesAndConvertsWithinItsWindows) {
  EditorDocument d = doc_with(std::string(1 << 20, 'a') + "\nb");
  EXPECT_EQ(d.line_col_to_char(0, 5'000'000), std::size_t{1} << 20);
  EXPECT_EQ(d.line_col_to_char(0, 700'000), 700'000u);
  EXPECT_EQ(d.text().utf16_column(900'000), 900'000u);
  ViewSelections v = carets({{0, 0}});
  v.move_horizontal(d, false, true, true);  // one word of a million letters: the window's end
  EXPECT_EQ(v.selections[0].head, kWordWindow);
  v.move_line_edge(d, false, true);
  EXPECT_EQ(v.selections[0].head, std::size_t{1} << 20);
  v.move_vertical(d, 1, false);
  // The caret comes from column 1,048,576, but the second line holds one character, so it stops at
  // the end of the document. There the bracket pairs.
  EXPECT_EQ(v.selections[0].head, d.size());
  v.type_char(d, U"(");
  EXPECT_EQ(d.line_len(1), 3u);  // "b()"
}

TEST(Snapshots, AWorkerReadsASnapshotWhileTheDocumentIsEdited) {
  EditorDocument d = doc_with(std::string(20000, 'x'));
  const Rope snap = d.snapshot();
  const std::string expected = snap.to_utf8();
  std::atomic<bool> done{false};
  std::atomic<int> mismatches{0};
  std::thread reader([&] {
    int rounds = 0;
    // Runs at least three rounds, even if the edits finish before the thread gets going.
    while (!done.load() || rounds < 3) {
      if (snap.to_utf8() != expected || snap.line_count() != 1) ++mismatches;
      ++rounds;
    }
  });
  for (int i = 0; i < 5000; ++i) {
    // One character goes in and one comes out, so the size returns to 20,000 after each round and
    // the modulo never divides by zero. A line feed reaching the snapshot would also change its
    // line count.
    d.insert(static_cast<std::size_t>(i * 7) % d.size(), U"\n");
    d.remove(static_cast<std::size_t>(i * 13) % d.size(), static_cast<std::size_t>(i * 13) % d.size() + 1);
  }
  // Has to come before join, or the reader's loop would not end.
  done = true;
  reader.join();
  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_EQ(snap.to_utf8(), expected);
}

}  // namespace
}  // namespace vessarin::editor
