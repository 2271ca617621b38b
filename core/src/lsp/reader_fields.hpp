// The field rules every reader of a server's answer shares: numbers only as
// JSON integers of 0 or more (kept as their low 32 bits), texts only as JSON
// strings (invalid UTF-8 replaced), members only of objects.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lsp/records.hpp"
#include "util/json.hpp"

namespace vessarin::lsp::fields {

// The member under `key` of an object; nullptr when `value` is missing, not an
// object or has no such key (a JSON null member is returned as it is).
inline const Json* member(const Json* value, std::string_view key) {
  if (value == nullptr) return nullptr;
  return json::find_member(*value, key);
}

inline bool is_object(const Json* value) { return value != nullptr && value->is_object(); }
inline bool is_array(const Json* value) { return value != nullptr && value->is_array(); }
inline bool is_text(const Json* value) { return value != nullptr && value->is_string(); }

std::optional<std::uint32_t> number(const Json* value);
inline std::optional<std::uint32_t> number_member(const Json* object, std::string_view key) {
  return number(member(object, key));
}

// A copy of a JSON string, valid UTF-8.
std::string clean_text(const std::string& raw);
std::optional<std::string> text(const Json* value);
inline std::optional<std::string> text_member(const Json* object, std::string_view key) {
  return text(member(object, key));
}

// "documentation" of a completion item or a signature: a string, or an
// object's string "value".
std::optional<std::string> documentation(const Json* value);

// A present value kept as it is (JSON null included); null when missing.
// With an `owner` (the reply `value` lives in) it shares the owner instead of
// copying.
JsonValue verbatim(const Json* value, const JsonValue& owner);

// The elements of an array that `read_one` reads, in order, stopping once
// `cap` are kept; anything but an array gives none.
template <class Record, class ReadOne>
std::vector<Record> read_each(const Json* list, ReadOne&& read_one,
                              std::size_t cap = std::numeric_limits<std::size_t>::max()) {
  std::vector<Record> out;
  if (!is_array(list)) return out;
  for (const Json& element : *list) {
    if (out.size() >= cap) break;
    if (auto record = read_one(&element)) out.push_back(std::move(*record));
  }
  return out;
}

}  // namespace vessarin::lsp::fields
