#include "platform/x11/unicode.hpp"

#include "util/text.hpp"
#include "util/text_case.hpp"

namespace vessarin::platform::x11 {

std::vector<char32_t> code_points(std::string_view text) {
  const std::string valid = text::lossy_utf8(text);
  std::vector<char32_t> out;
  out.reserve(valid.size());
  for (std::size_t i = 0; i < valid.size();) {
    const auto b = static_cast<unsigned char>(valid[i]);
    int len = b < 0x80 ? 1 : b < 0xe0 ? 2 : b < 0xf0 ? 3 : 4;
    char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1f) : len == 3 ? (b & 0x0f) : (b & 0x07);
    for (int k = 1; k < len && i + k < valid.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(valid[i + k]) & 0x3f);
    out.push_back(cp);
    i += static_cast<std::size_t>(len);
  }
  return out;
}

std::string utf8_from_code_points(const std::vector<char32_t>& cps) {
  std::string out;
  out.reserve(cps.size());
  for (char32_t cp : cps) text::append_utf8(out, cp);
  return out;
}

std::string lower_unicode(std::string_view text) { return text::to_lower_unicode(text::lossy_utf8(text)); }

}  // namespace vessarin::platform::x11
