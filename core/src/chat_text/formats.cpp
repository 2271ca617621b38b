#include "chat_text/formats.hpp"

#include <cstdio>
#include <string_view>

namespace vessarin::chat_text {

namespace {

// printf rounds from the exact binary value, which is the rounding these
// texts are defined by (0.95 is stored just below itself and shows as 0.9).
std::string fixed_decimals(double value, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
  return buf;
}

// One decimal, a ".0" dropped, then the suffix.
std::string one_decimal_with(double value, std::string_view suffix) {
  std::string text = fixed_decimals(value, 1);
  if (text.ends_with(".0")) text.resize(text.size() - 2);
  text += suffix;
  return text;
}

}  // namespace

std::string format_duration_ms(std::uint64_t ms) {
  if (ms < 950) return std::to_string(ms) + "ms";
  if (ms < 60'000) {
    const double seconds = static_cast<double>(ms) / 1000.0;
    return fixed_decimals(seconds, ms < 9'950 ? 1 : 0) + "s";
  }
  // Whole seconds, half away from zero; integer arithmetic cannot overflow here.
  const std::uint64_t whole = ms / 1000 + (ms % 1000 >= 500 ? 1 : 0);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%llum%02us", static_cast<unsigned long long>(whole / 60),
                static_cast<unsigned>(whole % 60));
  return buf;
}

std::string format_token_count(std::uint64_t tokens) {
  if (tokens < 1000) return std::to_string(tokens);
  if (tokens < 1'000'000) return one_decimal_with(static_cast<double>(tokens) / 1000.0, "k");
  return one_decimal_with(static_cast<double>(tokens) / 1'000'000.0, "m");
}

}  // namespace vessarin::chat_text
