/*
 * Cuts a version text at its first '-' or '+' and turns the three leading dotted parts into
 * numbers, which std::array compares from left to right, so 1.10.0 is above 1.9.9. Both
 * comparisons go through this parser and answer false when either text fails it.
 */
#include "update/version_triple.hpp"

#include <limits>

namespace vessarin::update {

std::optional<VersionTriple> parse_version_triple(std::string_view text) {
  const std::size_t cut = text.find_first_of("-+");
  if (cut != std::string_view::npos) text = text.substr(0, cut);
  VersionTriple out{};
  std::size_t start = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    if (start > text.size()) return std::nullopt;
    const std::size_t end = text.find('.', start);
    if (i < 2 && end == std::string_view::npos) return std::nullopt;
    const std::string_view part = text.substr(start, end == std::string_view::npos ? text.npos : end - start);
    if (part.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : part) {
      if (c < '0' || c > '9') return std::nullopt;
      const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
      // Tested before multiplying, because unsigned overflow would wrap silently and turn a huge
      // part into a small number.
      if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
      value = value * 10 + digit;
    }
    out[i] = value;
    start = end == std::string_view::npos ? text.size() + 1 : end + 1;
  }
  return out;
}

bool version_at_least(std::string_view a, std::string_view b) {
  const auto x = parse_version_triple(a);
  const auto y = parse_version_triple(b);
  return x && y && *x >= *y;
}

bool version_newer(std::string_view candidate, std::string_view base) {
  const auto x = parse_version_triple(candidate);
  const auto y = parse_version_triple(base);
  return x && y && *x > *y;
}

}  // namespace vessarin::update
