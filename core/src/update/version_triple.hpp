// Version texts compared as (major, minor, patch): a pre-release or build
// suffix after '-' or '+' is ignored, parts after the third too.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vessarin::update {

using VersionTriple = std::array<std::uint64_t, 3>;

// Each of the first three '.'-separated parts must be a non-empty run of
// decimal digits that fits in 64 bits; otherwise none.
std::optional<VersionTriple> parse_version_triple(std::string_view text);

// True only when both parse and a >= b.
bool version_at_least(std::string_view a, std::string_view b);

// True only when both parse and candidate > base.
bool version_newer(std::string_view candidate, std::string_view base);

}  // namespace vessarin::update
