/*
 * Reads optional members out of loose JSON, with a miss shown as an empty result. text and the
 * counts are built on member, which accepts nullptr, so lookups into nested objects can be chained
 * without checks between them.
 */
#include "agent/providers/parser_fields.hpp"

#include <limits>

namespace vessarin::agent::providers::fields {

Json parse_loose(std::string_view data) {
  json::ParseOptions options;
  options.reject_duplicate_keys = false;
  auto parsed = json::parse(data, options);
  if (!parsed) return Json(nullptr);
  return std::move(parsed).value();
}

const Json* member(const Json* value, std::string_view key) {
  if (value == nullptr || !value->is_object()) return nullptr;
  auto it = value->find(key);
  return it == value->end() ? nullptr : &*it;
}

std::optional<std::string> text(const Json* value, std::string_view key) {
  const Json* m = member(value, key);
  if (m == nullptr || !m->is_string()) return std::nullopt;
  return m->get<std::string>();
}

std::optional<std::uint32_t> optional_count(const Json* value, std::string_view key) {
  const Json* m = member(value, key);
  if (m == nullptr) return std::nullopt;
  // Tested first because is_number_integer is true for unsigned values too. The cast keeps the low
  // 32 bits: 4294967301 reads as 5.
  if (m->is_number_unsigned()) return static_cast<std::uint32_t>(m->get<std::uint64_t>());
  if (m->is_number_integer()) {
    auto v = m->get<std::int64_t>();
    if (v >= 0) return static_cast<std::uint32_t>(static_cast<std::uint64_t>(v));
  }
  return std::nullopt;
}

std::uint32_t count(const Json* value, std::string_view key) { return optional_count(value, key).value_or(0); }

std::uint32_t saturating_add(std::uint32_t a, std::uint32_t b) {
  constexpr auto kMax = std::numeric_limits<std::uint32_t>::max();
  // Comparing with kMax - b avoids the wrap of a + b: 4294967290 and 10 give 4294967295.
  return a > kMax - b ? kMax : a + b;
}

}  // namespace vessarin::agent::providers::fields
