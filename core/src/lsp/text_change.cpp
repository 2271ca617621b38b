#include "lsp/text_change.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>

namespace vessarin::lsp {

namespace {

bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// How many bytes the two texts share from the start. Blocks are compared
// with memcmp until one differs, then its bytes one by one.
std::size_t common_prefix(std::string_view a, std::string_view b) {
  const std::size_t limit = std::min(a.size(), b.size());
  constexpr std::size_t kBlock = 256;
  std::size_t at = 0;
  while (at + kBlock <= limit && std::memcmp(a.data() + at, b.data() + at, kBlock) == 0) at += kBlock;
  while (at < limit && a[at] == b[at]) ++at;
  return at;
}

// How many bytes the two texts share at the end, at most `limit`.
std::size_t common_suffix(std::string_view a, std::string_view b, std::size_t limit) {
  constexpr std::size_t kBlock = 256;
  std::size_t shared = 0;
  while (shared + kBlock <= limit &&
         std::memcmp(a.data() + a.size() - shared - kBlock, b.data() + b.size() - shared - kBlock, kBlock) == 0) {
    shared += kBlock;
  }
  while (shared < limit && a[a.size() - shared - 1] == b[b.size() - shared - 1]) ++shared;
  return shared;
}

// The line breaks in `text`, "\r\n" counting once; `text` does not end
// between the two.
std::size_t line_breaks(std::string_view text) {
  std::size_t count = 0;
  const char* p = text.data();
  const char* const end = p + text.size();
  if (std::memchr(p, '\r', text.size()) == nullptr) {
    while (const void* found = std::memchr(p, '\n', static_cast<std::size_t>(end - p))) {
      ++count;
      p = static_cast<const char*>(found) + 1;
    }
    return count;
  }
  for (; p != end; ++p) {
    if (*p == '\n') {
      ++count;
    } else if (*p == '\r') {
      ++count;
      if (p + 1 != end && p[1] == '\n') ++p;
    }
  }
  return count;
}

// UTF-16 code units of valid UTF-8: one per character, two for a character
// of four bytes.
std::size_t utf16_units(std::string_view text) {
  std::size_t units = 0;
  std::size_t at = 0;
  // Eight bytes at a time: a byte counts unless it continues a character
  // (10xxxxxx), and counts twice when it starts one of four bytes (11110xxx).
  // Shifting the word left moves each byte's lower bits up within the same
  // byte, so the high bits tested never mix neighbours.
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  for (; at + 8 <= text.size(); at += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + at, 8);
    const std::uint64_t continues = word & ~(word << 1) & kHighs;
    const std::uint64_t four_byte_leads = word & (word << 1) & (word << 2) & (word << 3) & kHighs;
    units += 8 - static_cast<std::size_t>(std::popcount(continues)) +
             static_cast<std::size_t>(std::popcount(four_byte_leads));
  }
  for (char c : text.substr(at)) {
    const auto byte = static_cast<unsigned char>(c);
    units += (byte & 0xC0) != 0x80 ? 1 : 0;
    units += byte >= 0xF0 ? 1 : 0;
  }
  return units;
}

std::uint32_t held(std::size_t value) {
  return static_cast<std::uint32_t>(std::min<std::size_t>(value, std::numeric_limits<std::uint32_t>::max()));
}

struct Position {
  std::size_t line = 0;
  std::size_t column = 0;
};

// The position after `text`, which starts at `from`; both ends at
// character boundaries and neither between "\r" and "\n".
Position advance(Position from, std::string_view text) {
  if (text.empty()) return from;
  const auto* lf = static_cast<const char*>(::memrchr(text.data(), '\n', text.size()));
  const auto* cr = static_cast<const char*>(::memrchr(text.data(), '\r', text.size()));
  const char* last_break = std::max(lf, cr, std::less<>());
  if (last_break == nullptr) return {from.line, from.column + utf16_units(text)};
  const auto after_break = static_cast<std::size_t>(last_break - text.data()) + 1;
  return {from.line + line_breaks(text), utf16_units(text.substr(after_break))};
}

}  // namespace

TextChange text_change(std::string_view before, std::string_view after) {
  std::size_t from = common_prefix(before, after);
  // Back to a character boundary in both texts, and off the middle of a
  // "\r\n" in the text before.
  while (from > 0 && ((from < before.size() && continuation(before[from])) ||
                      (from < after.size() && continuation(after[from])))) {
    --from;
  }
  if (from > 0 && from < before.size() && before[from - 1] == '\r' && before[from] == '\n') --from;

  std::size_t shared = common_suffix(before, after, std::min(before.size(), after.size()) - from);
  // The shared end starts with the same byte in both texts, so one boundary
  // test serves both.
  while (shared > 0 && continuation(before[before.size() - shared])) --shared;
  if (shared > 0) {
    const std::size_t to = before.size() - shared;
    if (to > 0 && before[to - 1] == '\r' && before[to] == '\n') --shared;
  }

  const std::size_t before_to = before.size() - shared;
  const Position start = advance({}, before.substr(0, from));
  const Position end = advance(start, before.substr(from, before_to - from));
  TextChange change;
  change.range = {held(start.line), held(start.column), held(end.line), held(end.column)};
  change.after_from = from;
  change.after_to = after.size() - shared;
  return change;
}

}  // namespace vessarin::lsp
