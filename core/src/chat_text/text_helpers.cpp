/*
 * Cuts, filters and breaks UTF-8 text for display, computes the visible rows of a scrolled list,
 * and parses the summaries of tool calls. The cutting and wrapping functions count characters
 * first and return a plain copy when the text fits; past that they move by whole decoded
 * characters, so no cut lands inside one. The summary parsers share between_first_two to find the
 * text between arrows, then trim it and drop what follows a colon. Apart from the constant tables
 * here, the label decision also consults the shared tool table.
 */
#include "chat_text/text_helpers.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <optional>

#include "sessions/transcript.hpp"
#include "tools/base/tool_table.hpp"
#include "util/text.hpp"

namespace vessarin::chat_text {

namespace {

constexpr std::string_view kEllipsis = "\u2026";

// Both ends are inclusive, so a single character has lo equal to hi.
struct GlyphRange {
  char32_t lo;
  char32_t hi;
};

// The symbol ranges of the interface font beyond Latin, in code point order
// (binary-searched). Latin, the private-use icons and the three controls are
// tested before this table.
constexpr std::array<GlyphRange, 33> kSymbolRanges{{
    {0x2022, 0x2022}, {0x2190, 0x2199}, {0x21AF, 0x21AF}, {0x21E6, 0x21F0}, {0x21F3, 0x21F3},
    {0x2218, 0x2219}, {0x2299, 0x2299}, {0x22C4, 0x22C6}, {0x2300, 0x230F}, {0x2311, 0x2318},
    {0x231A, 0x231F}, {0x2322, 0x2335}, {0x237B, 0x2394}, {0x2396, 0x239A}, {0x23AF, 0x23AF},
    {0x23BE, 0x23DB}, {0x23E2, 0x23EA}, {0x23ED, 0x23EF}, {0x23F1, 0x23FF}, {0x2460, 0x24FF},
    {0x25A0, 0x2704}, {0x2706, 0x2709}, {0x270B, 0x2727}, {0x2729, 0x274B}, {0x274D, 0x274D},
    {0x274F, 0x2753}, {0x2756, 0x2794}, {0x2798, 0x27AF}, {0x27B1, 0x27BE}, {0x2921, 0x2922},
    {0x2B00, 0x2B0D}, {0x2B12, 0x2B2F}, {0x2B4D, 0x2B5F},
}};

// What an unsupported character becomes; nullptr drops it.
const char* glyph_substitute(char32_t c) {
  // Only characters that is_supported_glyph rejects arrive here. U+2705 and U+274C sit in
  // one-character gaps of kSymbolRanges, so widening a range over them would stop their
  // replacements from being used.
  switch (c) {
    case 0x00A0: case 0x202F: case 0x205F: case 0x3000:
      return " ";
    case 0x2013: case 0x2014: case 0x2015: case 0x2212:
      return "-";
    case 0x2026: case 0x22EF:
      return "...";
    case 0x2705:
      return "[x]";
    case 0x274C:
      return "x";
    default:
      break;
  }
  if (c >= 0x2002 && c <= 0x200A) return " ";
  if ((c >= 0x21B0 && c <= 0x21B7) || (c >= 0x2934 && c <= 0x2937)) return "->";
  if (c >= 0x2500 && c <= 0x257F) return "|";
  // Soft hyphen, word joiner, byte-order mark and everything else: dropped.
  return nullptr;
}

// The number of character units and, when `byte_limit_units` is reached,
// stops early: callers only need to know whether a text exceeds a limit.
std::size_t count_units_up_to(std::string_view s, std::size_t limit) {
  // The count is exact up to limit and stops at limit + 1 for anything longer, so the cost of the
  // check doesn't grow with a huge text.
  std::size_t n = 0;
  std::size_t i = 0;
  while (i < s.size() && n <= limit) {
    const auto b = static_cast<unsigned char>(s[i]);
    i += b < 0x80 ? 1 : text::decode_char(s.substr(i)).length;
    ++n;
  }
  return n;
}

std::size_t to_row_index(float v) {
  // v is a positive, finite, normal whole number here.
  constexpr double kMax = static_cast<double>(std::numeric_limits<std::size_t>::max());
  // Converting a float outside the range of size_t is undefined, so large values are clamped
  // first. With a 64-bit size_t, kMax rounds up to 2^64, which size_t can't hold; hence >= and not
  // >.
  if (static_cast<double>(v) >= kMax) return std::numeric_limits<std::size_t>::max();
  return static_cast<std::size_t>(v);
}

// False for zero, negatives, NaN, infinities and subnormals, so to_row_index gets only values it
// can convert or clamp.
bool positive_normal(float v) { return std::isnormal(v) && v > 0.0f; }

// The text between the first and the second `sep` (to the end without a
// second); nullopt without any.
std::optional<std::string_view> between_first_two(std::string_view s, std::string_view sep) {
  // Surrounding spaces are kept: "Delegate → Scout → done" gives " Scout ", which callers trim.
  const std::size_t a = s.find(sep);
  if (a == std::string_view::npos) return std::nullopt;
  std::string_view rest = s.substr(a + sep.size());
  const std::size_t b = rest.find(sep);
  return b == std::string_view::npos ? rest : rest.substr(0, b);
}

// Words a call's label may start with that are no tool name: the brain
// dispatcher's family labels and AskUser's "Ask:".
constexpr std::array<std::string_view, 4> kOwnLabelWords{"Mission", "Campaign", "Skill", "Ask"};

// `summary` starts with `prefix` followed by its end, a space, a control
// break, ":" or the lead byte of "→" or "—".
bool starts_with_word(std::string_view summary, std::string_view prefix) {
  if (!summary.starts_with(prefix)) return false;
  if (summary.size() == prefix.size()) return true;
  // Without a boundary after the prefix, "Ask" would also claim a summary that starts with
  // "Asker". 0xE2 leads every character from U+2000 to U+2FFF, which covers the arrow and the dash
  // without decoding them.
  switch (static_cast<unsigned char>(summary[prefix.size()])) {
    case '\t': case '\n': case '\r': case ' ': case ':': case 0xE2:
      return true;
    default:
      return false;
  }
}

// A nameless call's summary that starts with one of the tool table's names or
// one of the label words.
bool starts_with_own_tool(std::string_view summary) {
  for (const tools::ToolDescriptor& tool : tools::tool_table()) {
    if (starts_with_word(summary, tool.name)) return true;
  }
  for (std::string_view word : kOwnLabelWords) {
    if (starts_with_word(summary, word)) return true;
  }
  return false;
}

}  // namespace

std::string truncate_chars(std::string_view text, std::size_t max_chars) {
  if (count_units_up_to(text, max_chars) <= max_chars) return std::string(text);
  // One character of the limit is kept for the ellipsis: "abcdef" cut to 4 becomes "abc…".
  std::string out(text::take_chars(text, max_chars == 0 ? 0 : max_chars - 1));
  out += kEllipsis;
  return out;
}

std::string ellipsize_middle(std::string_view text, std::size_t max_chars) {
  const std::size_t count = text::char_count(text);
  if (count <= max_chars) return std::string(text);
  const std::size_t keep = max_chars == 0 ? 0 : max_chars - 1;
  // The tail gets the larger share. A limit of 11 gives keep = 10, head = 4 and tail = 6, so the
  // result has 11 characters with the ellipsis. As keep is below count, head and tail can't
  // overlap.
  const std::size_t head = 2 * keep / 5;
  const std::size_t tail = keep - head;
  const std::string_view head_text = text::take_chars(text, head);
  const std::string_view tail_text = text::take_last_chars(text, tail);
  std::string out;
  out.reserve(head_text.size() + kEllipsis.size() + tail_text.size());
  out += head_text;
  out += kEllipsis;
  out += tail_text;
  return out;
}

bool is_supported_glyph(char32_t c) {
  if (c < 0x80) return (c >= 0x20 && c <= 0x7E) || c == '\t' || c == '\n' || c == '\r';
  // U+0080 to U+00A0 and the soft hyphen U+00AD fail here.
  if (c <= 0x24F) return (c >= 0xA1 && c <= 0xAC) || c >= 0xAE;
  if (c >= 0xE000 && c <= 0xF8FF) return true;
  // upper_bound finds the first range that starts after c, so only the range before it can hold c.
  // This needs the table sorted and free of overlaps; begin() means c lies below the whole table.
  auto it = std::upper_bound(kSymbolRanges.begin(), kSymbolRanges.end(), c,
                             [](char32_t v, const GlyphRange& r) { return v < r.lo; });
  return it != kSymbolRanges.begin() && c <= std::prev(it)->hi;
}

std::string replace_unsupported_glyphs(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    // Printable ASCII in bulk: the common case for code and prose.
    std::size_t run = i;
    while (run < text.size()) {
      const auto b = static_cast<unsigned char>(text[run]);
      if (b < 0x20 || b >= 0x7F) break;
      ++run;
    }
    out.append(text.data() + i, run - i);
    i = run;
    if (i >= text.size()) break;
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      // Other control bytes, and 0x7F, are dropped without a replacement.
      if (b == '\t' || b == '\n' || b == '\r') out.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    const text::DecodedChar ch = text::decode_char(text.substr(i));
    if (ch.valid) {
      if (is_supported_glyph(ch.cp)) {
        out.append(text.data() + i, ch.length);
      } else if (const char* sub = glyph_substitute(ch.cp)) {
        out += sub;
      }
    }
    // An invalid byte is stepped over without being copied, which keeps the output well-formed.
    i += ch.length;
  }
  return out;
}

std::string wrap_long_runs(std::string_view text, std::size_t run_length) {
  // Callers pass constants of at least 1; 0 is read as 1 rather than dividing by it.
  const std::size_t n = std::max<std::size_t>(run_length, 1);
  if (count_units_up_to(text, n) <= n) return std::string(text);
  constexpr std::string_view kZeroWidthSpace = "\u200B";
  std::string out;
  out.reserve(text.size() + text.size() / n * kZeroWidthSpace.size() + 8);
  std::size_t run = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    std::size_t len = 1;
    bool space;
    if (b < 0x80) {
      space = b == ' ' || (b >= 0x09 && b <= 0x0D);
    } else {
      const text::DecodedChar ch = text::decode_char(text.substr(i));
      len = ch.length;
      space = ch.valid && text::is_white_space(ch.cp);
    }
    if (space) {
      run = 0;
    } else {
      // The break is added only once a further character is known to follow, so none lands at the
      // end of a run. With n = 3, "abcdefg" is split as "abc", "def", "g", while "abcdef" gets a
      // single break.
      if (run > 0 && run % n == 0) out += kZeroWidthSpace;
      ++run;
    }
    out.append(text.data() + i, len);
    i += len;
  }
  return out;
}

bool contains_byte(std::string_view text, char byte) {
  // An empty view may hold a null pointer, which memchr must not be given even for a length of
  // zero.
  return !text.empty() && std::memchr(text.data(), static_cast<unsigned char>(byte), text.size()) != nullptr;
}

RowRange visible_row_range(std::size_t row_count, float top, float bottom, float row_height) {
  // The negated comparison also rejects a NaN row height, which a plain <= 0 test would let
  // through.
  if (row_count == 0 || !(row_height > 0.0f)) return {};
  const float a = std::floor(top / row_height);
  std::size_t first = 0;
  if (positive_normal(a)) {
    const std::size_t above = to_row_index(a);
    // Subtracting only when above exceeds the overscan avoids unsigned wrap near the top. For 100
    // rows of height 20, top 200 and bottom 390, row 10 gives first = 6, and ceil(19.5) = 20 gives
    // end = 24.
    first = std::min(above > kRowOverscan ? above - kRowOverscan : 0, row_count);
  }
  const float b = std::ceil(bottom / row_height);
  std::size_t last = kRowOverscan;
  if (positive_normal(b)) {
    const std::size_t below = to_row_index(b);
    // to_row_index may have returned the largest size_t, so the overscan is added with saturation;
    // a wrapped sum would give a tiny end.
    last = below > std::numeric_limits<std::size_t>::max() - kRowOverscan ? std::numeric_limits<std::size_t>::max()
                                                                           : below + kRowOverscan;
  }
  // end never falls below first, even if bottom is smaller than top. A viewport far past the list
  // gives row_count for both, an empty range.
  return {first, std::max(std::min(last, row_count), first)};
}

std::string synth_action_key(std::string_view name, std::string_view summary, std::string_view result) {
  return sessions::synth_tool_id(name, summary, result);
}

std::string delegate_target_name(std::string_view summary) {
  std::optional<std::string_view> piece = between_first_two(summary, "\u2192");
  // The ASCII arrow is tried only when there is no "→" at all, so "Delegate → Scout: fix a->b"
  // still gives "Scout".
  if (!piece) piece = between_first_two(summary, "->");
  std::string_view name = piece.value_or(std::string_view{});
  if (const std::size_t colon = name.find(':'); colon != std::string_view::npos) name = name.substr(0, colon);
  name = text::trim(name);
  return name.empty() ? std::string("Specialist") : std::string(name);
}

std::string waiting_for_label(std::string_view summary) {
  return "Waiting for " + delegate_target_name(summary) + "\u2026";
}

bool uses_summary_as_label(std::string_view name, std::string_view summary) {
  // The prefix "mcp__" is five bytes long, so a shorter non-empty name can't carry it and is
  // turned down on the next line.
  if (name.size() >= 5) return name.starts_with("mcp__");
  if (!name.empty()) return false;
  // This must come before the arrow test: "Skill → pdf" has the same shape as "server → tool" and
  // would otherwise pass as one.
  if (starts_with_own_tool(summary)) return false;
  std::string_view sep = " \u2192 ";
  std::size_t at = summary.find(sep);
  if (at == std::string_view::npos) {
    sep = " -> ";
    at = summary.find(sep);
  }
  if (at == std::string_view::npos) return false;
  const std::string_view left = text::trim(summary.substr(0, at));
  const std::string_view right = text::trim(summary.substr(at + sep.size()));
  // Each side must be free of spaces, so prose such as "moved a → b" is not taken for a server and
  // its tool.
  return !left.empty() && !right.empty() && !contains_byte(left, ' ') && !contains_byte(right, ' ');
}

bool uses_summary_as_label(const sessions::TranscriptTool& tool) {
  return uses_summary_as_label(tool.name, tool.summary);
}

namespace {

// Only A to Z are folded; bytes of non-ASCII characters must match exactly.
bool ascii_equal_no_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto low = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (low(a[i]) != low(b[i])) return false;
  }
  return true;
}

}  // namespace

bool agent_answers_to(std::string_view id, std::string_view display_name, std::string_view class_label,
                      std::string_view handle) {
  handle = text::trim(handle);
  if (handle.empty()) return false;
  if (ascii_equal_no_case(handle, display_name) || ascii_equal_no_case(handle, class_label) ||
      ascii_equal_no_case(handle, id)) {
    return true;
  }
  // Unlike the comparisons above, these two aliases match only in lower case.
  if (handle == "reviewer" && class_label == "auditor") return true;
  return handle == "lead" && id == "agt_lead";
}

std::optional<std::string> delegate_handle(std::string_view summary) {
  if (summary.size() < 8 || !summary.starts_with("Delegate")) return std::nullopt;
  // A missing arrow or empty handle gives nullopt here, where delegate_target_name falls back to
  // "Specialist"; a caller can thus tell that nobody was named.
  const std::optional<std::string_view> piece = between_first_two(summary, "\u2192");
  if (!piece) return std::nullopt;
  std::string_view handle = *piece;
  if (const std::size_t colon = handle.find(':'); colon != std::string_view::npos) handle = handle.substr(0, colon);
  handle = text::trim(handle);
  if (handle.empty()) return std::nullopt;
  return std::string(handle);
}

}  // namespace vessarin::chat_text
