/*
 * Classifies and lower-cases characters, handling ASCII by direct comparison and the rest through
 * a shared C.UTF-8 locale, whatever locale the process has set. Without that locale, other
 * characters are kept unchanged and count as not alphanumeric.
 */
#include "util/text_case.hpp"

#include <locale.h>
#include <wctype.h>

#include "util/text.hpp"

namespace vessarin::text {

namespace {

// Created once and never freed: an immutable table, not state. Null when the
// system has no C.UTF-8 locale.
locale_t utf8_ctype() {
  static const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return utf8;
}

}  // namespace

bool is_alphanumeric(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  const locale_t utf8 = utf8_ctype();
  return utf8 != static_cast<locale_t>(nullptr) && ::iswalnum_l(static_cast<wint_t>(c), utf8) != 0;
}

std::string to_lower_unicode(std::string_view s) {
  const locale_t utf8 = utf8_ctype();
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    const DecodedChar c = decode_char(s);
    if (!c.valid) {
      out.append(s.substr(0, c.length));
    } else if (c.cp < 0x80) {
      const char ch = static_cast<char>(c.cp);
      out.push_back(ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch);
    } else if (utf8 == static_cast<locale_t>(nullptr)) {
      out.append(s.substr(0, c.length));
    } else {
      // The mapping is one character to one character, but the encoded length can change, so byte
      // offsets into the input need not fit the result.
      append_utf8(out, static_cast<char32_t>(::towlower_l(static_cast<wint_t>(c.cp), utf8)));
    }
    s.remove_prefix(c.length);
  }
  return out;
}

}  // namespace vessarin::text
