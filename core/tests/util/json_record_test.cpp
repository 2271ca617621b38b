// The typed record reader: strict types, presence rules and error texts.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>

#include "util/json.hpp"

namespace vessarin::json {
namespace {

// Tests typed reads of JSON object fields: which tokens a type accepts, how missing and null
// fields count, and what the errors say. One sample object, parsed on the first call and shared by
// reference, feeds both the type table and the exact value checks. Reading wraps each read and
// reduces its result to a Want, so reads of different types fit one table. The error text and
// first-error tests parse small documents of their own, because they need particular wrong values.
const Json& sample() {
  static const Json value = Json::parse(R"({
    "text": "hello", "empty": "", "yes": true, "no": false,
    "zero": 0, "small": 7, "neg": -3, "byte_max": 255, "byte_over": 256,
    "u32_max": 4294967295, "u32_over": 4294967296,
    "i64_min": -9223372036854775808, "u64_max": 18446744073709551615,
    "half": 1.5, "whole_float": 3.0, "numeric_text": "12", "bool_text": "true",
    "null": null, "list": [1], "object": {"a": 1}
  })");
  return value;
}

// Absent means the read succeeded with an empty optional; Missing and Wrong are both failures,
// told apart by the error text.
enum class Want { Value, Absent, Wrong, Missing };

// Reads `key` of the sample as T under each of the three presence rules and
// reports the outcome (with the text on failure).
template <typename T>
struct Reading {
  static Want outcome(const Result<std::optional<T>>& r) {
    // The split between Missing and Wrong rests on the message ending, so a new wording for
    // missing fields would turn Missing rows into Wrong.
    if (!r.ok()) return r.error().message.ends_with("is missing") ? Want::Missing : Want::Wrong;
    // Two layers are tested here: the Result says whether the read was allowed, the optional
    // inside it whether there was a value.
    return r->has_value() ? Want::Value : Want::Absent;
  }
  // A required read yields a plain T rather than an optional, so it cannot go through outcome()
  // and can never give Absent.
  static Want required(std::string_view key) {
    // The Result is dereferenced unchecked, which relies on the sample being a JSON object.
    auto record = Record::of(sample(), "sample");
    auto r = record->required<T>(key);
    if (!r.ok()) return r.error().message.ends_with("is missing") ? Want::Missing : Want::Wrong;
    return Want::Value;
  }
  static Want optional(std::string_view key) { return outcome(Record::of(sample(), "sample")->optional<T>(key)); }
  static Want nullable(std::string_view key) { return outcome(Record::of(sample(), "sample")->nullable<T>(key)); }
};

// One row of the type table. The static functions of every Reading<T> share one signature, which
// lets a single array mix types.
struct TypeCase {
  // Serves only as a label in the failure trace; the type actually read is fixed by `read`.
  const char* type;
  const char* key;
  // Compared with whatever `read` returns, so in the optional and nullable rows it is the outcome
  // under that rule.
  Want want;  // as a required field
  std::function<Want(std::string_view)> read;
};

TEST(JsonRecord, TypesAreStrict) {
  using W = Want;
  // Limits are tested from both sides: 255 fits uint8 and 256 does not, 4294967295 fits uint32 and
  // 4294967296 does not. The same field can also change outcome with the type, as 255 is Wrong for
  // int8, whose maximum is 127. 3.0 is Wrong for int64 although its value is whole, because the
  // written form decides.
  const TypeCase cases[] = {
      // Texts: only JSON strings.
      {"text", "text", W::Value, Reading<std::string>::required},
      {"text", "empty", W::Value, Reading<std::string>::required},
      {"text", "zero", W::Wrong, Reading<std::string>::required},
      {"text", "yes", W::Wrong, Reading<std::string>::required},
      {"text", "list", W::Wrong, Reading<std::string>::required},
      {"text", "object", W::Wrong, Reading<std::string>::required},
      // Booleans: only true and false.
      {"bool", "yes", W::Value, Reading<bool>::required},
      {"bool", "no", W::Value, Reading<bool>::required},
      {"bool", "zero", W::Wrong, Reading<bool>::required},
      {"bool", "bool_text", W::Wrong, Reading<bool>::required},
      // Numbers: any JSON number, never a text or a boolean.
      {"double", "half", W::Value, Reading<double>::required},
      {"double", "small", W::Value, Reading<double>::required},
      {"double", "numeric_text", W::Wrong, Reading<double>::required},
      {"double", "yes", W::Wrong, Reading<double>::required},
      // Integers: integer tokens within the type's range only.
      {"int64", "neg", W::Value, Reading<std::int64_t>::required},
      {"int64", "i64_min", W::Value, Reading<std::int64_t>::required},
      {"int64", "u64_max", W::Wrong, Reading<std::int64_t>::required},
      {"int64", "half", W::Wrong, Reading<std::int64_t>::required},
      {"int64", "whole_float", W::Wrong, Reading<std::int64_t>::required},
      {"int64", "numeric_text", W::Wrong, Reading<std::int64_t>::required},
      {"int64", "yes", W::Wrong, Reading<std::int64_t>::required},
      {"uint64", "u64_max", W::Value, Reading<std::uint64_t>::required},
      {"uint64", "zero", W::Value, Reading<std::uint64_t>::required},
      {"uint64", "neg", W::Wrong, Reading<std::uint64_t>::required},
      {"uint32", "u32_max", W::Value, Reading<std::uint32_t>::required},
      {"uint32", "u32_over", W::Wrong, Reading<std::uint32_t>::required},
      {"uint8", "byte_max", W::Value, Reading<std::uint8_t>::required},
      {"uint8", "byte_over", W::Wrong, Reading<std::uint8_t>::required},
      {"int8", "neg", W::Value, Reading<std::int8_t>::required},
      {"int8", "byte_max", W::Wrong, Reading<std::int8_t>::required},
      {"int", "small", W::Value, Reading<int>::required},
      {"int", "u32_max", W::Wrong, Reading<int>::required},
      // Presence: missing and null.
      {"text", "absent", W::Missing, Reading<std::string>::required},
      {"text", "null", W::Missing, Reading<std::string>::required},
      {"text optional", "absent", W::Absent, Reading<std::string>::optional},
      {"text optional", "null", W::Absent, Reading<std::string>::optional},
      {"text optional", "text", W::Value, Reading<std::string>::optional},
      {"text optional", "zero", W::Wrong, Reading<std::string>::optional},
      {"text nullable", "absent", W::Missing, Reading<std::string>::nullable},
      {"text nullable", "null", W::Absent, Reading<std::string>::nullable},
      {"text nullable", "text", W::Value, Reading<std::string>::nullable},
      {"text nullable", "yes", W::Wrong, Reading<std::string>::nullable},
      {"uint32 optional", "u32_over", W::Wrong, Reading<std::uint32_t>::optional},
      {"bool nullable", "null", W::Absent, Reading<bool>::nullable},
  };
  for (const auto& c : cases) {
    // All rows run through the same EXPECT line, so the trace is what identifies a failing one.
    SCOPED_TRACE(std::string(c.type) + " \"" + c.key + "\"");
    EXPECT_EQ(c.read(c.key), c.want);
  }
}

TEST(JsonRecord, ValuesComeThroughExactly) {
  auto record = Record::of(sample(), "sample");
  // Has to be fatal, since the lines below dereference the record.
  ASSERT_TRUE(record.ok());
  EXPECT_EQ(*record->required<std::string>("text"), "hello");
  EXPECT_EQ(*record->required<std::int64_t>("i64_min"), std::numeric_limits<std::int64_t>::min());
  // This value shows that no double is involved on the way: 18446744073709551615 would round to
  // 18446744073709551616.
  EXPECT_EQ(*record->required<std::uint64_t>("u64_max"), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(*record->required<std::uint8_t>("byte_max"), 255);
  EXPECT_DOUBLE_EQ(*record->required<double>("half"), 1.5);
  EXPECT_FALSE(*record->required<bool>("no"));
  // The first star opens the Result, the second the optional that a nullable read returns.
  EXPECT_EQ(**record->nullable<std::int64_t>("neg"), -3);
}

TEST(JsonRecord, ErrorTextsNameTheRecordAndTheField) {
  // The fields hold values that do not suit the reads below, such as 300 for a uint8; "kind" and
  // "agent" are left out to provoke the missing texts.
  const Json request = Json::parse(R"({"path": 3, "focus": "yes", "count": 300, "prompt": 1, "size": -1})");
  auto record = Record::of(request, "app request");
  ASSERT_TRUE(record.ok());
  struct Case {
    // Held by value, because the Results these errors come from are temporaries that end with the
    // initializer.
    Error error;
    std::string text;
  };
  // The wording follows the type and the rule: uint8 states its range, uint64 says non-negative,
  // and nullable adds "or null". An absent nullable field is still reported as missing.
  const Case cases[] = {
      {record->required<std::string>("path").error(), "app request: \"path\" is not a text"},
      {record->required<bool>("focus").error(), "app request: \"focus\" is not true or false"},
      {record->required<std::uint8_t>("count").error(), "app request: \"count\" is not an integer from 0 to 255"},
      {record->required<std::int64_t>("focus").error(), "app request: \"focus\" is not an integer"},
      {record->required<std::uint64_t>("size").error(), "app request: \"size\" is not a non-negative integer"},
      {record->required<double>("focus").error(), "app request: \"focus\" is not a number"},
      {record->nullable<std::string>("prompt").error(), "app request: \"prompt\" is not a text or null"},
      {record->required<std::string>("kind").error(), "app request: \"kind\" is missing"},
      {record->nullable<std::string>("agent").error(), "app request: \"agent\" is missing"},
      {record->optional_list("path").error(), "app request: \"path\" is not a list"},
      {record->optional_object("path").error(), "app request: \"path\" is not an object"},
      {Record::of(Json::array(), "app request").error(), "app request is not a JSON object"},
      {Record::of(Json("x"), "token reply").error(), "token reply is not a JSON object"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.message, c.text);
    EXPECT_EQ(c.error.kind, ErrorKind::InvalidData);
  }
  // The value itself is never quoted (it may be a secret).
  const Json secret = {{"token", 12345}};
  // The braces build an object with one member, so the failure comes from reading a number as a
  // text, and its digits must not appear in the message.
  EXPECT_EQ(Record::of(secret, "token reply")->required<std::string>("token").error().message.find("12345"),
            std::string::npos);
}

// RecordReader writes into the caller's variables and holds on to its error, so a run of reads can
// be checked once at the end.
TEST(JsonRecord, ReaderKeepsTheFirstError) {
  const Json value = Json::parse(R"({"a": "x", "b": 1, "c": true, "n": 4})");
  RecordReader r(value, "grant");
  std::string a, b;
  bool c = false;
  std::optional<std::uint32_t> n, m;
  r.required("a", a);
  r.optional("n", n);
  // "m" is not in the object; an optional read leaves the variable empty and the reader still ok.
  r.optional("m", m);
  EXPECT_TRUE(r.ok());
  r.required("b", b);  // the first failure
  // "c" is a valid true, so c staying false below proves that the read was skipped and did not
  // merely fail.
  r.required("c", c);  // read after a failure: skipped
  // Would fail as missing if it ran; the message checked below must still name "b".
  r.required("zzz", a);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "grant: \"b\" is not a text");
  EXPECT_EQ(a, "x");
  EXPECT_EQ(n, 4u);
  EXPECT_FALSE(m.has_value());
  EXPECT_FALSE(c);

  const Json list = Json::array();
  // A value that is not an object fails the reader as a whole, and the later read of "a" must not
  // replace that error with one about the field.
  RecordReader not_object(list, "grant");
  not_object.required("a", a);
  ASSERT_FALSE(not_object.ok());
  EXPECT_EQ(not_object.error().message, "grant is not a JSON object");
}

}  // namespace
}  // namespace vessarin::json
