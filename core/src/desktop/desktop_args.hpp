// Readers for the desktop tools' JSON arguments. They never fail: a missing
// or ill-typed argument gives the reader's empty value or default.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tools/base/tool_args.hpp"
#include "util/json.hpp"

namespace vessarin::desktop {

// The text of a JSON string argument (empty for anything else) and a 64-bit
// integer argument, read as every tool reads them.
using tools::arg_i64;
using tools::arg_string;
// The argument when present and not null.
const Json* arg_present(const Json& args, std::string_view key);

// A JSON integer that fits the signed 64-bit range; nullopt for fractions,
// larger unsigned values and non-numbers.
std::optional<std::int64_t> json_integer(const Json& value);

struct Region {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool operator==(const Region&) const = default;
};

// A 64-bit argument as the 32-bit value the desktop works in. Saturating, so
// a coordinate far off the screen stays off the screen instead of wrapping
// around onto it.
std::int32_t saturate_i32(std::int64_t v);

// An object whose x, y, width and height are all JSON integers, each then
// taken as a 32-bit value (saturated); nullopt otherwise.
std::optional<Region> read_region(const Json& value);

}  // namespace vessarin::desktop
