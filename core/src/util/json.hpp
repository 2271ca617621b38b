// JSON helpers over nlohmann::ordered_json: a strict reader (duplicate keys
// rejected, nesting depth limited, clear error texts) and the writers used for
// state files. Key order is insertion order everywhere, because several file
// and wire formats specify it.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace vessarin {

using Json = nlohmann::ordered_json;

namespace json {

struct ParseOptions {
  std::size_t max_depth = 512;      // deeper input is an error, never a stack overflow
  bool reject_duplicate_keys = true;
  bool allow_trailing_garbage = false;
};

// Parses `text`. Errors carry ErrorKind::InvalidData and a message such as
// "invalid JSON at byte 17: ..." or "invalid JSON at byte 9: duplicate key
// \"id\"" (byte offsets count from 0).
Result<Json> parse(std::string_view text, const ParseOptions& options = {});

// Two-space pretty print (the state-file form), no trailing newline.
std::string dump_pretty(const Json& value);
// Compact single-line form (the wire and JSON Lines form). Invalid UTF-8 in
// strings is replaced with U+FFFD rather than throwing.
std::string dump_compact(const Json& value);

// Strict typed member readers: absent (or null) -> nullopt; present with the
// wrong type -> an InvalidData error naming the key. Unknown keys are simply
// not read. `object` that is not an object -> InvalidData. Integer readers
// accept integral floats (3.0) and reject values outside their range.
Result<std::optional<std::string>> get_string(const Json& object, std::string_view key);
Result<std::optional<bool>> get_bool(const Json& object, std::string_view key);
Result<std::optional<std::int64_t>> get_int(const Json& object, std::string_view key);
Result<std::optional<std::uint64_t>> get_uint(const Json& object, std::string_view key);
Result<std::optional<double>> get_number(const Json& object, std::string_view key);

// Lenient readers for places where a wrong type means "use the default".
std::string string_or(const Json& object, std::string_view key, std::string_view fallback = {});
bool bool_or(const Json& object, std::string_view key, bool fallback);
std::int64_t int_or(const Json& object, std::string_view key, std::int64_t fallback);

}  // namespace json
}  // namespace vessarin
