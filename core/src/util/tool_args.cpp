/*
 * Finds one key in a JSON arguments object and converts its value, testing the JSON type before
 * each typed read so that a mismatch ends in a fallback and not in an exception. Apart from
 * patch_argument, the readers reach the object through arg_member, which handles a non-object. The
 * string readers form a chain: arg_view borrows, arg_string copies, trimmed_arg trims, and
 * arg_text turns an empty result into an absent one.
 */
#include "util/tool_args.hpp"

#include <cmath>
#include <limits>

#include "util/text.hpp"

namespace vessarin::tool_args {

namespace {

const Json* member(const Json& args, std::string_view key) { return arg_member(args, key); }

}  // namespace

// The pointer leads into `args`, so it holds only while `args` lives and is not changed.
const Json* arg_member(const Json& args, std::string_view key) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  return it == args.end() ? nullptr : &*it;
}

std::string patch_argument(const Json& args) {
  if (!args.is_object()) return {};
  for (const char* key : {"patch", "input", "diff"}) {
    auto it = args.find(key);
    if (it == args.end()) continue;
    // Presence ends the search here, unlike in arg_string_any: {"patch": "", "input": "x"} gives
    // an empty patch.
    return it->is_string() ? it->get<std::string>() : std::string();
  }
  return {};
}

std::string arg_string(const Json& args, std::string_view key) { return std::string(arg_view(args, key)); }

std::string_view arg_view(const Json& args, std::string_view key) {
  const Json* v = member(args, key);
  if (!v || !v->is_string()) return {};
  // get_ref avoids a copy, so calling this on a temporary Json leaves the view dangling.
  return v->get_ref<const std::string&>();
}

std::string trimmed_arg(const Json& args, std::string_view key) {
  return std::string(text::trim(arg_string(args, key)));
}

std::optional<std::string> arg_text(const Json& args, std::string_view key) {
  std::string value = trimmed_arg(args, key);
  if (value.empty()) return std::nullopt;
  return value;
}

std::string arg_string_any(const Json& args, std::initializer_list<std::string_view> keys) {
  for (std::string_view key : keys) {
    std::string s = arg_string(args, key);
    if (!s.empty()) return s;
  }
  return {};
}

std::string arg_file_path(const Json& args) {
  for (std::string_view key : kFilePathKeys) {
    std::string s = arg_string(args, key);
    if (!s.empty()) return s;
  }
  return {};
}

std::int64_t arg_i64(const Json& args, std::string_view key, std::int64_t fallback) {
  const Json* v = member(args, key);
  if (!v) return fallback;
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  // Must come before is_number_integer, which is also true for unsigned values; reading 2^63 as
  // signed would turn it negative.
  if (v->is_number_unsigned()) {
    const auto u = v->get<std::uint64_t>();
    return u > static_cast<std::uint64_t>(kMax) ? kMax : static_cast<std::int64_t>(u);
  }
  if (v->is_number_integer()) return v->get<std::int64_t>();
  if (v->is_number_float()) {
    const double d = v->get<double>();
    if (std::isnan(d)) return 0;
    const double t = std::trunc(d);
    // The constant is 2^63, one above kMax, so >= keeps it from a cast that would be undefined.
    // -2.7 passes both tests and gives -2.
    if (t >= 9.2233720368547758e18) return kMax;
    if (t <= -9.2233720368547758e18) return kMin;
    return static_cast<std::int64_t>(t);
  }
  return fallback;
}

std::optional<std::int64_t> arg_integer(const Json& args, std::string_view key) {
  const Json* v = member(args, key);
  // 3.0 is a float to the parser, so it is refused here while arg_i64 gives 3.
  if (!v || !v->is_number_integer()) return std::nullopt;
  if (v->is_number_unsigned()) {
    const auto u = v->get<std::uint64_t>();
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    return u > static_cast<std::uint64_t>(kMax) ? kMax : static_cast<std::int64_t>(u);
  }
  return v->get<std::int64_t>();
}

std::size_t arg_array_len(const Json& args, std::string_view key) {
  const Json* v = member(args, key);
  return v && v->is_array() ? v->size() : 0;
}

const Json* arg_array(const Json& args, std::string_view key) {
  const Json* v = member(args, key);
  return v && v->is_array() ? v : nullptr;
}

std::optional<bool> arg_bool(const Json& args, std::string_view key) {
  const Json* v = member(args, key);
  if (!v || !v->is_boolean()) return std::nullopt;
  return v->get<bool>();
}

// An absent optional equals neither true nor false, so both tests fail for a missing key.
bool arg_is_true(const Json& args, std::string_view key) { return arg_bool(args, key) == true; }

bool arg_is_false(const Json& args, std::string_view key) { return arg_bool(args, key) == false; }

}  // namespace vessarin::tool_args
