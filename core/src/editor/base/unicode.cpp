/*
 * Converts between UTF-8 and characters, finds grapheme cluster boundaries, classifies characters
 * and maps their case. Decoding repairs its input before it unpacks the bytes, so the unpacking
 * itself has no error path. The cluster functions feed a segmenter in text order, and the class
 * and case functions answer ASCII, out-of-range values or special mappings first and leave the
 * rest to utf8proc's tables.
 */
#include "editor/base/unicode.hpp"

#include <utf8proc.h>

#include "util/text.hpp"

namespace vessarin::editor {

std::u32string decode_utf8(std::string_view bytes) {
  // The one lossy reading of the system first (each maximal invalid subpart
  // becomes one U+FFFD), then well-formed UTF-8 to characters.
  const std::string valid = text::is_valid_utf8(bytes) ? std::string() : text::lossy_utf8(bytes);
  // An empty `valid` means that the input was well-formed: repairing invalid input yields at least
  // one U+FFFD, so it cannot come out empty.
  const std::string_view in = valid.empty() ? bytes : std::string_view(valid);
  std::u32string out;
  // A character takes at least one byte, so the byte count is enough room.
  out.reserve(in.size());
  const auto* b = reinterpret_cast<const unsigned char*>(in.data());
  const std::size_t n = in.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char c = b[i];
    if (c < 0x80) {
      out.push_back(c);
      // The lead byte alone gives the length, and the bytes after it are read without a bounds
      // check; both rely on the validation above. The bytes E2 80 A2 give 0x2000 | 0 | 0x22 =
      // U+2022.
      i += 1;
    } else if (c < 0xE0) {
      out.push_back(static_cast<char32_t>(((c & 0x1F) << 6) | (b[i + 1] & 0x3F)));
      i += 2;
    } else if (c < 0xF0) {
      out.push_back(static_cast<char32_t>(((c & 0x0F) << 12) | ((b[i + 1] & 0x3F) << 6) | (b[i + 2] & 0x3F)));
      i += 3;
    } else {
      out.push_back(static_cast<char32_t>(((c & 0x07) << 18) | ((b[i + 1] & 0x3F) << 12) |
                                          ((b[i + 2] & 0x3F) << 6) | (b[i + 3] & 0x3F)));
      i += 4;
    }
  }
  return out;
}

void append_utf8_chars(std::string& out, std::u32string_view chars) {
  for (char32_t c : chars) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      text::append_utf8(out, c);
    }
  }
}

std::string encode_utf8(std::u32string_view chars) {
  std::string out;
  out.reserve(chars.size());
  append_utf8_chars(out, chars);
  return out;
}

std::string_view unicode_version() { return utf8proc_unicode_version(); }

// The previous character is not enough to decide: flags pair up regional indicators and emoji
// sequences span several characters, so utf8proc keeps its progress in state_. Use a new segmenter
// for each text and skip no character.
bool GraphemeSegmenter::breaks_before(char32_t c) {
  bool brk = true;
  if (started_) {
    brk = utf8proc_grapheme_break_stateful(static_cast<utf8proc_int32_t>(prev_), static_cast<utf8proc_int32_t>(c),
                                           &state_);
  }
  started_ = true;
  prev_ = c;
  return brk;
}

std::size_t first_grapheme_length(std::u32string_view chars) {
  GraphemeSegmenter seg;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    // The segmenter is called before the test of i, since it must see the first character, whose
    // break is always reported and does not count.
    if (seg.breaks_before(chars[i]) && i > 0) return i;
  }
  return chars.size();
}

// Walks the whole text forward, because a boundary can depend on what comes before it. The text
// should therefore begin on a cluster boundary. For a, e, U+0301 the last break is at 1, so the
// result is 3 - 1 = 2.
std::size_t last_grapheme_length(std::u32string_view chars) {
  GraphemeSegmenter seg;
  std::size_t last_start = 0;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    if (seg.breaks_before(chars[i])) last_start = i;
  }
  return chars.size() - last_start;
}

namespace {
utf8proc_category_t category(char32_t c) {
  // Values beyond Unicode count as unassigned, so they are neither letters nor numbers, and the
  // cast below cannot turn negative.
  if (c > 0x10FFFF) return UTF8PROC_CATEGORY_CN;
  return utf8proc_category(static_cast<utf8proc_int32_t>(c));
}
}  // namespace

bool is_alphabetic(char32_t c) {
  // Setting bit 0x20 maps A-Z onto a-z without letting the neighbours in: @ becomes 0x60, just
  // below a, and [ becomes 0x7B, just above z.
  if (c < 0x80) return (c | 0x20) >= U'a' && (c | 0x20) <= U'z';
  const auto k = category(c);
  // Relies on utf8proc numbering the letter categories in one unbroken run from LU to LO;
  // is_numeric does the same from ND to NO.
  return k >= UTF8PROC_CATEGORY_LU && k <= UTF8PROC_CATEGORY_LO;
}

bool is_numeric(char32_t c) {
  if (c < 0x80) return c >= U'0' && c <= U'9';
  const auto k = category(c);
  return k >= UTF8PROC_CATEGORY_ND && k <= UTF8PROC_CATEGORY_NO;
}

bool is_alphanumeric(char32_t c) { return is_alphabetic(c) || is_numeric(c); }

char32_t to_lower_char(char32_t c) {
  if (c > 0x10FFFF) return c;
  return static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c)));
}

char32_t to_upper_char(char32_t c) {
  // The sharp s has no single-character upper case (the tables' capital
  // sharp s is a separate letter); its full mapping is "SS".
  if (c > 0x10FFFF || c == 0xDF) return c;
  return static_cast<char32_t>(utf8proc_toupper(static_cast<utf8proc_int32_t>(c)));
}

std::u32string to_lower(std::u32string_view chars) {
  std::u32string out;
  out.reserve(chars.size());
  for (char32_t c : chars) {
    // The one unconditional lower-case mapping that is longer than a
    // character.
    if (c == 0x130) {
      out += U"i\u0307";
    } else {
      out.push_back(to_lower_char(c));
    }
  }
  return out;
}

// The result can be longer than the input, as U+FB03 gives three characters, so offsets in one do
// not carry over to the other.
std::u32string to_upper(std::u32string_view chars) {
  std::u32string out;
  out.reserve(chars.size());
  for (char32_t c : chars) {
    // The unconditional full mappings of the Latin letters that become more
    // than one character.
    switch (c) {
      case 0xDF: out += U"SS"; break;
      case 0xFB00: out += U"FF"; break;
      case 0xFB01: out += U"FI"; break;
      case 0xFB02: out += U"FL"; break;
      case 0xFB03: out += U"FFI"; break;
      case 0xFB04: out += U"FFL"; break;
      case 0xFB05:
      case 0xFB06: out += U"ST"; break;
      default: out.push_back(to_upper_char(c));
    }
  }
  return out;
}

// Each character is folded by itself, without normalization, so a precomposed letter and its base
// plus combining mark stay different. Surrogates and values beyond Unicode are kept unchanged.
std::u32string fold_case(std::u32string_view chars) {
  std::u32string out;
  out.reserve(chars.size());
  utf8proc_int32_t buf[8];
  for (char32_t c : chars) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      out.push_back(c);
      continue;
    }
    int last = 0;
    const auto n = utf8proc_decompose_char(static_cast<utf8proc_int32_t>(c), buf, 8,
                                           static_cast<utf8proc_option_t>(UTF8PROC_CASEFOLD), &last);
    // A negative count is an error from utf8proc, and a count above 8 means that the buffer was
    // too small; either way the character is kept.
    if (n <= 0 || n > 8) {
      out.push_back(c);
      continue;
    }
    for (int i = 0; i < n; ++i) out.push_back(static_cast<char32_t>(buf[i]));
  }
  return out;
}

}  // namespace vessarin::editor
