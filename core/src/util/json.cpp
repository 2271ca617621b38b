/*
 * Turns JSON text into a Json tree and reads typed values back out of such trees, reporting bad
 * input as InvalidData errors. parse() drives nlohmann's SAX parser into StrictBuilder, which
 * grows the tree through a stack of open containers and can stop the parse from inside an event.
 * Two sets of member readers follow: the get_ functions report a wrong type, while the lenient
 * ones answer with a fallback, nullptr or nullopt. Record and RecordReader sit on the same lookups
 * but use stricter integer conversions and build their own error wording.
 */
#include "util/json.hpp"

#include <nlohmann/json.hpp>

#include <cmath>
#include <iterator>
#include <limits>
#include <memory>
#include <new>
#include <unordered_set>
#include <utility>
#include <vector>

#include "util/json_input.hpp"
#include "util/text.hpp"

namespace vessarin::json {
namespace {

// Error texts quote pieces of the input; keep them short and valid UTF-8 so a
// notice or log line built from them stays readable.
constexpr std::size_t kMaxQuotedChars = 120;

// Cuts the key to kMaxQuotedChars, then lets dump() add the quotes and escape control characters.
// The replace handler matters because a key with broken UTF-8 would otherwise make dump() throw
// while an error is being built. The "..." is added before dumping, so it ends up inside the
// quotes.
std::string quoted_key(const std::string& key) {
  std::string shown(text::take_chars(key, kMaxQuotedChars));
  if (shown.size() < key.size()) shown += "...";
  return Json(shown).dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Builds the document from SAX events. Unlike nlohmann's own DOM builder it
// stops at the depth limit before any deep value exists, and it checks keys
// per object. Objects are appended to directly (the ordered map's own insert
// searches linearly, which makes wide objects quadratic); large objects get a
// hash set of their keys for the duplicate check.
class StrictBuilder {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  // Keeps a reference to the options and a pointer to the caller's cursor rather than copies, so
  // both must outlive the builder. The extra level of indirection lets offset() see where reading
  // stands at the moment of an error.
  StrictBuilder(const ParseOptions& options, const char* begin, const char* const* cursor)
      : options_(options), begin_(begin), cursor_(cursor) {}

  bool null() { return put(Json(nullptr)) != nullptr; }
  bool boolean(bool v) { return put(Json(v)) != nullptr; }
  bool number_integer(number_integer_t v) { return put(Json(v)) != nullptr; }
  bool number_unsigned(number_unsigned_t v) { return put(Json(v)) != nullptr; }
  bool number_float(number_float_t v, const string_t&) { return put(Json(v)) != nullptr; }
  bool string(string_t& v) { return put(Json(std::move(v))) != nullptr; }
  bool binary(binary_t&) { return fail("binary values are not JSON"); }

  bool start_object(std::size_t) { return open_container(Json::object()); }
  bool start_array(std::size_t) { return open_container(Json::array()); }
  bool end_object() { return close_container(); }
  bool end_array() { return close_container(); }

  // Handles a key event by choosing where the next value goes: object_slot_ is left pointing at
  // that place and put() fills it. A key event comes only directly inside an object, so the top
  // frame is that object.
  bool key(string_t& k) {
    Frame& frame = stack_.back();
    // Viewing the ordered map as its underlying vector gives access to emplace_back without the
    // map's own key search; find_key has to run first to keep keys unique.
    auto& entries = static_cast<Json::object_t::Container&>(frame.value->get_ref<Json::object_t&>());
    Json* existing = find_key(frame, entries, k);
    if (existing != nullptr) {
      if (options_.reject_duplicate_keys) return fail("duplicate key " + quoted_key(k));
      // Duplicates allowed: the last value wins, at the first key's position.
      object_slot_ = existing;
      return true;
    }
    // The index takes its copy before the next statement moves the key away; swapped round, it
    // would record a moved-from string.
    if (frame.keys) frame.keys->insert(k);
    entries.emplace_back(std::move(k), nullptr);
    // The entry starts as null and is overwritten by the value event. The address stays good until
    // then, because this object's vector can grow only at its next key, which sets the slot again.
    object_slot_ = &entries.back().second;
    return true;
  }

  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) {
    error_ = describe(position, ex.what());
    return false;
  }

  // Empties the builder's tree, so it is meant to be called once, after the parse has succeeded.
  Json take_result() { return std::move(root_); }
  std::string take_error() { return std::move(error_); }

 private:
  struct Frame {
    // Points into the tree under root_. It stays valid while the frame is open because the parent
    // receives no further element until this container closes.
    Json* value;
    std::unique_ptr<std::unordered_set<std::string>> keys;  // only for wide objects
  };
  // Smaller objects are searched linearly without a set. The set is built when a key arrives and
  // 16 entries already exist, that is at the 17th distinct key at the latest.
  static constexpr std::size_t kIndexThreshold = 16;

  std::size_t offset() const {
    std::size_t read = static_cast<std::size_t>(*cursor_ - begin_);
    return read == 0 ? 0 : read - 1;  // the byte the lexer stopped on
  }

  // Records the message and returns false, which a SAX handler returns to make the parser stop.
  // Used for rules the parser itself doesn't know, such as depth and duplicate keys.
  bool fail(const std::string& what) {
    error_ = "invalid JSON at byte " + std::to_string(offset()) + ": " + what;
    return false;
  }

  // Words the parser's own syntax errors in the same form as fail(). The count is of characters
  // read, so 18 read means the offending byte is at offset 17; zero stays 0 instead of wrapping
  // round.
  static std::string describe(std::size_t chars_read, const std::string& what) {
    // The position is reported here as a byte offset.
    std::string_view reason = detail::parse_error_reason(what);
    // Repair comes before shortening, since the reason can quote raw input bytes and the cut
    // should work on valid UTF-8.
    std::string clean = text::lossy_utf8(reason);
    std::string shown(text::take_chars(clean, 2 * kMaxQuotedChars));
    if (shown.size() < clean.size()) shown += "...";
    std::size_t at = chars_read == 0 ? 0 : chars_read - 1;
    return "invalid JSON at byte " + std::to_string(at) + ": " + shown;
  }

  // Returns the value already stored under k, or nullptr for a new key. May create the frame's
  // index on the way; from then on key() must add each new key to it, or later duplicates would be
  // missed.
  Json* find_key(Frame& frame, Json::object_t::Container& entries, const std::string& k) {
    if (!frame.keys && entries.size() >= kIndexThreshold) {
      frame.keys = std::make_unique<std::unordered_set<std::string>>();
      frame.keys->reserve(entries.size() * 2);
      for (const auto& e : entries) frame.keys->insert(e.first);
    }
    // The index settles the common case of a new key without a scan. It holds no positions, so a
    // repeated key still needs the loop below to find its value.
    if (frame.keys && frame.keys->find(k) == frame.keys->end()) return nullptr;
    for (auto& e : entries) {
      if (e.first == k) return &e.second;
    }
    return nullptr;
  }

  // Stores a value where the current state wants it: as the root when nothing is open, at the end
  // of an open array, or in the slot chosen by the last key. The returned address is what
  // open_container keeps for the new frame.
  Json* put(Json&& v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    Json* parent = stack_.back().value;
    if (parent->is_array()) {
      auto& arr = parent->get_ref<Json::array_t&>();
      arr.push_back(std::move(v));
      return &arr.back();
    }
    *object_slot_ = std::move(v);
    return object_slot_;
  }

  bool open_container(Json&& container) {
    // With max_depth 2, "[[1]]" passes and "[[[" fails at the third bracket, before that container
    // is created in the tree. A limit of 0 still admits a bare scalar.
    if (stack_.size() + 1 > options_.max_depth) {
      return fail("nesting deeper than " + std::to_string(options_.max_depth) + " levels");
    }
    // The container is attached before its frame is pushed, because put() takes the top of the
    // stack as the parent.
    Json* slot = put(std::move(container));
    stack_.push_back(Frame{slot, nullptr});
    return true;
  }

  // object_slot_ needs no restoring here: a parent array doesn't use it, and a parent object gets
  // a new key before its next value.
  bool close_container() {
    stack_.pop_back();
    return true;
  }

  const ParseOptions& options_;
  const char* begin_;
  const char* const* cursor_;
  Json root_;
  std::vector<Frame> stack_;
  Json* object_slot_ = nullptr;
  std::string error_;
};

// Treats a JSON null like an absent key, and a non-object as having no members. Use find_member
// where null must be told apart from absence.
const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

const char* type_name(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "a boolean";
    case Json::value_t::string: return "a string";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "an integer";
    case Json::value_t::number_float: return "a number";
    case Json::value_t::object: return "an object";
    case Json::value_t::array: return "an array";
    default: return "a non-JSON value";
  }
}

// Names the key and the two types but not the value, for example: key "port": expected a string,
// found an integer.
Error wrong_type(std::string_view key, const char* expected, const Json& found) {
  return Error(ErrorKind::InvalidData, "key " + quoted_key(std::string(key)) + ": expected " + expected +
                                           ", found " + type_name(found));
}

Error not_object() { return Error(ErrorKind::InvalidData, "expected a JSON object"); }

// An integral double (e.g. 3.0 or 1e3, as some writers emit) in [lo, hi].
template <typename T>
std::optional<T> integral_float(double d) {
  // Rejects NaN, the infinities and fractions such as 1.5 before the range test.
  if (!std::isfinite(d) || std::trunc(d) != d) return std::nullopt;
  // Exclusive upper bound: 2^63 / 2^64 are exactly representable, T's max is not.
  const double hi = std::ldexp(1.0, std::numeric_limits<T>::digits);
  // digits is 63 for int64_t and 64 for uint64_t, giving the ranges [-2^63, 2^63) and [0, 2^64).
  // The test must precede the cast, since converting an out-of-range double to an integer is
  // undefined behaviour.
  const double lo = std::numeric_limits<T>::is_signed ? -hi : 0.0;
  if (d < lo || d >= hi) return std::nullopt;
  return static_cast<T>(d);
}

std::optional<std::int64_t> as_int(const Json& v) {
  // is_number_integer() is true for unsigned storage as well, hence the second test. The parser
  // stores 5 as unsigned and -5 as signed, so both forms occur.
  if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<std::int64_t>();
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    // 9223372036854775807 still fits; one more gives nullopt instead of wrapping to a negative
    // number.
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (v.is_number_float()) return integral_float<std::int64_t>(v.get<double>());
  return std::nullopt;
}

std::optional<std::uint64_t> as_uint(const Json& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  // Reached only for signed storage, which also holds non-negative values when a Json was built
  // from a signed C++ integer.
  if (v.is_number_integer()) {
    auto i = v.get<std::int64_t>();
    if (i < 0) return std::nullopt;
    return static_cast<std::uint64_t>(i);
  }
  if (v.is_number_float()) return integral_float<std::uint64_t>(v.get<double>());
  return std::nullopt;
}

}  // namespace

Result<Json> parse(std::string_view text, const ParseOptions& options) {
  const char* begin = text.data();
  const char* cursor = begin;
  // The iterators and the builder share one cursor. Key and container events don't tell the
  // builder how far reading has got in total, so this is how its own errors obtain a byte offset.
  StrictBuilder builder(options, begin, &cursor);
  try {
    detail::CountingIterator first(begin, &cursor);
    detail::CountingIterator last(begin + text.size(), &cursor);
    bool ok = Json::sax_parse(first, last, &builder, nlohmann::json::input_format_t::json,
                              /*strict=*/!options.allow_trailing_garbage, /*ignore_comments=*/false);
    if (!ok) {
      std::string message = builder.take_error();
      if (message.empty()) message = "invalid JSON";
      return Error(ErrorKind::InvalidData, std::move(message));
    }
  } catch (const std::bad_alloc&) {
    // Running out of memory becomes an ordinary parse error, so callers handle it like other bad
    // input.
    return Error(ErrorKind::InvalidData, "invalid JSON: document too large for memory");
  } catch (const std::exception& e) {
    return Error(ErrorKind::InvalidData, std::string("invalid JSON: ") + text::lossy_utf8(e.what()));
  }
  return builder.take_result();
}

// Broken UTF-8 is replaced rather than thrown on. If dump() throws for another reason, the caller
// receives the text "null" and no error.
std::string dump_pretty(const Json& value) {
  try {
    return value.dump(2, ' ', false, Json::error_handler_t::replace);
  } catch (const std::exception&) {
    return "null";  // only reachable for values no JSON text can express
  }
}

std::string dump_compact(const Json& value) {
  try {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
  } catch (const std::exception&) {
    return "null";
  }
}

Result<std::optional<std::string>> get_string(const Json& object, std::string_view key) {
  // Has to be tested here, because member() would report a non-object as a missing key and the
  // reader would return nullopt instead of an error.
  if (!object.is_object()) return not_object();
  const Json* v = member(object, key);
  if (v == nullptr) return std::optional<std::string>();
  if (!v->is_string()) return wrong_type(key, "a string", *v);
  return std::optional<std::string>(v->get_ref<const std::string&>());
}

Result<std::optional<bool>> get_bool(const Json& object, std::string_view key) {
  if (!object.is_object()) return not_object();
  const Json* v = member(object, key);
  if (v == nullptr) return std::optional<bool>();
  if (!v->is_boolean()) return wrong_type(key, "a boolean", *v);
  return std::optional<bool>(v->get<bool>());
}

// Fails in two ways: a non-number gets the wrong-type text, while a number that has no exact
// int64_t form, such as 2.5 or 2^63, gets the range text with the number quoted. 3.0 is read as 3.
Result<std::optional<std::int64_t>> get_int(const Json& object, std::string_view key) {
  if (!object.is_object()) return not_object();
  const Json* v = member(object, key);
  if (v == nullptr) return std::optional<std::int64_t>();
  if (!v->is_number()) return wrong_type(key, "an integer", *v);
  auto i = as_int(*v);
  if (!i) {
    return Error(ErrorKind::InvalidData,
                 "key " + quoted_key(std::string(key)) + ": expected an integer in the signed 64-bit range, found " +
                     v->dump());
  }
  return std::optional<std::int64_t>(*i);
}

Result<std::optional<std::uint64_t>> get_uint(const Json& object, std::string_view key) {
  if (!object.is_object()) return not_object();
  const Json* v = member(object, key);
  if (v == nullptr) return std::optional<std::uint64_t>();
  // Only non-numbers stop here. -1 is a number, so it passes and is refused by as_uint with the
  // range message.
  if (!v->is_number()) return wrong_type(key, "a non-negative integer", *v);
  auto u = as_uint(*v);
  if (!u) {
    return Error(ErrorKind::InvalidData, "key " + quoted_key(std::string(key)) +
                                             ": expected a non-negative 64-bit integer, found " + v->dump());
  }
  return std::optional<std::uint64_t>(*u);
}

Result<std::optional<double>> get_number(const Json& object, std::string_view key) {
  if (!object.is_object()) return not_object();
  const Json* v = member(object, key);
  if (v == nullptr) return std::optional<double>();
  if (!v->is_number()) return wrong_type(key, "a number", *v);
  // Integers are accepted and converted; beyond 2^53 in magnitude the double may be a rounded
  // value.
  return std::optional<double>(v->get<double>());
}

// The fallback replaces a missing, null or non-string member, but an empty string that is present
// is returned as it is.
std::string string_or(const Json& object, std::string_view key, std::string_view fallback) {
  const Json* v = member(object, key);
  if (v == nullptr || !v->is_string()) return std::string(fallback);
  return v->get_ref<const std::string&>();
}

bool bool_or(const Json& object, std::string_view key, bool fallback) {
  const Json* v = member(object, key);
  if (v == nullptr || !v->is_boolean()) return fallback;
  return v->get<bool>();
}

std::int64_t int_or(const Json& object, std::string_view key, std::int64_t fallback) {
  const Json* v = member(object, key);
  if (v == nullptr) return fallback;
  // as_int yields nullopt for non-numbers too, so "7" and 2.5 both give the fallback, while 7.0
  // gives 7.
  return as_int(*v).value_or(fallback);
}

// The pointer refers into `object`, so it must not be used after the object is destroyed or its
// members change.
const Json* find_member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

const std::string* text_member(const Json& object, std::string_view key) {
  const Json* v = find_member(object, key);
  if (v == nullptr || !v->is_string()) return nullptr;
  return &v->get_ref<const std::string&>();
}

std::optional<std::string> text_if(const Json& object, std::string_view key) {
  const std::string* v = text_member(object, key);
  if (v == nullptr) return std::nullopt;
  return *v;
}

std::optional<std::string> non_empty_text(const Json& object, std::string_view key) {
  const std::string* v = text_member(object, key);
  if (v == nullptr || v->empty()) return std::nullopt;
  return *v;
}

// Unlike as_uint it has no floating-point branch: 7 gives 7, while 7.0, -1 and "7" give nullopt.
std::optional<std::uint64_t> count_if(const Json& object, std::string_view key) {
  const Json* v = find_member(object, key);
  if (v == nullptr) return std::nullopt;
  if (v->is_number_unsigned()) return v->get<std::uint64_t>();
  if (v->is_number_integer()) {
    const auto i = v->get<std::int64_t>();
    if (i >= 0) return static_cast<std::uint64_t>(i);
  }
  return std::nullopt;
}

}  // namespace vessarin::json

namespace vessarin::json {
namespace {

std::optional<std::int64_t> strict_signed(const Json& v) {
  // Unsigned storage is examined first because is_number_integer() accepts it too; taking that
  // branch first would let values above the int64_t maximum through without a range check.
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  return std::nullopt;
}

// Same result as as_uint except that floating-point storage is refused, even for a whole number
// like 3.0.
std::optional<std::uint64_t> strict_unsigned(const Json& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer()) {
    auto i = v.get<std::int64_t>();
    if (i < 0) return std::nullopt;
    return static_cast<std::uint64_t>(i);
  }
  return std::nullopt;
}

}  // namespace

// Establishes what the other methods rely on: value_ refers to an object. The Record stores the
// address of `value`, not a copy, so the value must outlive it; the name is copied.
Result<Record> Record::of(const Json& value, std::string_view name, RecordWording wording) {
  if (!value.is_object()) {
    return Error(ErrorKind::InvalidData, std::string(name) + (wording == RecordWording::Path
                                                                  ? ": expected an object"
                                                                  : " is not a JSON object"));
  }
  return Record(value, name, wording);
}

const Json* Record::find(std::string_view key) const { return member(*value_, key); }

// Counts an explicit null as present, which find() does not. nullable() needs both answers to
// separate a missing field, an error, from a null one, which is nullopt.
bool Record::present(std::string_view key) const { return value_->find(key) != value_->end(); }

// Callers pass the plain wording, and the path form translates it through the table. Words without
// an entry, such as "an object" or an integer range, pass through unchanged.
Error Record::wrong(std::string_view key, std::string_view expected, bool or_null) const {
  if (wording_ == RecordWording::Path) {
    // The path wording names JSON's own types.
    static constexpr std::pair<std::string_view, std::string_view> kPathWords[] = {
        {"a text", "a string"}, {"true or false", "a boolean"}, {"a list", "an array"},
        {"a list of texts", "an array of strings"}};
    std::string_view word = expected;
    for (const auto& [plain, path] : kPathWords) {
      if (plain == expected) word = path;
    }
    std::string text = name_ + "." + std::string(key) + ": expected " + std::string(word);
    if (or_null) text += " or null";
    return Error(ErrorKind::InvalidData, std::move(text));
  }
  std::string text = name_;
  text += ": \"";
  text += key;
  text += "\" is not ";
  text += expected;
  if (or_null) text += " or null";
  return Error(ErrorKind::InvalidData, std::move(text));
}

// required() also ends here when the field exists but is null, so the text covers both cases.
Error Record::missing(std::string_view key) const {
  if (wording_ == RecordWording::Path) {
    return Error(ErrorKind::InvalidData, name_ + "." + std::string(key) + ": missing field");
  }
  std::string text = name_;
  text += ": \"";
  text += key;
  text += "\" is missing";
  return Error(ErrorKind::InvalidData, std::move(text));
}

// Types as wide as 64 bits are described without limits; narrower ones show their range, so
// int16_t reads "an integer from -32768 to 32767".
std::string Record::integer_words(bool is_signed, std::int64_t lo, std::uint64_t hi, bool full_width) {
  if (full_width) return is_signed ? "an integer" : "a non-negative integer";
  return "an integer from " + std::to_string(lo) + " to " + std::to_string(hi);
}

// Success can carry nullptr, meaning missing or null, so a caller checks the Result first and then
// the pointer. The pointer refers into the record's underlying value.
Result<const Json*> Record::optional_list(std::string_view key) const {
  const Json* v = find(key);
  if (v != nullptr && !v->is_array()) return wrong(key, "a list");
  return v;
}

Result<const Json*> Record::optional_object(std::string_view key) const {
  const Json* v = find(key);
  if (v != nullptr && !v->is_object()) return wrong(key, "an object");
  return v;
}

// or_null changes only the error wording here; optional() and nullable() have already dealt with
// null before converting.
Result<std::string> Record::as_text(std::string_view key, const Json& v, bool or_null) const {
  if (!v.is_string()) return wrong(key, expected<std::string>(), or_null);
  return v.get<std::string>();
}

Result<bool> Record::as_bool(std::string_view key, const Json& v, bool or_null) const {
  if (!v.is_boolean()) return wrong(key, expected<bool>(), or_null);
  return v.get<bool>();
}

Result<double> Record::as_number(std::string_view key, const Json& v, bool or_null) const {
  // Integer storage counts as a number, so 3 is read as 3.0; a boolean does not.
  if (!v.is_number()) return wrong(key, expected<double>(), or_null);
  return v.get<double>();
}

// convert() passes the limits of its target type, which makes its later narrowing cast lossless.
// For int8_t, 127 is accepted and 128 produces the error built from `words`.
Result<std::int64_t> Record::as_signed(std::string_view key, const Json& v, bool or_null, std::int64_t lo,
                                       std::int64_t hi, const std::string& words) const {
  auto i = strict_signed(v);
  if (!i || *i < lo || *i > hi) return wrong(key, words, or_null);
  return *i;
}

// Needs no lower limit, as strict_unsigned has already refused negative values.
Result<std::uint64_t> Record::as_unsigned(std::string_view key, const Json& v, bool or_null, std::uint64_t hi,
                                          const std::string& words) const {
  auto u = strict_unsigned(v);
  if (!u || *u > hi) return wrong(key, words, or_null);
  return *u;
}

// Leaves either record_ or error_ set. Without a record, later field reads return at once and
// leave their outputs untouched, so the first error is kept and ok() has to be checked before the
// outputs are used.
RecordReader::RecordReader(const Json& value, std::string_view name, RecordWording wording) {
  auto r = Record::of(value, name, wording);
  if (r) {
    record_.emplace(std::move(*r));
  } else {
    error_ = std::move(r).error();
  }
}

}  // namespace vessarin::json
