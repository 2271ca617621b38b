// The numbers git prints in its counts and ranges: unsigned 32-bit decimals.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vessarin::git {

// Digits only, with at most one leading '+'; empty, signed, too large or
// anything else gives none.
inline std::optional<std::uint32_t> parse_u32_decimal(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace vessarin::git
