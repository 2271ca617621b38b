// JSON helpers over nlohmann::ordered_json: a strict reader (duplicate keys
// rejected, nesting depth limited, clear error texts) and the writers used for
// state files. Key order is insertion order everywhere, because several file
// and wire formats specify it.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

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
// None fails; `object` that is not an object has no members.
std::string string_or(const Json& object, std::string_view key, std::string_view fallback = {});
bool bool_or(const Json& object, std::string_view key, bool fallback);
std::int64_t int_or(const Json& object, std::string_view key, std::int64_t fallback);
// The member under `key`, a JSON null included; nullptr when it is absent.
const Json* find_member(const Json& object, std::string_view key);
// The text under `key`; nullptr when it is absent or not a text.
const std::string* text_member(const Json& object, std::string_view key);
// A copy of that text; nullopt when it is absent or not a text.
std::optional<std::string> text_if(const Json& object, std::string_view key);
// That text when it is not empty.
std::optional<std::string> non_empty_text(const Json& object, std::string_view key);
// A JSON integer of 0 or more under `key` (never a fraction, not even 3.0);
// nullopt otherwise.
std::optional<std::uint64_t> count_if(const Json& object, std::string_view key);

// The one reader of typed records (replies, state files, requests). Types are
// strict: a number is not a text, a bool is not a number, an integer field
// refuses 1.5, 3.0 and values outside its type's range. A field is required
// (missing or null fails), optional (missing or null gives nullopt) or
// nullable (must be present; null gives nullopt). Error texts name the record
// and the field and never quote a value, since values may be secrets:
//   app request is not a JSON object
//   app request: "path" is missing
//   app request: "path" is not a text
//   app request: "count" is not an integer from 0 to 255
//   app request: "prompt" is not a text or null
// All errors carry ErrorKind::InvalidData. Formats that address fields as a
// path use the path wording instead:
//   hooks[0]: expected an object
//   hooks[0].command: missing field
//   hooks[0].command: expected a string
//   hooks[0].enabled: expected a boolean
enum class RecordWording { Plain, Path };

class Record {
 public:
  // Fails when `value` is not an object. `name` leads every error text.
  static Result<Record> of(const Json& value, std::string_view name,
                           RecordWording wording = RecordWording::Plain);

  const Json& json() const { return *value_; }
  const std::string& name() const { return name_; }
  // The member, or nullptr when it is missing or null.
  const Json* find(std::string_view key) const;

  // T: std::string, bool, double or any integer type.
  template <typename T>
  Result<T> required(std::string_view key) const {
    const Json* v = find(key);
    if (v == nullptr) return missing(key);
    return convert<T>(key, *v, false);
  }
  template <typename T>
  Result<std::optional<T>> optional(std::string_view key) const {
    const Json* v = find(key);
    if (v == nullptr) return std::optional<T>();
    auto r = convert<T>(key, *v, false);
    if (!r) return std::move(r).error();
    return std::optional<T>(std::move(*r));
  }
  template <typename T>
  Result<std::optional<T>> nullable(std::string_view key) const {
    if (!present(key)) return missing(key);
    const Json* v = find(key);
    if (v == nullptr) return std::optional<T>();
    auto r = convert<T>(key, *v, true);
    if (!r) return std::move(r).error();
    return std::optional<T>(std::move(*r));
  }
  // A present, non-null member that must be a list / an object.
  Result<const Json*> optional_list(std::string_view key) const;
  Result<const Json*> optional_object(std::string_view key) const;

  // The error for `key` whose value is not `expected` (e.g. "a text").
  Error wrong(std::string_view key, std::string_view expected, bool or_null = false) const;
  Error missing(std::string_view key) const;

  // What a value of T is called in error texts ("a text", "true or false", ...).
  template <typename T>
  static std::string expected() {
    if constexpr (std::is_same_v<T, std::string>) {
      return "a text";
    } else if constexpr (std::is_same_v<T, bool>) {
      return "true or false";
    } else if constexpr (std::is_floating_point_v<T>) {
      return "a number";
    } else {
      static_assert(std::is_integral_v<T>, "Record reads texts, booleans, numbers and integers");
      return integer_words(std::is_signed_v<T>, static_cast<std::int64_t>(std::numeric_limits<T>::min()),
                           static_cast<std::uint64_t>(std::numeric_limits<T>::max()),
                           sizeof(T) == sizeof(std::uint64_t));
    }
  }

 private:
  Record(const Json& value, std::string_view name, RecordWording wording)
      : value_(&value), name_(name), wording_(wording) {}
  bool present(std::string_view key) const;
  static std::string integer_words(bool is_signed, std::int64_t lo, std::uint64_t hi, bool full_width);

  // The typed conversions (in json.cpp, where the JSON type is complete).
  Result<std::string> as_text(std::string_view key, const Json& v, bool or_null) const;
  Result<bool> as_bool(std::string_view key, const Json& v, bool or_null) const;
  Result<double> as_number(std::string_view key, const Json& v, bool or_null) const;
  Result<std::int64_t> as_signed(std::string_view key, const Json& v, bool or_null, std::int64_t lo, std::int64_t hi,
                                 const std::string& words) const;
  Result<std::uint64_t> as_unsigned(std::string_view key, const Json& v, bool or_null, std::uint64_t hi,
                                    const std::string& words) const;

  template <typename T>
  Result<T> convert(std::string_view key, const Json& v, bool or_null) const {
    if constexpr (std::is_same_v<T, std::string>) {
      return as_text(key, v, or_null);
    } else if constexpr (std::is_same_v<T, bool>) {
      return as_bool(key, v, or_null);
    } else if constexpr (std::is_floating_point_v<T>) {
      auto r = as_number(key, v, or_null);
      if (!r) return std::move(r).error();
      return static_cast<T>(*r);
    } else {
      static_assert(std::is_integral_v<T>, "Record reads texts, booleans, numbers and integers");
      if constexpr (std::is_signed_v<T>) {
        auto r = as_signed(key, v, or_null, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(),
                           expected<T>());
        if (!r) return std::move(r).error();
        return static_cast<T>(*r);
      } else {
        auto r = as_unsigned(key, v, or_null, std::numeric_limits<T>::max(), expected<T>());
        if (!r) return std::move(r).error();
        return static_cast<T>(*r);
      }
    }
  }

  const Json* value_;
  std::string name_;
  RecordWording wording_;
};

// Reads a whole record field by field, keeping the first error, for records
// of many fields: read everything, then check ok() once.
class RecordReader {
 public:
  RecordReader(const Json& value, std::string_view name, RecordWording wording = RecordWording::Plain);

  template <typename T>
  void required(std::string_view key, T& out) {
    if (!record_) return;
    auto r = record_->required<T>(key);
    if (!r) return fail(std::move(r).error());
    out = std::move(*r);
  }
  template <typename T>
  void optional(std::string_view key, std::optional<T>& out) {
    if (!record_) return;
    auto r = record_->optional<T>(key);
    if (!r) return fail(std::move(r).error());
    out = std::move(*r);
  }

  bool ok() const { return !error_.has_value(); }
  Error error() const { return error_.value_or(Error(ErrorKind::InvalidData, std::string())); }

 private:
  void fail(Error e) {
    if (!error_) error_ = std::move(e);
    record_.reset();
  }
  std::optional<Record> record_;
  std::optional<Error> error_;
};

}  // namespace json
}  // namespace vessarin
