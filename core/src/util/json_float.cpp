/*
 * Writes a float as JSON text by taking the shortest round-trip digits in scientific form and
 * placing the decimal point itself. The digit count and exponent pick the layout: whole number,
 * point inside the digits, leading zeros, or exponent.
 */
#include "util/json_float.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace vessarin::json {

std::string format_f32(float value) {
  if (!std::isfinite(value)) return "null";
  std::string out;
  if (std::signbit(value)) out += '-';
  const float magnitude = std::fabs(value);
  if (magnitude == 0.0f) return out + "0.0";
  // Shortest round-trip digits and the decimal exponent of the first digit.
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific);
  const std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
  const std::size_t e_at = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_at)) {
    if (c != '.') digits += c;
  }
  // atoi takes a sign and leading zeros: "+20" gives 20 and "-07" gives -7.
  const int exp10 = std::atoi(std::string(sci.substr(e_at + 1)).c_str());
  const int length = static_cast<int>(digits.size());
  const int k = exp10 - (length - 1);  // value = digits * 10^k
  const int kk = length + k;           // 10^(kk-1) <= value < 10^kk
  if (k >= 0 && kk <= 13) {
    out += digits;
    out.append(static_cast<std::size_t>(k), '0');
    out += ".0";
  } else if (kk > 0 && kk <= 13) {
    // 12.5 has digits 125 and kk 2, so it splits into "12" and "5".
    out += digits.substr(0, static_cast<std::size_t>(kk));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(kk));
  } else if (kk > -6 && kk <= 0) {
    out += "0.";
    // 1e-6 has kk -5 and gets five zeros, 0.000001; 1.5e-7 has kk -6 and takes the exponent form.
    out.append(static_cast<std::size_t>(-kk), '0');
    out += digits;
  } else {
    out += digits[0];
    if (length > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    out += std::to_string(kk - 1);
  }
  return out;
}

}  // namespace vessarin::json
