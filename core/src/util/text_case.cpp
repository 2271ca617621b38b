#include "util/text_case.hpp"

#include <locale.h>
#include <wctype.h>

#include "util/text.hpp"

namespace vessarin::text {

std::string to_lower_unicode(std::string_view s) {
  // Created once and never freed: an immutable table, not state.
  static const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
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
      append_utf8(out, static_cast<char32_t>(::towlower_l(static_cast<wint_t>(c.cp), utf8)));
    }
    s.remove_prefix(c.length);
  }
  return out;
}

}  // namespace vessarin::text
