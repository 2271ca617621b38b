// Random and broken UTF-8 through the text functions: whatever comes in, no
// character is split, the glyph filter emits only what the font can draw, and
// the break opportunities of wrap_long_runs are the only change it makes.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "chat_text/text_helpers.hpp"
#include "chat_text/tool_intent.hpp"
#include "util/text.hpp"

namespace vessarin::chat_text {
namespace {

// A mix of ASCII, multi-byte characters, controls, the characters the filter
// substitutes, and broken sequences (stray continuations, cut leads,
// surrogates, overlongs).
std::string random_text(std::mt19937& rng) {
  static const char* const kPieces[] = {
      "a",        "Z",        " ",         "\t",         "\n",       "\r",         "\x01",     "\x7f",
      "\u00e9",   "\u00a0",   "\u00ad",    "\u0085",     "\u2013",   "\u2026",     "\u2192",   "\u2705",
      "\u274c",   "\u2500",   "\u200b",    "\u202e",     "\u3000",   "\u4e2d",     "\ufeff",   "\ue136",
      "\U0001F600", "\x80",   "\xbf",      "\xc3",       "\xe2\x86", "\xf0\x9f\x98", "\xed\xa0\x80", "\xc0\xaf",
      "\xff",     "\xf4\x90\x80\x80", ":",  "\"",        "->",       "\u2192 ",
  };
  constexpr std::size_t kCount = sizeof kPieces / sizeof kPieces[0];
  std::uniform_int_distribution<std::size_t> len(0, 80);
  std::uniform_int_distribution<std::size_t> pick(0, kCount - 1);
  std::string out;
  const std::size_t n = len(rng);
  for (std::size_t i = 0; i < n; ++i) out += kPieces[pick(rng)];
  return out;
}

// Every valid character of `part` sits at a boundary of `whole`'s units: a
// prefix or suffix made from whole characters.
bool is_char_prefix(std::string_view part, std::string_view whole) {
  return whole.starts_with(part) && text::floor_char_boundary(whole, part.size()) == part.size();
}
bool is_char_suffix(std::string_view part, std::string_view whole) {
  if (!whole.ends_with(part)) return false;
  const std::size_t at = whole.size() - part.size();
  return text::ceil_char_boundary(whole, at) == at;
}

bool only_supported(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const text::DecodedChar ch = text::decode_char(s.substr(i));
    if (!ch.valid || !is_supported_glyph(ch.cp)) return false;
    i += ch.length;
  }
  return true;
}

std::string remove_zero_width_spaces(std::string_view s) {
  std::string out;
  std::size_t pos = 0;
  while (true) {
    const std::size_t at = s.find("\u200b", pos);
    if (at == std::string_view::npos) break;
    out.append(s.substr(pos, at - pos));
    pos = at + 3;
  }
  out.append(s.substr(pos));
  return out;
}

TEST(TextProperties, RandomAndBrokenUtf8) {
  std::mt19937 rng(20261217);
  constexpr std::string_view kEllipsis = "\u2026";
  for (int round = 0; round < 3000; ++round) {
    const std::string in = random_text(rng);
    const std::size_t chars = text::char_count(in);
    const std::size_t max = static_cast<std::size_t>(rng() % 24);
    SCOPED_TRACE(testing::Message() << "round " << round << " max " << max);

    const std::string cut = truncate_chars(in, max);
    if (chars <= max) {
      EXPECT_EQ(cut, in);
    } else {
      ASSERT_TRUE(cut.ends_with(kEllipsis));
      const std::string_view head = std::string_view(cut).substr(0, cut.size() - kEllipsis.size());
      EXPECT_TRUE(is_char_prefix(head, in));
      EXPECT_EQ(text::char_count(cut), std::max<std::size_t>(max, 1));
    }

    const std::string mid = ellipsize_middle(in, max);
    if (chars <= max) {
      EXPECT_EQ(mid, in);
    } else {
      EXPECT_EQ(text::char_count(mid), std::max<std::size_t>(max, 1));
      // "…" may also occur in the input, so locate the ellipsis by the head's length.
      const std::size_t keep = max == 0 ? 0 : max - 1;
      const std::string_view head = text::take_chars(mid, 2 * keep / 5);
      EXPECT_TRUE(is_char_prefix(head, in));
      std::string_view rest = std::string_view(mid).substr(head.size());
      ASSERT_TRUE(rest.starts_with(kEllipsis));
      EXPECT_TRUE(is_char_suffix(rest.substr(kEllipsis.size()), in));
    }

    const std::string clean = replace_unsupported_glyphs(in);
    EXPECT_TRUE(only_supported(clean));
    EXPECT_TRUE(text::is_valid_utf8(clean));
    EXPECT_EQ(replace_unsupported_glyphs(clean), clean);

    const std::size_t run = 1 + static_cast<std::size_t>(rng() % 8);
    const std::string wrapped = wrap_long_runs(in, run);
    EXPECT_EQ(remove_zero_width_spaces(wrapped), remove_zero_width_spaces(in));
    EXPECT_EQ(text::char_count(wrapped) >= chars, true);
    const std::string wrapped_clean = wrap_long_runs(clean, run);
    EXPECT_EQ(remove_zero_width_spaces(wrapped_clean), clean);

    // Never fails, never throws, whatever the description.
    const std::string intent = tool_call_intent("Tool " + in);
    EXPECT_LE(text::char_count(intent), 120u);
    (void)tool_call_intent("Delegate" + in);
    (void)tool_call_intent("Dispatch" + in);
    (void)find_json_string_field(in, "a");
    (void)delegate_target_name(in);
    (void)uses_summary_as_label("", in);
  }
}

TEST(TextProperties, MegabyteWithoutSpaceIsKeptWhole) {
  std::string big;
  while (big.size() < (1u << 20)) big += "\u4e2dab\u00e9\xff";
  const std::string wrapped = wrap_long_runs(big, kCodeLineRun);
  EXPECT_EQ(remove_zero_width_spaces(wrapped), big);
  const std::string clean = replace_unsupported_glyphs(big);
  EXPECT_TRUE(only_supported(clean));
  EXPECT_EQ(text::char_count(truncate_chars(big, 1000)), 1000u);
}

}  // namespace
}  // namespace vessarin::chat_text
