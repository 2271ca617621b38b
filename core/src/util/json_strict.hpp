// The strict mode of the JSON reader, for formats that are read as declared
// records: each record names the keys it reads, refuses one of them given
// twice ("duplicate field `name`") or missing when required ("missing field
// `name`"), accepts only the declared JSON type for each, and skips keys it
// does not declare. The document is refused whole for a byte-order mark,
// anything but white space after the value, or nesting deeper than 128
// levels ("recursion limit exceeded"). Every message ends with where the
// fault stands: " at line {} column {}" (1-based; columns count characters).
//
// The parse keeps every member of an object as written, a repeated key
// included, so a record can tell a repeated declared key from a map whose
// repeated name keeps its last value (text_map, to_json).
//
// Two further forms serve formats whose records are declared in order:
// - a record may allow the array form: its values in declaration order, the
//   trailing ones left out taking their defaults; a required value left out
//   fails "invalid length {given}, expected struct X with {n} elements", and
//   so does a value past the last field;
// - an internally tagged value: an object whose tag key (`type`) names the
//   variant wherever the key stands, the other keys being the variant's
//   fields; optionally also an array whose first element is the tag and the
//   rest the variant's values in order.
//
// Messages never quote a text value (a value may be a secret); they name its
// JSON type as "null", "boolean", "number", "string", "sequence" or "map".
// The one exception is the spelling of an unknown variant, cut to 40
// characters, control characters escaped so the message stays one line.
#pragma once

// A source value holds its scalar as a JSON value, which needs the complete
// type; only the few readers of such formats include this header.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.hpp"
#include "util/result.hpp"

namespace vessarin::json {

inline constexpr std::size_t kStrictDepthLimit = 128;

struct SourceMember;

// One value as written, with the byte offset of its first character. A
// string's value sits in `string`, another scalar's in `scalar` (a JSON
// value of those kinds holds nothing on the heap); an array's in
// `elements`; an object's in `members`, in the order written.
struct SourceValue {
  enum class Kind : std::uint8_t { Null, Boolean, Number, String, Array, Object };
  Kind kind = Kind::Null;
  std::size_t offset = 0;
  // For an array or an object: the offset of its closing bracket.
  std::size_t close = 0;
  Json scalar;
  std::string string;
  std::vector<SourceValue> elements;
  std::vector<SourceMember> members;

  // The value as a JSON value; a key given twice keeps its last value, in
  // the place of its first.
  Json to_json() const;
};

struct SourceMember {
  std::string key;
  std::size_t offset = 0;  // of the key's opening quote
  SourceValue value;
};

// A declared key of a record.
struct FieldSpec {
  std::string_view key;
  bool required = false;
};

// A record: its name in messages ("struct ViewKv"), its keys in declaration
// order, and whether it may be written as an array of its values.
struct RecordSpec {
  std::string_view name;
  std::span<const FieldSpec> fields;
  bool array_form = false;
};

// One variant of an internally tagged value: the tag's spelling ("open-url"),
// the variant's name in messages ("OpenUrl") and its fields in order.
struct VariantSpec {
  std::string_view tag;
  std::string_view name;
  std::span<const FieldSpec> fields;
};

// An internally tagged value: the enumeration's name in messages
// ("ExtAction"), the tag key, the variants in declaration order, and whether
// the array form (tag first, then the variant's values) is accepted.
struct TaggedSpec {
  std::string_view name;
  std::string_view tag_key;
  std::span<const VariantSpec> variants;
  bool array_form = false;
};

// Reads the value of fields[field] into the record being built.
using FieldReader = std::function<Status(std::size_t field, const SourceValue& value)>;

// A parsed document and its text, for the messages' positions. It refers to
// the text it was parsed from, which must outlive it.
class StrictDocument {
 public:
  const SourceValue& root() const { return root_; }

  // " at line {} column {}" for a byte offset of the text.
  std::string at(std::size_t offset) const;
  // `what` and its position, as InvalidData.
  Error error_at(std::string what, std::size_t offset) const;
  // "invalid type: {found}, expected {expected}" at the value.
  Error invalid_type(const SourceValue& value, std::string_view expected) const;
  // "duplicate field `{}`" at the member given again, for a reader that
  // walks an object's members itself (a key of the author's, shown as an
  // unknown spelling is).
  Error duplicate_field(const SourceMember& member) const;

  // Walks the members of an object record in the order written: `read(i,
  // value)` for each member whose key is fields[i].key. A declared key given
  // a second time fails "duplicate field `{}`" there; undeclared keys are
  // skipped; a required key never given fails "missing field `{}`" at the
  // closing brace. A value that is not an object fails as an invalid type,
  // expected `record` (e.g. "struct McpServerConfig"). The first failure
  // ends the walk.
  Status read_record(const SourceValue& value, std::string_view record, std::span<const FieldSpec> fields,
                     const FieldReader& read) const;
  // The same for a record that may allow the array form: `read(i, value)`
  // for each value given, in order; then a required field left out, or a
  // value past the last field, fails "invalid length {given}, expected
  // {name} with {n} elements" (at the closing bracket, or at the extra
  // value). Another kind of value fails as an invalid type, expected `name`.
  Status read_record(const SourceValue& value, const RecordSpec& record, const FieldReader& read) const;

  // Reads an internally tagged value. An object's tag key gives the variant
  // wherever it stands: missing, it fails "missing field `type`" at the
  // closing brace; given twice, "duplicate field `type`"; spelt as no
  // variant, "unknown variant" listing the tags in order. `select(variant)`
  // is called then, before the variant's fields are read from the other keys
  // (as read_record: undeclared keys skipped, repeated and missing ones
  // refused). With the array form the first element is the tag (an empty
  // array: missing tag) and the rest the variant's values as an array-form
  // record; without it an array fails, once its tag is known, as an invalid
  // type expected "struct variant {Enum}::{Variant}". Any other value fails
  // as an invalid type expected "internally tagged enum {Enum}".
  Status read_tagged(const SourceValue& value, const TaggedSpec& spec,
                     const std::function<void(std::size_t variant)>& select, const FieldReader& read) const;
  // `read` for each element of an array ("a sequence").
  Status read_elements(const SourceValue& value, const std::function<Status(const SourceValue& element)>& read) const;

  // Typed values: a string, a string or null (none), a boolean, a sequence of
  // strings, a map of strings (a name given twice keeps its last value), or
  // one of the given strings ("unknown variant `{}`, expected `a` or `b`").
  Result<std::string> text(const SourceValue& value) const;
  Result<std::optional<std::string>> optional_text(const SourceValue& value) const;
  Result<bool> boolean(const SourceValue& value) const;
  // Any JSON number, an integer as the nearest double.
  Result<double> number(const SourceValue& value) const;
  Result<std::vector<std::string>> text_list(const SourceValue& value) const;
  Result<std::map<std::string, std::string>> text_map(const SourceValue& value) const;
  Result<std::size_t> variant(const SourceValue& value, std::initializer_list<std::string_view> names) const;

 private:
  friend Result<StrictDocument> parse_strict(std::string_view text, std::size_t max_depth);
  StrictDocument(std::string_view text, SourceValue root) : text_(text), root_(std::move(root)) {}

  Status walk_members(const SourceValue& value, std::span<const FieldSpec> fields, const SourceMember* skip,
                      const FieldReader& read) const;
  Status walk_elements(const SourceValue& value, std::size_t first, std::string_view record,
                       std::span<const FieldSpec> fields, const FieldReader& read) const;

  std::string_view text_;
  SourceValue root_;
};

// Parses one JSON value strictly: no byte-order mark, nothing after it but
// white space, at most `max_depth` nested arrays and objects. Errors carry
// ErrorKind::InvalidData and the position.
Result<StrictDocument> parse_strict(std::string_view text, std::size_t max_depth = kStrictDepthLimit);

}  // namespace vessarin::json
