#include "util/json_text.hpp"

#include <array>
#include <cstdint>
#include <cstring>

namespace vessarin::json {

namespace {

// How many bytes the escaping adds to each byte: quote, backslash and the
// short control escapes take one more, the other control characters five
// more ("\\u00XX"); every other byte goes as it is.
constexpr std::array<std::uint8_t, 256> kEscapeExtra = [] {
  std::array<std::uint8_t, 256> extra{};
  for (int c = 0; c < 0x20; ++c) extra[c] = 5;
  for (unsigned char c : {'"', '\\', '\b', '\f', '\n', '\r', '\t'}) extra[c] = 1;
  return extra;
}();

// The index of the first byte at or after `from` that needs escaping, or
// the size. Eight bytes are tested at once, since a document is long and
// such bytes are few (a quote, a backslash, a tab here and there).
std::size_t next_escaped(std::string_view text, std::size_t from) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  const auto has_zero = [](std::uint64_t v) { return (v - kOnes) & ~v & kHighs; };
  std::size_t i = from;
  while (i + 8 <= text.size()) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    const std::uint64_t control = (word - kOnes * 0x20) & ~word & kHighs;
    if (control | has_zero(word ^ (kOnes * '"')) | has_zero(word ^ (kOnes * '\\'))) break;
    i += 8;
  }
  while (i < text.size() && kEscapeExtra[static_cast<unsigned char>(text[i])] == 0) ++i;
  return i;
}

}  // namespace

std::size_t escaped_text_size(std::string_view text) {
  std::size_t size = text.size();
  for (std::size_t i = next_escaped(text, 0); i < text.size(); i = next_escaped(text, i + 1)) {
    size += kEscapeExtra[static_cast<unsigned char>(text[i])];
  }
  return size;
}

void append_escaped_text(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::size_t run = 0;
  for (std::size_t i = next_escaped(text, 0); i < text.size(); i = next_escaped(text, i + 1)) {
    const auto c = static_cast<unsigned char>(text[i]);
    out.append(text.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xf];
    }
  }
  out.append(text.data() + run, text.size() - run);
}

void append_string_literal(std::string& out, std::string_view text) {
  out.push_back('"');
  append_escaped_text(out, text);
  out.push_back('"');
}

}  // namespace vessarin::json
