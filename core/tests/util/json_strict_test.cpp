// The strict mode of the JSON reader: members kept as written, positions in
// lines and characters, the document-level refusals, and the record walk
// (declared keys once each, required ones present, the rest skipped).
#include "util/json_strict.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace vessarin::json {
namespace {

TEST(StrictJson, KeepsRepeatedMembersAndWhereEachValueBegins) {
  const std::string text = "{\"a\": 1,\n \"a\": [true, \"x\"], \"b\": {}}";
  auto doc = parse_strict(text);
  ASSERT_TRUE(doc) << doc.error().message;
  const SourceValue& root = doc->root();
  ASSERT_EQ(root.kind, SourceValue::Kind::Object);
  ASSERT_EQ(root.members.size(), 3u);
  EXPECT_EQ(root.members[0].key, "a");
  EXPECT_EQ(root.members[1].key, "a");
  EXPECT_EQ(text.substr(root.members[0].value.offset, 1), "1");
  EXPECT_EQ(text.substr(root.members[1].offset, 3), "\"a\"");
  const SourceValue& list = root.members[1].value;
  ASSERT_EQ(list.elements.size(), 2u);
  EXPECT_EQ(text.substr(list.offset, 1), "[");
  EXPECT_EQ(text.substr(list.close, 1), "]");
  EXPECT_EQ(text.substr(list.elements[1].offset, 3), "\"x\"");
  EXPECT_EQ(doc->at(list.elements[1].offset), " at line 2 column 14");
  EXPECT_EQ(text.substr(root.close, 1), "}");
  // As a plain value the last of a repeated key wins, in the first's place.
  EXPECT_EQ(root.to_json().dump(), R"({"a":[true,"x"],"b":{}})");
}

TEST(StrictJson, ColumnsCountCharacters) {
  const std::string text = "{\"\u00e9\u4e2d\": x}";
  auto doc = parse_strict(text);
  ASSERT_FALSE(doc);
  // '{', the two-character key in quotes, ':', ' ' come first.
  EXPECT_NE(doc.error().message.find("at line 1 column 8"), std::string::npos) << doc.error().message;
}

TEST(StrictJson, DocumentLevelRefusals) {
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
    SCOPED_TRACE(c.text.substr(0, 20));
    auto doc = parse_strict(c.text);
    ASSERT_FALSE(doc);
    EXPECT_EQ(doc.error().kind, ErrorKind::InvalidData);
    EXPECT_NE(doc.error().message.find(c.message), std::string::npos) << doc.error().message;
  }
  EXPECT_TRUE(parse_strict(std::string(128, '[') + std::string(128, ']')));
  EXPECT_TRUE(parse_strict(" \n{} \n"));
  // What the lexer last read is not quoted: it may be part of a secret.
  auto bad_escape = parse_strict(R"(["sk-live-123\q"])");
  ASSERT_FALSE(bad_escape);
  EXPECT_EQ(bad_escape.error().message.find("sk-live"), std::string::npos) << bad_escape.error().message;
}

TEST(StrictJson, RecordsReadDeclaredKeysOnceEach) {
  constexpr FieldSpec fields[] = {{"id", true}, {"tags"}};
  const auto read = [&](const std::string& text) -> Result<std::string> {
    auto doc = parse_strict(text);
    if (!doc) return doc.error();
    std::string seen;
    auto st = doc->read_record(doc->root(), "struct Thing", fields, [&](std::size_t i, const SourceValue& v) -> Status {
      if (i == 0) {
        auto id = doc->text(v);
        if (!id) return id.error();
        seen += "id=" + *id + ";";
        return {};
      }
      auto tags = doc->text_map(v);
      if (!tags) return tags.error();
      for (const auto& [k, t] : *tags) seen += k + "=" + t + ";";
      return {};
    });
    if (!st) return st.error();
    return seen;
  };
  EXPECT_EQ(*read(R"({"other":1,"other":2,"id":"x","tags":{"b":"1","a":"2","b":"3"}})"), "id=x;a=2;b=3;");
  EXPECT_EQ(read(R"({"id":"x","id":"y"})").error().message, "duplicate field `id` at line 1 column 11");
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
  EXPECT_EQ(*doc->variant(e[0], {"stdio", "http"}), 0u);
  EXPECT_EQ(doc->variant(e[1], {"stdio", "http"}).error().message,
            "unknown variant `HTTP`, expected `stdio` or `http` at line 1 column 10");
  EXPECT_EQ(doc->variant(e[2], {"a", "b", "c"}).error().message,
            "unknown variant `x`, expected one of `a`, `b`, `c` at line 1 column 17");
}

}  // namespace
}  // namespace vessarin::json
