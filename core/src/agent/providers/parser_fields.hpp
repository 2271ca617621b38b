// Member lookups shared by the Responses and Anthropic parsers, which read the
// data as a loose JSON value: a text member counts only when it is a string, a
// count only when it is a non-negative integer, and a lookup inside anything
// that is not an object finds nothing. Internal to the providers area.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/json.hpp"

namespace vessarin::agent::providers::fields {

// The data as one JSON value; text that is not JSON reads as null. Duplicate
// members are accepted, the last one winning, as a loose reader would.
Json parse_loose(std::string_view data);

// The member, or nullptr when `value` is null, not an object or lacks it.
const Json* member(const Json* value, std::string_view key);
inline const Json* member(const Json& value, std::string_view key) { return member(&value, key); }

std::optional<std::string> text(const Json* value, std::string_view key);
// A non-negative integer's low 32 bits; 0 when missing, negative, fractional
// or not a number.
std::uint32_t count(const Json* value, std::string_view key);
// As count, but absent instead of 0 when the member is not such an integer.
std::optional<std::uint32_t> optional_count(const Json* value, std::string_view key);

std::uint32_t saturating_add(std::uint32_t a, std::uint32_t b);

}  // namespace vessarin::agent::providers::fields
