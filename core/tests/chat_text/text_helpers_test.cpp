/*
 * Pins the small text and layout helpers behind the chat view: shortening, glyph filtering,
 * breaking long runs, choosing visible rows, keys for tool actions and labels for delegated work.
 * Lengths are counted in UTF-8 characters rather than bytes, so many cases use multi-byte text.
 * The helpers are mostly checked on their own, but the action key must agree with the id the
 * sessions code makes, and the waiting label builds on the delegate's name.
 */
#include "chat_text/text_helpers.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "sessions/transcript.hpp"

namespace vessarin::chat_text {
namespace {

// Repeats a whole string, since std::string's fill constructor takes a single byte and could not
// repeat a two-byte character such as U+00E9.
std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

struct CutCase {
  std::string text;
  // Counts characters, with the ellipsis included.
  std::size_t max;
  std::string want;
};

TEST(TruncateChars, Table) {
  // At a limit of 4, "abcdef" keeps three characters plus the ellipsis. A limit of 0 still yields
  // the ellipsis for non-empty text, while empty text stays empty. In the last case the literal is
  // split so that "b" is not read as part of the hex escape.
  const CutCase cases[] = {
      {"abcdef", 4, "abc\u2026"},
      {"abcd", 4, "abcd"},
      {"ab", 0, "\u2026"},
      {"", 0, ""},
      {"", 3, ""},
      {"abcde", 1, "\u2026"},
      {repeat("\u00e9", 10), 5, repeat("\u00e9", 4) + "\u2026"},
      {"\u6f22\u5b57\u304b\u306a", 3, "\u6f22\u5b57\u2026"},
      {"a\xF0\x9F\x98\x80" "b", 2, "a\u2026"},
  };
  for (const auto& c : cases) EXPECT_EQ(truncate_chars(c.text, c.max), c.want) << c.text << " / " << c.max;
}

TEST(EllipsizeMiddle, Table) {
  const std::string hundred = repeat("0123456789", 10);
  // One character goes to the ellipsis and about two fifths of the rest, rounded down, to the
  // head: of 11 characters 4 lead and 7 trail. The tail gets the larger share.
  EXPECT_EQ(ellipsize_middle(hundred, 12), "0123\u20263456789");
  EXPECT_EQ(ellipsize_middle(hundred, 1), "\u2026");
  EXPECT_EQ(ellipsize_middle(hundred, 0), "\u2026");
  EXPECT_EQ(ellipsize_middle(hundred, 100), hundred);
  // The same split at a larger size: 39 characters remain, 15 at the front and the 24 from index
  // 76 at the end.
  const std::string forty = ellipsize_middle(hundred, 40);
  EXPECT_EQ(forty, hundred.substr(0, 15) + "\u2026" + hundred.substr(76));
  EXPECT_EQ(ellipsize_middle(repeat("\u00e9", 10), 6), "\u00e9\u00e9\u2026\u00e9\u00e9\u00e9");
}

struct GlyphCase {
  std::string in;
  std::string want;
};

TEST(ReplaceUnsupportedGlyphs, Table) {
  // A character is kept, swapped for plain ASCII or dropped. Wide and no-break spaces become a
  // blank so that words stay apart, while zero-width marks, direction marks and broken UTF-8 bytes
  // vanish. Tabs and line ends must survive.
  const GlyphCase cases[] = {
      {"a \u2013 b", "a - b"},
      {"done \u2705", "done [x]"},
      {"\u201cquoted\u201d \u2018x\u2019", "quoted x"},
      {"a\tb", "a\tb"},
      {"\u2192 next", "\u2192 next"},
      {"\u2500\u2502\u257f", "|||"},
      {"wait\u2026", "wait..."},
      {"midline\u22ef", "midline..."},
      {"ok \xF0\x9F\x98\x80!", "ok !"},
      {"", ""},
      {"nb\u00a0sp\u202fx\u205fy\u3000z", "nb sp x y z"},
      {"en\u2002em\u2003hair\u200a.", "en em hair ."},
      {"soft\u00adhy\u2060ph\ufeffen", "softhyphen"},
      {"\u2014\u2015\u2212", "---"},
      {"\u274c fail", "x fail"},
      {"\u21b3 \u2934", "-> ->"},
      {"\u2022 \u2190\u2199 \u2713\u2714 \u00b7\u2219\u22c5", "\u2022 \u2190\u2199 \u2713\u2714 \u00b7\u2219\u22c5"},
      {"\u2010\u2011\u2012", ""},
      {"zw\u200bs\u200cp\u200dj\u200e\u200f", "zwspj"},
      {"\u0391\u0431\u4e2d", ""},
      {"\x01\x1f\x7f\xc2\x80\xc2\x9f", ""},
      {"rtl\u202eevil", "rtlevil"},
      {"\ue136 caret", "\ue136 caret"},
      {"caf\u00e9 \u0141\u024f", "caf\u00e9 \u0141\u024f"},
      {"\u2705\u2706", "[x]\u2706"},
      {"bad\xff\xfe bytes\xc3", "bad bytes"},
      {"cr\r\nlf", "cr\r\nlf"},
  };
  for (const auto& c : cases) EXPECT_EQ(replace_unsupported_glyphs(c.in), c.want) << c.in;
}

TEST(IsSupportedGlyph, RangeEdges) {
  // The pairs sit on both sides of each edge, such as 0x24F and 0x250, and on single holes such as
  // 0xAD. False does not mean the character is lost: 0x2705 is unsupported here, yet the
  // replacement above turns it into "[x]".
  const std::pair<char32_t, bool> cases[] = {
      {0x08, false},   {0x09, true},    {0x0B, false},  {0x1F, false},  {0x20, true},    {0x7E, true},
      {0x7F, false},   {0xA0, false},   {0xA1, true},   {0xAC, true},   {0xAD, false},   {0xAE, true},
      {0x24F, true},   {0x250, false},  {0xDFFF, false}, {0xE000, true}, {0xF8FF, true},  {0xF900, false},
      {0x2021, false}, {0x2022, true},  {0x2023, false}, {0x2189, false}, {0x2190, true}, {0x2199, true},
      {0x219A, false}, {0x21AF, true},  {0x2310, false}, {0x2704, true}, {0x2705, false}, {0x2728, false},
      {0x274C, false}, {0x274D, true},  {0x274E, false}, {0x2795, false}, {0x27B0, false}, {0x27BE, true},
      {0x2B5F, true},  {0x2B60, false}, {0x1F600, false},
  };
  // The cast makes a failure print the code point as a hex number; C++20 deletes stream output of
  // char32_t to a char stream.
  for (const auto& [c, want] : cases) EXPECT_EQ(is_supported_glyph(c), want) << std::hex << static_cast<unsigned>(c);
}

TEST(WrapLongRuns, Table) {
  const std::string zw = "\u200b";
  // Breaks go between characters of one run and never after its last, so four characters at a
  // limit of 4 stay unchanged and eight get a single break.
  EXPECT_EQ(wrap_long_runs("aaaaaaaaaa", 4), "aaaa" + zw + "aaaa" + zw + "aa");
  EXPECT_EQ(wrap_long_runs("aaaa aaaa", 4), "aaaa aaaa");
  EXPECT_EQ(wrap_long_runs("aaaa", 4), "aaaa");
  EXPECT_EQ(wrap_long_runs("aaaaaaaa", 4), "aaaa" + zw + "aaaa");
  EXPECT_EQ(wrap_long_runs("", 1), "");
  EXPECT_EQ(wrap_long_runs("ab cd", 1), "a" + zw + "b c" + zw + "d");
  // Unicode white space ends a run; a lone U+200B is not white space.
  EXPECT_EQ(wrap_long_runs("aaa\u3000aaaa", 3), "aaa\u3000aaa" + zw + "a");
  // The existing U+200B counts as an ordinary character: the groups are "aa", then U+200B with
  // "a", then "a".
  EXPECT_EQ(wrap_long_runs("aa\u200baa", 2), "aa" + zw + "\u200ba" + zw + "a");
  // Characters, not bytes, are counted.
  EXPECT_EQ(wrap_long_runs(repeat("\u00e9", 5), 2), "\u00e9\u00e9" + zw + "\u00e9\u00e9" + zw + "\u00e9");
  // A run length of 0 is read as 1 instead of failing.
  EXPECT_EQ(wrap_long_runs("abc", 0), "a" + zw + "b" + zw + "c");
}

TEST(WrapLongRuns, MegabyteWithoutSpace) {
  const std::string big(1 << 20, 'x');
  const std::string out = wrap_long_runs(big, kCodeLineRun);
  // Subtracting one leaves out a break after the final group: 8 characters at a run of 4 give 7 /
  // 4 = 1 break. Each break adds the three UTF-8 bytes of U+200B.
  const std::size_t breaks = (big.size() - 1) / kCodeLineRun;
  EXPECT_EQ(out.size(), big.size() + breaks * 3);
}

TEST(ContainsByte, Table) {
  EXPECT_FALSE(contains_byte("", 'a'));
  EXPECT_TRUE(contains_byte("abc", 'c'));
  EXPECT_FALSE(contains_byte("abc", 'd'));
  EXPECT_TRUE(contains_byte(std::string(100, 'x') + "\n", '\n'));
  // The explicit length is needed, as building the string from the literal alone would stop at the
  // zero byte.
  EXPECT_TRUE(contains_byte(std::string("a\0b", 3), '\0'));
  // A byte above 0x7F is negative where char is signed and must still match.
  EXPECT_TRUE(contains_byte("\xe2\x86\x92", '\xe2'));
}

TEST(VisibleRowRange, Table) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    std::size_t count;
    float top, bottom, h;
    RowRange want;
  };
  // Ranges are half-open with four spare rows on each side: for 900 to 1100 at height 18, 900 / 18
  // = 50 gives 46, and 1100 / 18 rounded up to 62 gives 66. Both ends are clamped to the count. A
  // zero, negative or NaN height gives no rows, while a position that is not finite gives the top
  // four. With the largest count, adding the spare rows must not wrap around.
  const Case cases[] = {
      {100, 0, 200, 18, {0, 16}},
      {100, 900, 1100, 18, {46, 66}},
      {100, 5000, 5200, 18, {100, 100}},
      {100, 0, 200, 0, {0, 0}},
      {100, 0, 200, nan, {0, 0}},
      {100, 0, 200, -1, {0, 0}},
      {0, 0, 200, 18, {0, 0}},
      {100, 0, 0, 18, {0, 4}},
      {2, 0, 200, 18, {0, 2}},
      {100, -50, 30, 18, {0, 6}},
      {100, nan, nan, 18, {0, 4}},
      {100, inf, inf, 18, {0, 4}},
      {100, 0, 200, inf, {0, 4}},
      // A quotient that overflows to infinity is not a normal number: the top rows.
      {100, 3e38f, 3.2e38f, 1e-3f, {0, 4}},
      {std::numeric_limits<std::size_t>::max(), 3e38f, 3.3e38f, 1.0f,
       {std::numeric_limits<std::size_t>::max() - 4, std::numeric_limits<std::size_t>::max()}},
      {100, 72, 90, 18, {0, 9}},
  };
  for (const auto& c : cases) {
    const RowRange got = visible_row_range(c.count, c.top, c.bottom, c.h);
    EXPECT_EQ(got, c.want) << c.count << " " << c.top << " " << c.bottom << " " << c.h << " -> (" << got.first
                           << ", " << got.end << ")";
  }
}

TEST(SynthActionKey, IsTheSavedTranscriptsToolId) {
  const std::string a = synth_action_key("Read", "Read src/a.rs", "line one");
  EXPECT_EQ(a, synth_action_key("Read", "Read src/a.rs", "line one"));
  // Six characters of "synth_" plus sixteen hex digits; the search below starts at 6 to skip the
  // prefix.
  EXPECT_EQ(a.size(), 22u);
  EXPECT_TRUE(a.starts_with("synth_"));
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef", 6), std::string::npos);
  // Both functions must change together, or an action would no longer match its entry in a saved
  // transcript.
  EXPECT_EQ(a, sessions::synth_tool_id("Read", "Read src/a.rs", "line one"));
  EXPECT_NE(a, synth_action_key("Read", "Read src/a.rs", "line two"));
  // Joined without a boundary, both inputs would read "abc", so the key has to keep the fields
  // apart.
  EXPECT_NE(synth_action_key("ab", "c", ""), synth_action_key("a", "bc", ""));
}

TEST(SynthActionKey, ResultLengthBeyondTheHashedPrefixCounts) {
  const std::string head = repeat("\u00e9", 256);  // 256 characters, 512 bytes
  const std::string k1 = synth_action_key("Bash", "Bash ls", head);
  const std::string k2 = synth_action_key("Bash", "Bash ls", head + "x");
  const std::string k3 = synth_action_key("Bash", "Bash ls", head + "y");
  const std::string k4 = synth_action_key("Bash", "Bash ls", head + "xy");
  // The first 256 characters are the same throughout, so the byte lengths 512, 513 and 514 are
  // what set these keys apart.
  EXPECT_NE(k1, k2);
  EXPECT_NE(k2, k4);
  // Same first 256 characters and same byte length: one key by construction.
  EXPECT_EQ(k2, k3);
}

TEST(DelegateTargetName, Table) {
  const std::pair<std::string, std::string> cases[] = {
      {"Delegate \u2192 Scout: fix the tests", "Scout"},
      {"Delegate -> Scout", "Scout"},
      {"Delegate", "Specialist"},
      {"Delegate \u2192 : x", "Specialist"},
      {"Delegate \u2192 Scout \u2192 Other: x", "Scout"},
      {"Delegate -> Scout -> Other", "Scout"},
      {"Delegate \u2192 Ada Lovelace: a -> b", "Ada Lovelace"},
      {"Delegate -> Scout \u2192 Archie: x", "Archie"},
      {"\u2192", "Specialist"},
      {"", "Specialist"},
      {"Delegate \u2192 \u3000Scout\u3000", "Scout"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(delegate_target_name(in), want) << in;
  EXPECT_EQ(waiting_for_label("Delegate \u2192 Scout: x"), "Waiting for Scout\u2026");
  EXPECT_EQ(waiting_for_label("Delegate"), "Waiting for Specialist\u2026");
}

TEST(UsesSummaryAsLabel, Table) {
  struct Case {
    std::string name;
    std::string summary;
    bool want;
  };
  // A name starting with "mcp__" settles it at once, and another non-empty name rules it out. With
  // no name, the summary must be one word, a spaced arrow and one word, and the first must not be
  // a known call word: "Ask" is refused, but "Asking" passes.
  const Case cases[] = {
      {"mcp__github__search", "anything", true},
      {"mcp__x", "", true},
      {"mcp_x", "lead \u2192 engineer", false},
      {"Read", "lead \u2192 engineer", false},
      {"", "lead \u2192 engineer", true},
      {"", "lead -> engineer", true},
      {"", "Read \u2192 file", false},
      {"", "big task \u2192 engineer", false},
      {"", "lead \u2192 big engineer", false},
      {"", "lead \u2192 ", false},
      {"", "lead", false},
      {"", "Delegate", false},
      {"", "Delegate\u2192x", false},
      {"", "Delegate:x \u2192 y", false},
      {"", "Skills \u2192 list", true},
      {"", "Asking \u2192 me", true},
      {"", "Ask \u2192 me", false},
      {"", "Bash\tx \u2192 y", false},
      {"", "github\u2192search", false},
      {"", "server \u2192 tool -> other", false},
      {"", "a -> b \u2192 c", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(uses_summary_as_label(c.name, c.summary), c.want) << "'" << c.name << "' / '" << c.summary << "'";
  }
  // The name is left unset, so this overload has to decide from the summary.
  sessions::TranscriptTool tool;
  tool.summary = "lead \u2192 engineer";
  EXPECT_TRUE(uses_summary_as_label(tool));
}

}  // namespace
}  // namespace vessarin::chat_text
