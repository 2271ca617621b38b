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
// Messages never quote a text value (a value may be a secret); they name its
// JSON type as "null", "boolean", "number", "string", "sequence" or "map".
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
// scalar's value sits in `scalar`; an array's in `elements`; an object's in
// `members`, in the order written.
struct SourceValue {
  enum class Kind : std::uint8_t { Null, Boolean, Number, String, Array, Object };
  Kind kind = Kind::Null;
  std::size_t offset = 0;
  // For an array or an object: the offset of its closing bracket.
  std::size_t close = 0;
  Json scalar;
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

  // Walks the members of an object record in the order written: `read(i,
  // value)` for each member whose key is fields[i].key. A declared key given
  // a second time fails "duplicate field `{}`" there; undeclared keys are
  // skipped; a required key never given fails "missing field `{}`" at the
  // closing brace. A value that is not an object fails as an invalid type,
  // expected `record` (e.g. "struct McpServerConfig"). The first failure
  // ends the walk.
  Status read_record(const SourceValue& value, std::string_view record, std::span<const FieldSpec> fields,
                     const std::function<Status(std::size_t field, const SourceValue& value)>& read) const;
  // `read` for each element of an array ("a sequence").
  Status read_elements(const SourceValue& value, const std::function<Status(const SourceValue& element)>& read) const;

  // Typed values: a string, a string or null (none), a boolean, a sequence of
  // strings, a map of strings (a name given twice keeps its last value), or
  // one of the given strings ("unknown variant `{}`, expected `a` or `b`").
  Result<std::string> text(const SourceValue& value) const;
  Result<std::optional<std::string>> optional_text(const SourceValue& value) const;
  Result<bool> boolean(const SourceValue& value) const;
  Result<std::vector<std::string>> text_list(const SourceValue& value) const;
  Result<std::map<std::string, std::string>> text_map(const SourceValue& value) const;
  Result<std::size_t> variant(const SourceValue& value, std::initializer_list<std::string_view> names) const;

 private:
  friend Result<StrictDocument> parse_strict(std::string_view text, std::size_t max_depth);
  StrictDocument(std::string_view text, SourceValue root) : text_(text), root_(std::move(root)) {}

  std::string_view text_;
  SourceValue root_;
};

// Parses one JSON value strictly: no byte-order mark, nothing after it but
// white space, at most `max_depth` nested arrays and objects. Errors carry
// ErrorKind::InvalidData and the position.
Result<StrictDocument> parse_strict(std::string_view text, std::size_t max_depth = kStrictDepthLimit);

}  // namespace vessarin::json
