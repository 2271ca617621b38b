#include "util/slug.hpp"

#include "util/text.hpp"

namespace vessarin::text {

std::string slugify(std::string_view input) {
  const std::string_view trimmed = trim(input);
  std::string out;
  out.reserve(trimmed.size());
  std::size_t i = 0;
  while (i < trimmed.size()) {
    const DecodedChar c = decode_char(trimmed.substr(i));
    i += c.length;
    if (!c.valid) {
      out.push_back('-');
      continue;
    }
    const char32_t cp = c.cp;
    if ((cp >= 'a' && cp <= 'z') || (cp >= '0' && cp <= '9')) {
      out.push_back(static_cast<char>(cp));
    } else if (cp >= 'A' && cp <= 'Z') {
      out.push_back(static_cast<char>(cp - 'A' + 'a'));
    } else if (cp == 0x212A) {
      // KELVIN SIGN: the only character outside ASCII whose lower case is a
      // single ASCII letter.
      out.push_back('k');
    } else if (cp == 0x0130) {
      // LATIN CAPITAL LETTER I WITH DOT ABOVE lower-cases to "i" and a
      // combining dot, which is replaced like any other character.
      out += "i-";
    } else {
      // Every other character lower-cases to characters outside ASCII.
      out.push_back('-');
    }
  }
  const std::size_t first = out.find_first_not_of('-');
  if (first == std::string::npos) return {};
  const std::size_t last = out.find_last_not_of('-');
  return out.substr(first, last - first + 1);
}

}  // namespace vessarin::text
