/*
 * Decodes UTF-8 one scalar at a time and builds character classification and white-space splitting
 * on top of that. Splitting feeds the joining of runs, while the validity check works on raw bytes
 * with its own range tests and never calls the decoder. The only shared state is a locale handle
 * created on first use.
 */
#include "search/text_scan.hpp"

#include "search/byte_scan.hpp"

#include <clocale>
#include <cstdint>
#include <cstring>
#include <cwctype>

#include <locale.h>

namespace vessarin::search {

char32_t decode_scalar(std::string_view s, std::size_t at, std::size_t& len) {
  // Every failure path leaves this at 1, so a caller stepping by `len` moves past a bad byte and
  // tries again at the next one.
  len = 1;
  if (at >= s.size()) return 0xFFFD;
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[at + k]); };
  const unsigned char c = b(0);
  if (c < 0x80) return c;
  std::size_t need = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
    cp = c & 0x1F;
    min = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    cp = c & 0x0F;
    min = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    cp = c & 0x07;
    min = 0x10000;
  } else {
    return 0xFFFD;
  }
  // Each continuation byte adds six bits. E2 82 AC starts as 0x2, becomes 0x82 and ends as U+20AC
  // with length 3.
  for (std::size_t k = 1; k <= need; ++k) {
    if (at + k >= s.size()) return 0xFFFD;
    const unsigned char x = b(k);
    if ((x & 0xC0) != 0x80) return 0xFFFD;
    cp = (cp << 6) | (x & 0x3F);
  }
  // The shape of the bytes alone isn't enough: E0 80 80 is well formed but decodes to 0, below the
  // minimum of 0x800 for three bytes, and is rejected as overlong.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0xFFFD;
  len = need + 1;
  return cp;
}

bool is_unicode_whitespace(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

namespace {

// glibc's C.UTF-8 locale classifies every Unicode character; without it,
// non-ASCII characters count as identifier characters.
locale_t utf8_ctype() {
  // Initialised once, even when several threads arrive together, and kept for the life of the
  // process. The handle stays null when neither locale exists; the program's global locale isn't
  // changed.
  static const locale_t loc = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    if (l == static_cast<locale_t>(nullptr)) l = newlocale(LC_CTYPE_MASK, "en_US.UTF-8", static_cast<locale_t>(nullptr));
    return l;
  }();
  return loc;
}

}  // namespace

bool is_unicode_alnum(char32_t cp) {
  if (cp < 0x80) {
    return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9');
  }
  // Must precede the null-locale fallback, which accepts everything; otherwise undecodable bytes
  // and Unicode blanks would count as identifier characters.
  if (cp == 0xFFFD || is_unicode_whitespace(cp)) return false;
  const locale_t loc = utf8_ctype();
  if (loc == static_cast<locale_t>(nullptr)) return true;
  return iswalnum_l(static_cast<wint_t>(cp), loc) != 0;
}

// `piece` holds the start of the current piece, or `npos` between pieces. For "a  b" it is 0, then
// `npos`, then 3, and the last piece is added after the loop. The results point into `s`, which
// must outlive them.
std::vector<std::string_view> split_unicode_whitespace(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  std::size_t piece = std::string_view::npos;
  while (i < s.size()) {
    std::size_t len = 1;
    const unsigned char c = static_cast<unsigned char>(s[i]);
    const char32_t cp = c < 0x80 ? c : decode_scalar(s, i, len);
    if (is_unicode_whitespace(cp)) {
      if (piece != std::string_view::npos) out.push_back(s.substr(piece, i - piece));
      piece = std::string_view::npos;
    } else if (piece == std::string_view::npos) {
      piece = i;
    }
    i += len;
  }
  if (piece != std::string_view::npos) out.push_back(s.substr(piece));
  return out;
}

std::string join_whitespace_runs(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::string_view w : split_unicode_whitespace(s)) {
    if (!out.empty()) out += ' ';
    out.append(w);
  }
  return out;
}

bool valid_utf8_fast(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    i += ascii_prefix(bytes.data() + i, n - i);
    if (i >= n) break;
    // Relies on `ascii_prefix` having consumed the whole ASCII run, since an ASCII byte here would
    // match no branch and fail the check.
    const unsigned char c = p[i];
    if (c >= 0xC2 && c <= 0xDF) {
      if (i + 1 >= n || (p[i + 1] & 0xC0) != 0x80) return false;
      i += 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      if (i + 2 >= n) return false;
      const unsigned char c1 = p[i + 1];
      if ((c1 & 0xC0) != 0x80 || (p[i + 2] & 0xC0) != 0x80) return false;
      if (c == 0xE0 && c1 < 0xA0) return false;  // overlong
      if (c == 0xED && c1 > 0x9F) return false;  // surrogate
      i += 3;
    } else if (c >= 0xF0 && c <= 0xF4) {
      if (i + 3 >= n) return false;
      const unsigned char c1 = p[i + 1];
      if ((c1 & 0xC0) != 0x80 || (p[i + 2] & 0xC0) != 0x80 || (p[i + 3] & 0xC0) != 0x80) return false;
      if (c == 0xF0 && c1 < 0x90) return false;  // overlong
      if (c == 0xF4 && c1 > 0x8F) return false;  // above U+10FFFF
      i += 4;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace vessarin::search
