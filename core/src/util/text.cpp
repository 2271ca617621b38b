#include "util/text.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace vessarin::text {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// One step of UTF-8 decoding at the start of `s` (non-empty).
struct Step {
  std::size_t length;  // bytes consumed: the character, or the maximal invalid subpart
  bool valid;          // a whole, well-formed character
  bool truncated;      // a well-formed prefix cut off by the end of `s`
  char32_t cp;         // the scalar value when valid
};

// Follows the well-formed byte sequences table (Unicode 15, table 3-7): the
// second byte's range depends on the lead byte, which rules out overlong
// forms, surrogates and values above U+10FFFF. An invalid sequence consumes
// its maximal subpart: the lead byte plus the continuation bytes that could
// still have been part of a well-formed character.
Step decode_step(std::string_view s) {
  const auto* b = reinterpret_cast<const unsigned char*>(s.data());
  const unsigned char lead = b[0];
  if (lead < 0x80) return {1, true, false, lead};

  std::size_t need;
  unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
  char32_t cp;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    cp = lead & 0x0F;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    cp = lead & 0x07;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    return {1, false, false, 0};
  }

  for (std::size_t i = 1; i <= need; ++i) {
    if (i >= s.size()) return {i, false, true, 0};
    const unsigned char c = b[i];
    const unsigned char min = i == 1 ? lo : 0x80;
    const unsigned char max = i == 1 ? hi : 0xBF;
    if (c < min || c > max) return {i, false, false, 0};
    cp = (cp << 6) | (c & 0x3F);
  }
  return {need + 1, true, false, cp};
}

// Length of the unit that take_chars/char_count treat as one character: a
// valid character, or a single invalid byte.
std::size_t unit_length(std::string_view s) {
  Step st = decode_step(s);
  return st.valid ? st.length : 1;
}

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Appends the lossy decoding of `in` to `out`. With `keep_tail`, a trailing
// well-formed but incomplete sequence is left unconsumed; returns the number
// of bytes consumed.
std::size_t decode_lossy_into(std::string_view in, std::string& out, bool keep_tail) {
  std::size_t i = 0;
  while (i < in.size()) {
    // Copy ASCII runs and valid characters in bulk.
    std::size_t run = i;
    while (run < in.size()) {
      if (static_cast<unsigned char>(in[run]) < 0x80) {
        ++run;
        continue;
      }
      Step st = decode_step(in.substr(run));
      if (!st.valid) break;
      run += st.length;
    }
    out.append(in.data() + i, run - i);
    i = run;
    if (i >= in.size()) break;
    Step st = decode_step(in.substr(i));
    if (st.truncated && keep_tail) return i;
    out.append(kReplacement);
    i += st.length;
  }
  return i;
}


char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    // Eight ASCII bytes at a time: most text is ASCII.
    if (i + 8 <= bytes.size()) {
      std::uint64_t word;
      std::memcpy(&word, bytes.data() + i, sizeof word);
      if ((word & 0x8080808080808080ull) == 0) {
        i += 8;
        continue;
      }
    }
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    Step st = decode_step(bytes.substr(i));
    if (!st.valid) return false;
    i += st.length;
  }
  return true;
}

std::string lossy_utf8(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size());
  decode_lossy_into(bytes, out, false);
  return out;
}

std::size_t char_count(std::string_view s) {
  std::size_t n = 0;
  std::size_t i = 0;
  while (i < s.size()) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
    } else {
      i += unit_length(s.substr(i));
    }
    ++n;
  }
  return n;
}

std::string_view take_chars(std::string_view s, std::size_t max_chars) {
  std::size_t i = 0;
  for (std::size_t n = 0; n < max_chars && i < s.size(); ++n) {
    i += static_cast<unsigned char>(s[i]) < 0x80 ? 1 : unit_length(s.substr(i));
  }
  return s.substr(0, i);
}

std::string_view take_last_chars(std::string_view s, std::size_t max_chars) {
  std::size_t start = s.size();
  for (std::size_t n = 0; n < max_chars && start > 0; ++n) {
    start = floor_char_boundary(s, start - 1);
  }
  return s.substr(start);
}

std::size_t floor_char_boundary(std::string_view s, std::size_t byte_index) {
  if (byte_index >= s.size()) return s.size();
  if (!is_continuation(static_cast<unsigned char>(s[byte_index]))) return byte_index;
  // Inside a character only if a lead byte up to three bytes back starts a
  // valid sequence that covers byte_index; otherwise the byte stands alone.
  for (std::size_t back = 1; back <= 3 && back <= byte_index; ++back) {
    std::size_t j = byte_index - back;
    if (is_continuation(static_cast<unsigned char>(s[j]))) continue;
    Step st = decode_step(s.substr(j));
    if (st.valid && j + st.length > byte_index) return j;
    break;
  }
  return byte_index;
}

std::size_t ceil_char_boundary(std::string_view s, std::size_t byte_index) {
  if (byte_index >= s.size()) return s.size();
  std::size_t start = floor_char_boundary(s, byte_index);
  if (start == byte_index) return byte_index;
  return start + unit_length(s.substr(start));
}

std::string_view take_bytes(std::string_view s, std::size_t max_bytes) {
  if (max_bytes >= s.size()) return s;
  return s.substr(0, floor_char_boundary(s, max_bytes));
}

std::string_view trim_start(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    Step st = decode_step(s.substr(i));
    if (!st.valid || !is_white_space(st.cp)) break;
    i += st.length;
  }
  return s.substr(i);
}

std::string_view trim_end(std::string_view s) {
  std::size_t end = s.size();
  while (end > 0) {
    std::size_t start = floor_char_boundary(s, end - 1);
    Step st = decode_step(s.substr(start, end - start));
    if (!st.valid || st.length != end - start || !is_white_space(st.cp)) break;
    end = start;
  }
  return s.substr(0, end);
}

std::string_view trim(std::string_view s) { return trim_end(trim_start(s)); }

bool is_blank(std::string_view s) { return trim_start(s).empty(); }

bool is_ascii_white_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string_view trim_ascii(std::string_view s) {
  while (!s.empty() && is_ascii_white_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_ascii_white_space(s.back())) s.remove_suffix(1);
  return s;
}

bool is_blank_ascii(std::string_view s) { return trim_ascii(s).empty(); }

DecodedChar decode_char(std::string_view s) {
  const Step st = decode_step(s);
  if (!st.valid) return {1, false, 0};
  return {st.length, true, st.cp};
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    out.append(kReplacement);
  } else if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string to_lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lower(c);
  return out;
}

bool equals_ignore_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && starts_with_ignore_ascii_case(a, b);
}

bool starts_with_ignore_ascii_case(std::string_view s, std::string_view prefix) {
  if (prefix.size() > s.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (lower(s[i]) != lower(prefix[i])) return false;
  }
  return true;
}

bool contains_ignore_ascii_case(std::string_view haystack, std::string_view needle) {
  if (needle.empty()) return true;
  if (needle.size() > haystack.size()) return false;
  for (std::size_t i = 0; i + needle.size() <= haystack.size(); ++i) {
    if (starts_with_ignore_ascii_case(haystack.substr(i), needle)) return true;
  }
  return false;
}

std::string Utf8StreamDecoder::push(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + pending_.size());
  if (pending_.empty()) {
    std::size_t used = decode_lossy_into(bytes, out, true);
    pending_.assign(bytes.substr(used));
    return out;
  }
  // A held-back partial character: finish it with the first few new bytes,
  // then decode the rest of the chunk directly.
  std::string head = pending_;
  std::size_t borrowed = std::min<std::size_t>(bytes.size(), 4);
  head.append(bytes.substr(0, borrowed));
  pending_.clear();
  const std::size_t held = head.size() - borrowed;
  const std::size_t used = decode_lossy_into(head, out, true);
  if (used < held) {
    // Still incomplete: the chunk was too short to finish the character (a
    // character has at most 4 bytes, so all of `bytes` was borrowed).
    pending_.assign(head.substr(used));
    return out;
  }
  // Decoding is a left-to-right walk, so continuing in `bytes` where the walk
  // over `head` stopped gives the same text as decoding the whole stream.
  const std::size_t resume = used - held;
  const std::size_t more = decode_lossy_into(bytes.substr(resume), out, true);
  pending_.assign(bytes.substr(resume + more));
  return out;
}

std::string Utf8StreamDecoder::finish() {
  std::string out;
  decode_lossy_into(pending_, out, false);
  pending_.clear();
  return out;
}


std::string join(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i != 0) out.append(separator);
    out.append(items[i]);
  }
  return out;
}

std::string collapse_white_space(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  bool pending_space = false;
  for (std::size_t i = 0; i < s.size();) {
    const Step st = decode_step(s.substr(i));
    const std::size_t len = st.valid ? st.length : 1;
    if (st.valid && is_white_space(st.cp)) {
      pending_space = !out.empty();
    } else {
      if (pending_space) out += ' ';
      pending_space = false;
      out.append(s.substr(i, len));
    }
    i += len;
  }
  return out;
}

bool is_white_space(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x85: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

}  // namespace vessarin::text
