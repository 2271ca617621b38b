/*
 * Parses JSON text into a tree that remembers where its values and keys began, then reads typed
 * records out of that tree. parse_strict() feeds nlohmann's SAX parser through a counting
 * iterator, and a builder turns the events into nested SourceValue nodes, using the shared cursor
 * to work out byte offsets. The StrictDocument readers then walk the nodes: they check the kind,
 * hand field values to a callback with the field's index, and stop at the first failure. Faults
 * are tracked as byte offsets until error_at() turns them into a line and column by scanning the
 * text.
 */
#include "util/json_strict.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <new>
#include <utility>

#include "util/json_input.hpp"
#include "util/text.hpp"

namespace vessarin::json {
namespace {

using Kind = SourceValue::Kind;

// nlohmann's lexer skips this mark at the start of its input, so parse_strict() has to test for it
// before the parse.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::size_t kShownVariantChars = 40;

// Commas and colons count as blanks because the parser sends no event for them; they merely lie
// between one token and the next.
bool separator_or_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',' || c == ':'; }

// Builds the source tree from SAX events. The lexer reports a value only once
// it has read it (a number even one byte further), so a value's first byte is
// found by skipping blanks and separators from where the previous event left
// the cursor.
class SourceBuilder {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  SourceBuilder(std::string_view text, const char* const* cursor, std::size_t max_depth)
      : text_(text), cursor_(cursor), max_depth_(max_depth) {}

  bool null() { return put(Kind::Null, Json(nullptr)); }
  bool boolean(bool v) { return put(Kind::Boolean, Json(v)); }
  bool number_integer(number_integer_t v) { return put(Kind::Number, Json(v)); }
  bool number_unsigned(number_unsigned_t v) { return put(Kind::Number, Json(v)); }
  bool number_float(number_float_t v, const string_t&) { return put(Kind::Number, Json(v)); }
  bool string(string_t& v) { return put(Kind::String, Json(), std::move(v)); }
  bool binary(binary_t&) { return fail("binary values are not JSON", token_start()); }

  bool start_object(std::size_t) { return open(Kind::Object); }
  bool start_array(std::size_t) { return open(Kind::Array); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  // The member goes in before its value is known, with an empty SourceValue that place() fills
  // when the value's event arrives. A repeated key is appended as a further member; the readers
  // decide what it means.
  bool key(string_t& k) {
    const std::size_t at = token_start();
    mark();
    stack_.back()->members.push_back(SourceMember{std::move(k), at, SourceValue{}});
    return true;
  }

  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) {
    // The position is ours to give, and what the lexer last read ("; last
    // read: 'tru'") may be part of a secret, so only the reason stays.
    std::string_view reason = detail::parse_error_reason(ex.what());
    if (auto last = reason.find("; last read"); last != std::string_view::npos) reason = reason.substr(0, last);
    // Whatever fails after the whole value is text after it.
    std::string what = complete_ || reason.ends_with("expected end of input") ? std::string("trailing characters")
                                                                              : text::lossy_utf8(reason);
    // The parser counts bytes read, so position 5 is the byte at offset 4. The result is held to
    // the text's size for a failure at the end of input.
    const std::size_t at = position == 0 ? 0 : std::min(position - 1, text_.size());
    error_ = {std::move(what), at};
    return false;
  }

  SourceValue take_root() { return std::move(root_); }
  std::pair<std::string, std::size_t> take_error() { return std::move(error_); }

 private:
  std::size_t read_so_far() const { return static_cast<std::size_t>(*cursor_ - text_.data()); }
  void mark() { last_ = read_so_far(); }

  // Has to run before mark(), since it searches from where the previous event ended. In `[1,2]`
  // the number 1 is reported once the comma is read, so last_ is 3 and the search for the 2 starts
  // right on it.
  std::size_t token_start() const {
    std::size_t at = std::min(last_, text_.size());
    while (at < text_.size() && separator_or_blank(text_[at])) ++at;
    return at;
  }

  bool fail(std::string what, std::size_t at) {
    error_ = {std::move(what), at};
    return false;
  }

  // Stores a value where the open container expects it and returns its address in the tree: the
  // root, a new array element, or the value of the object's latest member.
  SourceValue* place(SourceValue&& v) {
    if (stack_.empty()) {
      // A scalar root is the whole document at once; an array or object is complete only when
      // close() empties the stack.
      complete_ = v.kind != Kind::Array && v.kind != Kind::Object;
      root_ = std::move(v);
      return &root_;
    }
    SourceValue* parent = stack_.back();
    if (parent->kind == Kind::Array) {
      parent->elements.push_back(std::move(v));
      return &parent->elements.back();
    }
    SourceValue& slot = parent->members.back().value;
    slot = std::move(v);
    return &slot;
  }

  bool put(Kind kind, Json&& scalar, std::string&& string = {}) {
    SourceValue v;
    v.kind = kind;
    v.offset = token_start();
    v.scalar = std::move(scalar);
    v.string = std::move(string);
    mark();
    place(std::move(v));
    return true;
  }

  bool open(Kind kind) {
    const std::size_t at = token_start();
    // The container about to open counts too: a limit of 128 lets 128 levels through and refuses
    // the next. This also bounds the recursion of to_json().
    if (stack_.size() + 1 > max_depth_) return fail("recursion limit exceeded", at);
    mark();
    SourceValue v;
    v.kind = kind;
    v.offset = at;
    stack_.push_back(place(std::move(v)));
    return true;
  }

  bool close() {
    const std::size_t read = read_so_far();
    // The closing bracket is the last byte read, even when a number before it made the lexer read
    // the bracket early: in `[1]` the cursor is at 3 for both events and close becomes 2.
    stack_.back()->close = read == 0 ? 0 : read - 1;
    stack_.pop_back();
    complete_ = stack_.empty();
    mark();
    return true;
  }

  std::string_view text_;
  const char* const* cursor_;
  std::size_t max_depth_;
  std::size_t last_ = 0;
  bool complete_ = false;
  SourceValue root_;
  // Open containers, outermost first, as pointers into the tree. They stay valid because a vector
  // of children grows only while its owner is on top of the stack, when none of its children is
  // open.
  std::vector<SourceValue*> stack_;
  std::pair<std::string, std::size_t> error_;
};

std::string_view kind_name(Kind kind) {
  switch (kind) {
    case Kind::Null: return "null";
    case Kind::Boolean: return "boolean";
    case Kind::Number: return "number";
    case Kind::String: return "string";
    case Kind::Array: return "sequence";
    case Kind::Object: return "map";
  }
  return "value";
}

std::string backticked(std::string_view name) { return "`" + std::string(name) + "`"; }

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string expected_names(std::span<const std::string_view> names) {
  std::string out;
  if (names.size() > 2) out = "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += names.size() > 2 ? ", " : " or ";
    out += backticked(names[i]);
  }
  return out;
}

// An unknown spelling as a message shows it: cut, and on one line.
std::string shown_spelling(std::string_view spelling) {
  const std::string_view cut = text::take_chars(spelling, kShownVariantChars);
  std::string out;
  out.reserve(cut.size() + 3);
  for (const char c : cut) {
    // Unsigned, so that UTF-8 bytes from 0x80 up are not taken for control characters where char
    // is signed.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (byte < 0x20 || byte == 0x7F) {
      constexpr char kHex[] = "0123456789abcdef";
      out += "\\u00";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      out += c;
    }
  }
  if (cut.size() < spelling.size()) out += "...";
  return out;
}

std::string unknown_variant(std::string_view spelling, std::span<const std::string_view> names) {
  return "unknown variant " + backticked(shown_spelling(spelling)) + ", expected " + expected_names(names);
}

// "struct ViewKv with 9 elements".
std::string with_elements(std::string_view record, std::size_t count) {
  return std::string(record) + " with " + std::to_string(count) + (count == 1 ? " element" : " elements");
}

}  // namespace

Json SourceValue::to_json() const {
  switch (kind) {
    case Kind::Array: {
      Json out = Json::array();
      for (const SourceValue& e : elements) out.push_back(e.to_json());
      return out;
    }
    case Kind::Object: {
      Json out = Json::object();
      for (const SourceMember& m : members) out[m.key] = m.value.to_json();
      return out;
    }
    case Kind::String:
      return string;
    default:
      return scalar;
  }
}

std::string StrictDocument::at(std::size_t offset) const {
  offset = std::min(offset, text_.size());
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text_[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  // Characters, not bytes: a continuation byte of UTF-8 starts none.
  std::size_t column = 1;
  for (std::size_t i = line_start; i < offset; ++i) {
    if ((static_cast<unsigned char>(text_[i]) & 0xC0) != 0x80) ++column;
  }
  return " at line " + std::to_string(line) + " column " + std::to_string(column);
}

Error StrictDocument::error_at(std::string what, std::size_t offset) const {
  return Error(ErrorKind::InvalidData, std::move(what) + at(offset));
}

Error StrictDocument::invalid_type(const SourceValue& value, std::string_view expected) const {
  return error_at("invalid type: " + std::string(kind_name(value.kind)) + ", expected " + std::string(expected),
                  value.offset);
}

Error StrictDocument::duplicate_field(const SourceMember& member) const {
  return error_at("duplicate field " + backticked(shown_spelling(member.key)), member.offset);
}

Status StrictDocument::read_record(const SourceValue& value, std::string_view record,
                                   std::span<const FieldSpec> fields, const FieldReader& read) const {
  if (value.kind != Kind::Object) return invalid_type(value, record);
  return walk_members(value, fields, nullptr, read);
}

Status StrictDocument::read_record(const SourceValue& value, const RecordSpec& record, const FieldReader& read) const {
  if (value.kind == Kind::Object) return walk_members(value, record.fields, nullptr, read);
  if (value.kind == Kind::Array && record.array_form) return walk_elements(value, 0, record.name, record.fields, read);
  return invalid_type(value, record.name);
}

// Matches members to fields by a linear search and passes read() the field's index. Calls come in
// document order, not declaration order, so read() can't assume that an earlier field has been
// set.
Status StrictDocument::walk_members(const SourceValue& value, std::span<const FieldSpec> fields,
                                    const SourceMember* skip, const FieldReader& read) const {
  // Records are walked by the thousand: the keys seen sit in one word when
  // they fit.
  std::uint64_t seen_few = 0;
  // Left empty up to 64 fields, which avoids an allocation; i then stays below 64, as a shift on a
  // 64-bit word requires.
  std::vector<bool> seen_many(fields.size() > 64 ? fields.size() : 0, false);
  const auto seen = [&](std::size_t i) { return fields.size() > 64 ? bool(seen_many[i]) : ((seen_few >> i) & 1) != 0; };
  for (const SourceMember& member : value.members) {
    // Compared by address, so skip must point into value.members.
    if (&member == skip) continue;
    std::size_t i = 0;
    while (i < fields.size() && fields[i].key != member.key) ++i;
    if (i == fields.size()) continue;
    if (seen(i)) return error_at("duplicate field " + backticked(fields[i].key), member.offset);
    if (fields.size() > 64) {
      seen_many[i] = true;
    } else {
      seen_few |= std::uint64_t{1} << i;
    }
    if (auto st = read(i, member.value); !st) return st;
  }
  // Missing fields are looked for after the members are read, so a wrong type or a duplicate is
  // reported first. Of several missing fields, the first declared is named.
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].required && !seen(i)) return error_at("missing field " + backticked(fields[i].key), value.close);
  }
  return {};
}

// Element first + i belongs to field i. The caller makes sure that first is not above the number
// of elements, or the unsigned subtraction would wrap.
Status StrictDocument::walk_elements(const SourceValue& value, std::size_t first, std::string_view record,
                                     std::span<const FieldSpec> fields, const FieldReader& read) const {
  const std::size_t given = value.elements.size() - first;
  const std::size_t read_count = std::min(given, fields.size());
  // Values are read before the length is judged, so a wrong type among them is reported ahead of a
  // wrong count.
  for (std::size_t i = 0; i < read_count; ++i) {
    if (auto st = read(i, value.elements[first + i]); !st) return st;
  }
  const auto invalid_length = [&](std::size_t at) {
    return error_at("invalid length " + std::to_string(given) + ", expected " + with_elements(record, fields.size()),
                    at);
  };
  // With fields a and b required and c optional, two values pass and one fails as "invalid length
  // 1". The tag of a tagged array isn't counted.
  for (std::size_t i = read_count; i < fields.size(); ++i) {
    if (fields[i].required) return invalid_length(value.close);
  }
  if (given > fields.size()) return invalid_length(value.elements[first + fields.size()].offset);
  return {};
}

// Finds the tag in a first pass over the object, so that select() can prepare the variant before
// read() receives indexes into that variant's own fields.
Status StrictDocument::read_tagged(const SourceValue& value, const TaggedSpec& spec,
                                   const std::function<void(std::size_t)>& select, const FieldReader& read) const {
  const auto tag_of = [&](const SourceValue& tag) -> Result<std::size_t> {
    auto spelling = text(tag);
    if (!spelling) return spelling.error();
    for (std::size_t i = 0; i < spec.variants.size(); ++i) {
      if (*spelling == spec.variants[i].tag) return i;
    }
    std::vector<std::string_view> tags;
    tags.reserve(spec.variants.size());
    for (const VariantSpec& v : spec.variants) tags.push_back(v.tag);
    return error_at(unknown_variant(*spelling, tags), tag.offset);
  };
  if (value.kind == Kind::Object) {
    const SourceMember* tag = nullptr;
    for (const SourceMember& member : value.members) {
      if (member.key != spec.tag_key) continue;
      if (tag != nullptr) return error_at("duplicate field " + backticked(spec.tag_key), member.offset);
      tag = &member;
    }
    if (tag == nullptr) return error_at("missing field " + backticked(spec.tag_key), value.close);
    auto which = tag_of(tag->value);
    if (!which) return which.error();
    select(*which);
    return walk_members(value, spec.variants[*which].fields, tag, read);
  }
  if (value.kind == Kind::Array) {
    // Also keeps the count in walk_elements() from wrapping, as one element is taken for the tag.
    if (value.elements.empty()) return error_at("missing field " + backticked(spec.tag_key), value.close);
    auto which = tag_of(value.elements.front());
    if (!which) return which.error();
    const VariantSpec& variant = spec.variants[*which];
    const std::string name = "struct variant " + std::string(spec.name) + "::" + std::string(variant.name);
    // Tested only after the tag is known because the message names the variant; an unknown tag is
    // therefore reported first.
    if (!spec.array_form) return invalid_type(value, name);
    select(*which);
    return walk_elements(value, 1, name, variant.fields, read);
  }
  return invalid_type(value, "internally tagged enum " + std::string(spec.name));
}

Status StrictDocument::read_elements(const SourceValue& value,
                                     const std::function<Status(const SourceValue&)>& read) const {
  if (value.kind != Kind::Array) return invalid_type(value, "a sequence");
  for (const SourceValue& element : value.elements) {
    if (auto st = read(element); !st) return st;
  }
  return {};
}

Result<std::string> StrictDocument::text(const SourceValue& value) const {
  if (value.kind != Kind::String) return invalid_type(value, "a string");
  return value.string;
}

Result<std::optional<std::string>> StrictDocument::optional_text(const SourceValue& value) const {
  if (value.kind == Kind::Null) return std::optional<std::string>();
  auto t = text(value);
  if (!t) return t.error();
  return std::optional<std::string>(std::move(*t));
}

Result<bool> StrictDocument::boolean(const SourceValue& value) const {
  // The kind check comes first because get<bool>() throws on a Json of another type.
  if (value.kind != Kind::Boolean) return invalid_type(value, "a boolean");
  return value.scalar.get<bool>();
}

Result<double> StrictDocument::number(const SourceValue& value) const {
  if (value.kind != Kind::Number) return invalid_type(value, "a number");
  // Integers above 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.
  return value.scalar.get<double>();
}

// One element of the wrong type fails the whole list, at the position of that element; an empty
// array gives an empty list.
Result<std::vector<std::string>> StrictDocument::text_list(const SourceValue& value) const {
  if (value.kind != Kind::Array) return invalid_type(value, "a sequence");
  std::vector<std::string> out;
  out.reserve(value.elements.size());
  for (const SourceValue& e : value.elements) {
    auto t = text(e);
    if (!t) return t.error();
    out.push_back(std::move(*t));
  }
  return out;
}

Result<std::map<std::string, std::string>> StrictDocument::text_map(const SourceValue& value) const {
  if (value.kind != Kind::Object) return invalid_type(value, "a map");
  std::map<std::string, std::string> out;
  for (const SourceMember& m : value.members) {
    auto t = text(m.value);
    if (!t) return t.error();
    out.insert_or_assign(m.key, std::move(*t));
  }
  return out;
}

// Compares exactly, case included, and returns the index in names, so the order in which the
// caller lists them gives the result its meaning.
Result<std::size_t> StrictDocument::variant(const SourceValue& value,
                                            std::initializer_list<std::string_view> names) const {
  auto t = text(value);
  if (!t) return t.error();
  const std::span<const std::string_view> list(names.begin(), names.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (*t == list[i]) return i;
  }
  return error_at(unknown_variant(*t, list), value.offset);
}

Result<StrictDocument> parse_strict(std::string_view text, std::size_t max_depth) {
  // A document with an empty root, there only to turn offsets into positions before the real tree
  // exists.
  StrictDocument located(text, SourceValue{});
  // The mark is text before the value, which the reader does not skip.
  if (text.starts_with(kByteOrderMark)) return located.error_at("expected value", 0);
  // Shared by both sides of the parse: the iterators write how far they have read, and the builder
  // reads it to place each token. It has to outlive them both.
  const char* cursor = text.data();
  SourceBuilder builder(text, &cursor, max_depth);
  try {
    detail::CountingIterator first(text.data(), &cursor);
    detail::CountingIterator last(text.data() + text.size(), &cursor);
    // Syntax errors come back through the builder's parse_error() and a false result rather than
    // as exceptions.
    const bool ok = Json::sax_parse(first, last, &builder, nlohmann::json::input_format_t::json, /*strict=*/true,
                                    /*ignore_comments=*/false);
    if (!ok) {
      auto [what, at] = builder.take_error();
      if (what.empty()) what = "invalid JSON";
      return located.error_at(std::move(what), at);
    }
  } catch (const std::bad_alloc&) {
    return Error(ErrorKind::InvalidData, "invalid JSON: document too large for memory");
  } catch (const std::exception& e) {
    return Error(ErrorKind::InvalidData, std::string("invalid JSON: ") + text::lossy_utf8(e.what()));
  }
  return StrictDocument(text, builder.take_root());
}

}  // namespace vessarin::json
