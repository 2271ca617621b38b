// The strict mode of the JSON reader: members kept as written, positions in
// lines and characters, the document-level refusals, and the record walk
// (declared keys once each, required ones present, the rest skipped).
#include "util/json_strict.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace vessarin::json {
namespace {

// Tests a JSON reader that keeps the source position of what it reads, so that errors can point at
// a line and column. parse_strict gives a document whose tree holds members in written order,
// repeats included. Typed reads and record walks are then called on that document with nodes of
// its tree, and the walks hand each accepted field to a callback by its index in the declared
// list. Two helpers flatten such walks into strings, so table rows can compare a success or an
// error text in the same way.
TEST(StrictJson, KeepsRepeatedMembersAndWhereEachValueBegins) {
  const std::string text = "{\"a\": 1,\n \"a\": [true, \"x\"], \"b\": {}}";
  auto doc = parse_strict(text);
  ASSERT_TRUE(doc) << doc.error().message;
  const SourceValue& root = doc->root();
  ASSERT_EQ(root.kind, SourceValue::Kind::Object);
  ASSERT_EQ(root.members.size(), 3u);
  EXPECT_EQ(root.members[0].key, "a");
  EXPECT_EQ(root.members[1].key, "a");
  // A member has two positions: its own offset is the opening quote of its key, and value.offset
  // is where the value starts.
  EXPECT_EQ(text.substr(root.members[0].value.offset, 1), "1");
  EXPECT_EQ(text.substr(root.members[1].offset, 3), "\"a\"");
  const SourceValue& list = root.members[1].value;
  ASSERT_EQ(list.elements.size(), 2u);
  EXPECT_EQ(text.substr(list.offset, 1), "[");
  // `close` is the offset of the closing bracket itself, not the one after it.
  EXPECT_EQ(text.substr(list.close, 1), "]");
  EXPECT_EQ(text.substr(list.elements[1].offset, 3), "\"x\"");
  // Columns start at 1 after the line break: the space is 1, the key starts at 2, the bracket is
  // at 7 and the quote of "x" at 14.
  EXPECT_EQ(doc->at(list.elements[1].offset), " at line 2 column 14");
  EXPECT_EQ(text.substr(root.close, 1), "}");
  // As a plain value the last of a repeated key wins, in the first's place.
  EXPECT_EQ(root.to_json().dump(), R"({"a":[true,"x"],"b":{}})");
}

TEST(StrictJson, ColumnsCountCharacters) {
  // The two key characters take two and three bytes in UTF-8, so counting bytes would put the x at
  // column 11 instead of 8.
  const std::string text = "{\"\u00e9\u4e2d\": x}";
  auto doc = parse_strict(text);
  ASSERT_FALSE(doc);
  // '{', the two-character key in quotes, ':', ' ' come first.
  EXPECT_NE(doc.error().message.find("at line 1 column 8"), std::string::npos) << doc.error().message;
}

TEST(StrictJson, DocumentLevelRefusals) {
  // `message` is a part to be found in the error text, so some rows pin just the position.
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {"\xEF\xBB\xBF[]", "expected value at line 1 column 1"},
      {"[] []", "trailing characters at line 1 column 4"},
      {std::string(129, '[') + std::string(129, ']'), "recursion limit exceeded at line 1 column 129"},
      {"[\"a\\q\"]", "at line 1 column"},
      {"[1,]", "at line 1 column 4"},
  };
  for (const auto& c : cases) {
    // Cut to 20 characters to keep the row of 258 brackets readable.
    SCOPED_TRACE(c.text.substr(0, 20));
    auto doc = parse_strict(c.text);
    ASSERT_FALSE(doc);
    EXPECT_EQ(doc.error().kind, ErrorKind::InvalidData);
    EXPECT_NE(doc.error().message.find(c.message), std::string::npos) << doc.error().message;
  }
  // The other side of the nesting limit: 128 levels pass, while the 129th opening bracket is
  // refused in the table above.
  EXPECT_TRUE(parse_strict(std::string(128, '[') + std::string(128, ']')));
  EXPECT_TRUE(parse_strict(" \n{} \n"));
  // What the lexer last read is not quoted: it may be part of a secret.
  auto bad_escape = parse_strict(R"(["sk-live-123\q"])");
  // The bad escape comes after readable text inside the same string, so quoting the token read so
  // far would reveal that text.
  ASSERT_FALSE(bad_escape);
  EXPECT_EQ(bad_escape.error().message.find("sk-live"), std::string::npos) << bad_escape.error().message;
}

TEST(StrictJson, RecordsReadDeclaredKeysOnceEach) {
  // The order here sets the index given to the callback: 0 for id, 1 for tags. The flag marks a
  // required field; tags goes without it and may be absent.
  constexpr FieldSpec fields[] = {{"id", true}, {"tags"}};
  const auto read = [&](const std::string& text) -> Result<std::string> {
    auto doc = parse_strict(text);
    if (!doc) return doc.error();
    std::string seen;
    // An error returned from the callback ends the walk and comes back as its result, which is how
    // wrong value types surface here.
    auto st = doc->read_record(doc->root(), "struct Thing", fields, [&](std::size_t i, const SourceValue& v) -> Status {
      if (i == 0) {
        auto id = doc->text(v);
        if (!id) return id.error();
        seen += "id=" + *id + ";";
        return {};
      }
      // In a text map a repeated key is no error: b is given as 1 and then 3, and the result is
      // a=2;b=3.
      auto tags = doc->text_map(v);
      if (!tags) return tags.error();
      for (const auto& [k, t] : *tags) seen += k + "=" + t + ";";
      return {};
    });
    if (!st) return st.error();
    return seen;
  };
  // "other" is undeclared, so even its repetition is passed over.
  EXPECT_EQ(*read(R"({"other":1,"other":2,"id":"x","tags":{"b":"1","a":"2","b":"3"}})"), "id=x;a=2;b=3;");
  // A duplicate is reported at the second key, column 11.
  EXPECT_EQ(read(R"({"id":"x","id":"y"})").error().message, "duplicate field `id` at line 1 column 11");
  // A missing field has no place of its own, so the error points at the closing brace, where the
  // walk knows it did not come.
  EXPECT_EQ(read(R"({"tags":{}})").error().message, "missing field `id` at line 1 column 11");
  EXPECT_EQ(read(R"({"id":true})").error().message, "invalid type: boolean, expected a string at line 1 column 7");
  EXPECT_EQ(read(R"(["x"])").error().message, "invalid type: sequence, expected struct Thing at line 1 column 1");
  // The first fault in the order written is the one named.
  EXPECT_EQ(read(R"({"tags":3,"id":"a","id":"b"})").error().message,
            "invalid type: number, expected a map at line 1 column 9");
}

TEST(StrictJson, VariantsNameTheirAcceptedSpellings) {
  auto doc = parse_strict(R"(["stdio","HTTP","x"])");
  ASSERT_TRUE(doc);
  const auto& e = doc->root().elements;
  // The result is the index into the accepted spellings. Matching is case-sensitive, as HTTP below
  // shows, and the error joins two spellings with "or" but lists three after "one of".
  EXPECT_EQ(*doc->variant(e[0], {"stdio", "http"}), 0u);
  EXPECT_EQ(doc->variant(e[1], {"stdio", "http"}).error().message,
            "unknown variant `HTTP`, expected `stdio` or `http` at line 1 column 10");
  EXPECT_EQ(doc->variant(e[2], {"a", "b", "c"}).error().message,
            "unknown variant `x`, expected one of `a`, `b`, `c` at line 1 column 17");
}

TEST(StrictJson, UnknownSpellingsStayOnOneLine) {
  // The raw string holds JSON escapes, so the parsed text contains a real line break and a control
  // character; the message must show them escaped again.
  auto doc = parse_strict(R"(["a\nb\u0001c"])");
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->variant(doc->root().elements[0], {"x", "y"}).error().message,
            "unknown variant `a\\nb\\u0001c`, expected `x` or `y` at line 1 column 2");
}

// Reads `text` as a record of `fields`, object or array form, into "i=value;" pairs.
Result<std::string> read_thing(const std::string& text, std::span<const FieldSpec> fields, bool array_form) {
  auto doc = parse_strict(text);
  if (!doc) return doc.error();
  std::string seen;
  auto st = doc->read_record(doc->root(), RecordSpec{"struct Thing", fields, array_form},
                             [&](std::size_t i, const SourceValue& v) -> Status {
                               // Pairs are added in the order of the calls, which makes that order
                               // part of what the tests compare.
                               seen += std::to_string(i) + "=" + v.to_json().dump() + ";";
                               return {};
                             });
  if (!st) return st.error();
  return seen;
}

TEST(StrictJson, RecordsMayBeWrittenAsArraysOfTheirValues) {
  constexpr FieldSpec fields[] = {{"id", true}, {"name", true}, {"tags"}};
  // An object reports fields as written, so name before id gives 1 and then 0. In an array the
  // position is the index. One that is too short is reported at its closing bracket, one that is
  // too long at the first extra value: the 4 at column 13. The length named in the text counts all
  // declared fields, optional ones included.
  const struct {
    std::string text;
    std::string outcome;
  } cases[] = {
      {R"(["a","b",[1]])", "0=\"a\";1=\"b\";2=[1];"},
      // Trailing values take their defaults.
      {R"(["a","b"])", "0=\"a\";1=\"b\";"},
      {R"({"name":"b","id":"a"})", "1=\"b\";0=\"a\";"},
      {R"(["a"])", "invalid length 1, expected struct Thing with 3 elements at line 1 column 5"},
      {R"([])", "invalid length 0, expected struct Thing with 3 elements at line 1 column 2"},
      {R"(["a","b",[],4])", "invalid length 4, expected struct Thing with 3 elements at line 1 column 13"},
      {R"("a")", "invalid type: string, expected struct Thing at line 1 column 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = read_thing(c.text, fields, true);
    EXPECT_EQ(r ? *r : r.error().message, c.outcome);
  }
  // The same array that passes above is refused as a wrong type once the array form is off.
  EXPECT_EQ(read_thing(R"(["a","b"])", fields, false).error().message,
            "invalid type: sequence, expected struct Thing at line 1 column 1");
  constexpr FieldSpec one[] = {{"id", true}};
  EXPECT_EQ(read_thing(R"(["a","b"])", one, true).error().message,
            "invalid length 2, expected struct Thing with 1 element at line 1 column 6");
}

// Reads `text` as a tagged value of two variants, `one` (x required, y) and
// `none` (no field), into "variant:i=value;" pairs.
Result<std::string> read_tagged_text(const std::string& text, bool array_form) {
  static constexpr FieldSpec one_fields[] = {{"x", true}, {"y"}};
  // The first name is the spelling the tag must have, the second the one errors use, as in
  // Choice::One.
  static constexpr VariantSpec variants[] = {{"one", "One", one_fields}, {"none", "None", {}}};
  const TaggedSpec spec{"Choice", "type", variants, array_form};
  auto doc = parse_strict(text);
  if (!doc) return doc.error();
  std::string seen;
  // Must be called before any field, even when the tag is written last:
  // {"y":2,"x":1,"z":3,"type":"one"} gives 0:1=2;0=1; with the prefix in front and the undeclared
  // z skipped.
  auto st = doc->read_tagged(
      doc->root(), spec, [&](std::size_t variant) { seen += std::to_string(variant) + ":"; },
      [&](std::size_t i, const SourceValue& v) -> Status {
        seen += std::to_string(i) + "=" + v.to_json().dump() + ";";
        return {};
      });
  if (!st) return st.error();
  return seen;
}

TEST(StrictJson, InternallyTaggedValuesTakeTheTagWhereverItStands) {
  // In array form the tag is the first element and is not counted, so ["one"] has length 0. An
  // undeclared x is skipped in an object of variant none, but an extra array value is an error.
  // The tag is resolved before the array form is refused: with it off, ["two",1] is an unknown
  // variant and ["one",1] a wrong type.
  const struct {
    std::string text;
    bool array_form;
    std::string outcome;
  } cases[] = {
      {R"({"type":"one","x":1})", true, "0:0=1;"},
      {R"({"y":2,"x":1,"z":3,"type":"one"})", false, "0:1=2;0=1;"},
      {R"({"type":"none","x":1})", false, "1:"},
      {R"(["one",1,2])", true, "0:0=1;1=2;"},
      {R"(["none"])", true, "1:"},
      {R"({"x":1})", true, "missing field `type` at line 1 column 7"},
      {R"({"type":"one","x":1,"type":"one"})", true, "duplicate field `type` at line 1 column 21"},
      {R"({"type":"one"})", true, "missing field `x` at line 1 column 14"},
      {R"({"type":"one","x":1,"x":2})", true, "duplicate field `x` at line 1 column 21"},
      {R"({"type":"One","x":1})", true, "unknown variant `One`, expected `one` or `none` at line 1 column 9"},
      {R"({"type":0})", true, "invalid type: number, expected a string at line 1 column 9"},
      {R"([])", true, "missing field `type` at line 1 column 2"},
      {R"(["one"])", true, "invalid length 0, expected struct variant Choice::One with 2 elements at line 1 column 7"},
      {R"(["none",1])", true,
       "invalid length 1, expected struct variant Choice::None with 0 elements at line 1 column 9"},
      {R"(["one",1])", false, "invalid type: sequence, expected struct variant Choice::One at line 1 column 1"},
      {R"(["two",1])", false, "unknown variant `two`, expected `one` or `none` at line 1 column 2"},
      {R"("one")", true, "invalid type: string, expected internally tagged enum Choice at line 1 column 1"},
      {R"(null)", false, "invalid type: null, expected internally tagged enum Choice at line 1 column 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = read_tagged_text(c.text, c.array_form);
    EXPECT_EQ(r ? *r : r.error().message, c.outcome);
  }
}

TEST(StrictJson, NumbersAndMembersReadByHand) {
  auto doc = parse_strict(R"([2, 0.5, "0.5", {"k": 1, "k": 2}])");
  ASSERT_TRUE(doc);
  const auto& e = doc->root().elements;
  // An integer token is accepted as a number and comes back as a double.
  EXPECT_EQ(*doc->number(e[0]), 2.0);
  EXPECT_EQ(*doc->number(e[1]), 0.5);
  EXPECT_EQ(doc->number(e[2]).error().message, "invalid type: string, expected a number at line 1 column 10");
  // Gives the Error itself, for code that goes through members on its own; the position is that of
  // the member's key, here the second k.
  EXPECT_EQ(doc->duplicate_field(e[3].members[1]).message, "duplicate field `k` at line 1 column 26");
}

}  // namespace
}  // namespace vessarin::json
