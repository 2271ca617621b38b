/*
 * Reads optional, integer and rectangle arguments from JSON, reporting unusable input as null or
 * nullopt. read_region takes its strictness from json_integer and its narrowing from saturate_i32.
 */
#include "desktop/desktop_args.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

#include "tools/base/tool_args.hpp"

namespace vessarin::desktop {

namespace {

const Json* member(const Json& args, std::string_view key) { return tools::arg_member(args, key); }

}  // namespace

std::int32_t saturate_i32(std::int64_t v) {
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

const Json* arg_present(const Json& args, std::string_view key) {
  const Json* v = member(args, key);
  return v != nullptr && !v->is_null() ? v : nullptr;
}

std::optional<std::int64_t> json_integer(const Json& value) {
  // Unsigned values come first because is_number_integer is true for them too; 2^63 would
  // otherwise be read as a negative number.
  if (value.is_number_unsigned()) {
    const auto u = value.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

std::optional<Region> read_region(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  std::int64_t parts[4] = {};
  const char* names[4] = {"x", "y", "width", "height"};
  for (int i = 0; i < 4; ++i) {
    auto it = value.find(names[i]);
    if (it == value.end()) return std::nullopt;
    std::optional<std::int64_t> n = json_integer(*it);
    if (!n) return std::nullopt;
    parts[i] = *n;
  }
  // An x of 3000000000 becomes 2147483647, where wrapping would give -1294967296. Zero or negative
  // sizes pass through unchanged.
  return Region{saturate_i32(parts[0]), saturate_i32(parts[1]), saturate_i32(parts[2]), saturate_i32(parts[3])};
}

}  // namespace vessarin::desktop
