// Strict readers of small reply and record objects. Missing and null count as
// absent; a wrong JSON type fails the whole record. Error texts name the
// record and the field but never quote a value, since values may be tokens.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/json.hpp"
#include "util/result.hpp"

namespace vessarin::credentials {

class RecordReader {
 public:
  RecordReader(const Json& value, std::string_view record) : value_(value), record_(record) {
    if (!value_.is_object()) {
      std::string text = record_;
      text += " is not a JSON object";
      fail(std::move(text));
    }
  }

  void required_text(std::string_view key, std::string& out) {
    const Json* v = find(key);
    if (v == nullptr) return missing(key);
    if (!v->is_string()) return wrong(key, "a text");
    out = v->get<std::string>();
  }
  void optional_text(std::string_view key, std::optional<std::string>& out) {
    const Json* v = find(key);
    if (v == nullptr) return;
    if (!v->is_string()) return wrong(key, "a text");
    out = v->get<std::string>();
  }
  void required_uint(std::string_view key, std::uint64_t& out) {
    const Json* v = find(key);
    if (v == nullptr) return missing(key);
    if (!read_uint(*v, out)) return wrong(key, "a non-negative integer");
  }
  void optional_uint(std::string_view key, std::optional<std::uint64_t>& out) {
    const Json* v = find(key);
    if (v == nullptr) return;
    std::uint64_t u = 0;
    if (!read_uint(*v, u)) return wrong(key, "a non-negative integer");
    out = u;
  }

  bool ok() const { return error_.empty(); }
  Error error() const { return Error(ErrorKind::InvalidData, error_); }

 private:
  static bool read_uint(const Json& v, std::uint64_t& out) {
    if (v.is_number_unsigned()) {
      out = v.get<std::uint64_t>();
      return true;
    }
    if (v.is_number_integer() && v.get<std::int64_t>() >= 0) {
      out = static_cast<std::uint64_t>(v.get<std::int64_t>());
      return true;
    }
    return false;
  }
  const Json* find(std::string_view key) const {
    if (!error_.empty() || !value_.is_object()) return nullptr;
    auto it = value_.find(std::string(key));
    if (it == value_.end() || it->is_null()) return nullptr;
    return &*it;
  }
  void fail(std::string text) {
    if (error_.empty()) error_ = std::move(text);
  }
  void missing(std::string_view key) {
    if (!error_.empty()) return;
    std::string text = record_;
    text += " lacks \"";
    text += key;
    text += '"';
    fail(std::move(text));
  }
  void wrong(std::string_view key, const char* expected) {
    std::string text = record_;
    text += ": \"";
    text += key;
    text += "\" is not ";
    text += expected;
    fail(std::move(text));
  }

  const Json& value_;
  std::string record_;
  std::string error_;
};

}  // namespace vessarin::credentials
