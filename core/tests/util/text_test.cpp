/*
 * Pins down how the UTF-8 helpers treat valid and broken text: validation, lossy and streamed
 * decoding, counting, cutting, trimming, encoding and ASCII case folding. One decoding table feeds
 * two tests: the first checks lossy_utf8 against written-out results, and the second then takes
 * lossy_utf8 as the reference for Utf8StreamDecoder. Broken input is measured in two ways:
 * decoding replaces a truncated sequence as one unit, while counting and cutting take its bytes
 * one by one.
 */
#include "util/text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vessarin::text {
namespace {

// Must stay above kDecodeCases: both are initialized at run time in the order they are defined,
// and the table's rows concatenate R.
const std::string R = "\xEF\xBF\xBD";  // U+FFFD

// In a valid row lossy equals input; in an invalid one it holds at least one U+FFFD.
struct DecodeCase {
  const char* name;
  std::string input;
  bool valid;
  std::string lossy;
};

// Replacement follows the "maximal subpart" practice (Unicode ch. 3, WHATWG
// Encoding): one U+FFFD per lead byte plus the continuation bytes that could
// still have completed it.
const DecodeCase kDecodeCases[] = {
    {"empty", "", true, ""},
    {"ascii", "hello", true, "hello"},
    {"two_byte", "\xC3\xA9", true, "\xC3\xA9"},
    {"three_byte", "\xE2\x82\xAC", true, "\xE2\x82\xAC"},
    {"four_byte", "\xF0\x9F\x98\x80", true, "\xF0\x9F\x98\x80"},
    {"max_scalar", "\xF4\x8F\xBF\xBF", true, "\xF4\x8F\xBF\xBF"},
    {"nul", std::string("a\0b", 3), true, std::string("a\0b", 3)},
    {"lone_continuation", "a\x80z", false, "a" + R + "z"},
    {"two_continuations", "\x80\xBF", false, R + R},
    {"overlong_slash_2", "\xC0\xAF", false, R + R},
    {"overlong_c1", "\xC1\xBF", false, R + R},
    {"overlong_3", "\xE0\x80\xAF", false, R + R + R},
    {"overlong_4", "\xF0\x80\x80\xAF", false, R + R + R + R},
    {"surrogate_high", "\xED\xA0\x80", false, R + R + R},
    {"surrogate_low", "\xED\xBF\xBF", false, R + R + R},
    {"above_max", "\xF4\x90\x80\x80", false, R + R + R + R},
    {"f5_lead", "\xF5\x80", false, R + R},
    {"ff", "\xFF", false, R},
    {"truncated_2_at_end", "a\xC3", false, "a" + R},
    {"truncated_3_at_end", "\xE2\x82", false, R},
    {"truncated_4_at_end", "\xF0\x9F\x98", false, R},
    {"truncated_then_ascii", "\xE2\x82z", false, R + "z"},
    {"truncated_then_lead", "\xF0\x9F\xC3\xA9", false, R + "\xC3\xA9"},
    {"ascii_words_then_bad", "abcdefghijklmnop\xFFq", false, "abcdefghijklmnop" + R + "q"},
    {"ascii_words_then_good", "abcdefghijklmno\xC3\xA9xyz12345678", true, "abcdefghijklmno\xC3\xA9xyz12345678"},
    {"bad_inside_a_word", "abc\x80" "efghijkl", false, "abc" + R + "efghijkl"},
    {"whatwg_example", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64", false,
     "a" + R + R + R + "b" + R + "c" + R + R + "d"},
};

TEST(TextUtf8, ValidityAndLossyDecoding) {
  for (const auto& c : kDecodeCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_valid_utf8(c.input), c.valid);
    EXPECT_EQ(lossy_utf8(c.input), c.lossy);
    // Whatever the input, the decoded text must itself be valid, so that decoding it again would
    // change nothing.
    EXPECT_TRUE(is_valid_utf8(lossy_utf8(c.input)));
  }
}

TEST(TextUtf8, StreamDecoderMatchesWholeDecodingAtEverySplit) {
  for (const auto& c : kDecodeCases) {
    SCOPED_TRACE(c.name);
    // The tail puts a plain byte behind a case that ends in mid-character, so a held-back E2 82
    // must become one U+FFFD when 't' arrives. The euro sign adds splits inside a valid character
    // to every case.
    const std::string whole = c.input + "tail\xE2\x82\xAC";
    const std::string expected = lossy_utf8(whole);
    // The cuts at 0 and at whole.size() make one of the two pushes empty, which must neither emit
    // nor lose anything.
    for (std::size_t cut = 0; cut <= whole.size(); ++cut) {
      Utf8StreamDecoder d;
      std::string out = d.push(std::string_view(whole).substr(0, cut));
      out += d.push(std::string_view(whole).substr(cut));
      out += d.finish();
      EXPECT_EQ(out, expected) << "cut at " << cut;
    }
    // One byte at a time.
    Utf8StreamDecoder d;
    std::string out;
    // Here each multi-byte character has to be put together from bytes held over several pushes.
    for (char ch : whole) out += d.push(std::string_view(&ch, 1));
    out += d.finish();
    EXPECT_EQ(out, expected);
  }
}

TEST(TextUtf8, StreamDecoderHoldsBackOnlyIncompleteCharacters) {
  Utf8StreamDecoder d;
  // F0 9F may still become a character, so just "ab" comes out. 98 extends the held bytes, and 80
  // completes U+1F600, which is then released together with the '!'.
  EXPECT_EQ(d.push("ab\xF0\x9F"), "ab");
  EXPECT_EQ(d.push("\x98"), "");
  EXPECT_EQ(d.push("\x80!"), "\xF0\x9F\x98\x80!");
  EXPECT_EQ(d.push("\xE2"), "");
  // With no more input to come, the held E2 turns into one replacement. finish also empties the
  // decoder, so a second call has nothing to report.
  EXPECT_EQ(d.finish(), R);
  EXPECT_EQ(d.finish(), "");
}

TEST(TextChars, CountAndTake) {
  const std::string s = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z";  // a é € 😀 z
  EXPECT_EQ(char_count(s), 5u);
  EXPECT_EQ(char_count(""), 0u);
  EXPECT_EQ(char_count("\xFF\xFE"), 2u);
  // This differs from lossy_utf8, which gives one U+FFFD for the same two bytes, so the count of a
  // broken text is not the count of its decoded form.
  EXPECT_EQ(char_count("\xE2\x82"), 2u);  // invalid bytes count one each

  struct Case {
    std::size_t n;
    std::string first, last;
  };
  // Asking for more than the five characters gives the whole string from either end.
  const Case cases[] = {
      {0, "", ""},
      {1, "a", "z"},
      {2, "a\xC3\xA9", "\xF0\x9F\x98\x80z"},
      {3, "a\xC3\xA9\xE2\x82\xAC", "\xE2\x82\xAC\xF0\x9F\x98\x80z"},
      {5, s, s},
      {99, s, s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(take_chars(s, c.n), c.first);
    EXPECT_EQ(take_last_chars(s, c.n), c.last);
  }
  // A stray continuation byte is a character of its own here, so it is taken alone and does not
  // pull in the 'b' before it.
  EXPECT_EQ(take_last_chars("ab\x80", 1), "\x80");
  EXPECT_EQ(take_chars("\x80\x80x", 2), "\x80\x80");
}

TEST(TextChars, BoundariesNeverSplitACharacter) {
  // Index 2 lies inside the euro sign, so floor goes back to 1 and ceil goes on to 4. Index 6 is
  // past the five bytes, and both clamp it to 5.
  const std::string s = "a\xE2\x82\xAC" "b";  // a € b: bytes 0 | 1 2 3 | 4
  const std::size_t floors[] = {0, 1, 1, 1, 4, 5, 5};
  const std::size_t ceils[] = {0, 1, 4, 4, 4, 5, 5};
  for (std::size_t i = 0; i < 7; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(floor_char_boundary(s, i), floors[i]);
    EXPECT_EQ(ceil_char_boundary(s, i), ceils[i]);
  }
  EXPECT_EQ(take_bytes(s, 0), "");
  // Limits of 2 and 3 bytes end inside the euro sign, which is then left out whole: the result may
  // be shorter than the limit, but not longer.
  EXPECT_EQ(take_bytes(s, 2), "a");
  EXPECT_EQ(take_bytes(s, 3), "a");
  EXPECT_EQ(take_bytes(s, 4), "a\xE2\x82\xAC");
  EXPECT_EQ(take_bytes(s, 100), s);
  // Stray continuation bytes are their own units and may be cut between.
  EXPECT_EQ(floor_char_boundary("a\x80\x80", 2), 2u);
  EXPECT_EQ(ceil_char_boundary("a\x80\x80", 2), 2u);
  // A truncated sequence is not a character either.
  EXPECT_EQ(floor_char_boundary("\xE2\x82", 1), 1u);
}

TEST(TextTrim, AsciiAndUnicodeWhiteSpace) {
  struct Case {
    std::string in, both, start, end;
  };
  // These spaces take two or three bytes each, so trimming has to recognize whole sequences at
  // both ends, not single bytes.
  const std::string nbsp = "\xC2\xA0", ideo = "\xE3\x80\x80", nel = "\xC2\x85", ls = "\xE2\x80\xA8";
  const std::string bom = "\xEF\xBB\xBF";  // not White_Space
  const std::string zwsp = "\xE2\x80\x8B";  // not White_Space
  // The last two rows keep broken bytes as data. A lone C2 is the lead byte of both nbsp and nel,
  // but without its second byte it is no white space.
  const Case cases[] = {
      {"", "", "", ""},
      {" \t\r\n\v\f", "", "", ""},
      {"  x y  ", "x y", "x y  ", "  x y"},
      {nbsp + "x" + ideo, "x", "x" + ideo, nbsp + "x"},
      {nel + ls + "x" + "\xE2\x80\x80" + "\xE2\x80\x8A", "x", "x\xE2\x80\x80\xE2\x80\x8A", nel + ls + "x"},
      {bom + "x" + zwsp, bom + "x" + zwsp, bom + "x" + zwsp, bom + "x" + zwsp},
      {" \xFF ", "\xFF", "\xFF ", " \xFF"},
      {" \xC2", "\xC2", "\xC2", " \xC2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(trim(c.in), c.both);
    EXPECT_EQ(trim_start(c.in), c.start);
    EXPECT_EQ(trim_end(c.in), c.end);
  }
}

TEST(TextTrim, BlankAndAsciiTrim) {
  struct Case {
    std::string in;
    bool blank, blank_ascii;
    std::string ascii_trimmed;
  };
  const std::string nbsp = "\xC2\xA0";
  const Case cases[] = {
      {"", true, true, ""},
      {" \t\r\n\v\f", true, true, ""},
      {"  x ", false, false, "x"},
      {nbsp, true, false, nbsp},            // Unicode space: blank, but data to the ASCII rules
      {" " + nbsp + "x\t", false, false, nbsp + "x"},
      {"\xFF", false, false, "\xFF"},
  };
  // The two ASCII columns belong together: a text is blank by the ASCII rules exactly when
  // trim_ascii leaves nothing of it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(is_blank(c.in), c.blank);
    EXPECT_EQ(is_blank_ascii(c.in), c.blank_ascii);
    EXPECT_EQ(trim_ascii(c.in), c.ascii_trimmed);
  }
  for (char c : std::string(" \t\n\v\f\r")) EXPECT_TRUE(is_ascii_white_space(c));
  // A0 and 85 are the code points of the no-break space and of NEL, but as single bytes they must
  // not match. Where char is signed they are also negative.
  for (char c : {'x', '\0', '\xA0', '\x85'}) EXPECT_FALSE(is_ascii_white_space(c));
}

TEST(TextUtf8, AppendEncodesEveryScalarValueLength) {
  struct Case {
    char32_t cp;
    std::string bytes;
  };
  // The rows sit on both sides of each change in length: 7F and 80, 7FF and 800, FFFF and 10000.
  const Case cases[] = {
      {U'A', "A"},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0xE9, "\xC3\xA9"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0x20AC, "\xE2\x82\xAC"},
      {0xFFFD, "\xEF\xBF\xBD"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x1F600, "\xF0\x9F\x98\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
      {0xD800, "\xEF\xBF\xBD"},     // surrogates are not scalar values
      {0xDFFF, "\xEF\xBF\xBD"},
      {0x110000, "\xEF\xBF\xBD"},   // beyond Unicode
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<unsigned>(c.cp));
    // The "<" shows that the bytes are added behind existing text and do not replace it.
    std::string out = "<";
    append_utf8(out, c.cp);
    EXPECT_EQ(out, "<" + c.bytes);
    if (c.cp != 0xD800 && c.cp != 0xDFFF && c.cp != 0x110000) {
      EXPECT_TRUE(is_valid_utf8(c.bytes));
    }
  }
}

TEST(TextAscii, CaseHelpers) {
  EXPECT_EQ(to_lower_ascii("HeLLo \xC3\x89"), "hello \xC3\x89");  // non-ASCII untouched
  EXPECT_TRUE(starts_with_ignore_ascii_case("Content-Type: x", "content-type"));
  // The text ends before the prefix does, so the comparison must stop at its end and fail.
  EXPECT_FALSE(starts_with_ignore_ascii_case("Cont", "content"));
  EXPECT_TRUE(starts_with_ignore_ascii_case("abc", ""));
  EXPECT_TRUE(contains_ignore_ascii_case("an ERROR occurred", "error"));
  EXPECT_TRUE(contains_ignore_ascii_case("x", ""));
  // "errr" matches the first three letters of "error" and then differs, so a partial match must
  // not count.
  EXPECT_FALSE(contains_ignore_ascii_case("errr", "error"));
  EXPECT_FALSE(contains_ignore_ascii_case("", "a"));
  struct EqualCase {
    std::string_view a, b;
    bool equal;
  };
  const EqualCase equal_cases[] = {
      {"", "", true},
      {"Content-Length", "content-length", true},
      {"ABC", "abc", true},
      {"abc", "abcd", false},
      {"\xC3\x89", "\xC3\xA9", false},  // only ASCII letters fold
      {"a-b", "A_B", false},
  };
  for (const auto& c : equal_cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + std::string(c.b));
    EXPECT_EQ(equals_ignore_ascii_case(c.a, c.b), c.equal);
    // Swapping the arguments matters for "abc" and "abcd", where either side may be the shorter
    // one.
    EXPECT_EQ(equals_ignore_ascii_case(c.b, c.a), c.equal);
  }
}

}  // namespace
}  // namespace vessarin::text
