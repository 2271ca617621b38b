/*
 * Checks the JSON layer: strict parsing with byte offsets in its errors, dumping, readers that
 * report a member of the wrong type, and readers that answer a fallback or nothing instead.
 * Failures come back as a result whose error has a kind and a message, so a test looks at ok()
 * first and then at the message or a part of it. Parsing and dumping are also checked through each
 * other: a parsed value is dumped and the text compared, which is how key order becomes visible.
 * The tests share no state, since each builds its own text or value.
 */
#include "util/json.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace vessarin {
namespace {

using json::ParseOptions;

// One rejected text. The name only labels the failure trace, and the expected part is searched for
// inside the message, so a row can pin the offset, the reason or both.
struct BadInput {
  const char* name;
  std::string text;
  std::string message_part;  // expected substring of the error
};

TEST(JsonParse, RejectsBadInputWithOffsets) {
  // Offsets count bytes from 0 and point at the byte where the text stops being valid: in "[1,]"
  // byte 3 is the bracket after the comma. Input that ends too early reports its own length, as
  // "tru" gives 3. A bad UTF-8 sequence is reported at the byte that breaks it, so ED A0 80 fails
  // at A0 (byte 2), while C0 fails at once (byte 1). A repeated key is reported at its closing
  // quote, byte 9 in the first such row.
  const BadInput cases[] = {
      {"empty", "", "invalid JSON at byte 0: "},
      {"only_space", "  \n ", "unexpected end of input"},
      {"bad_literal", "tru", "invalid JSON at byte 3: "},
      {"unclosed_array", "[1,2", "invalid JSON at byte 4: "},
      {"missing_colon", "{\"a\" 1}", "invalid JSON at byte 5: "},
      {"trailing_comma", "[1,]", "invalid JSON at byte 3: "},
      {"single_quotes", "{'a':1}", "invalid JSON at byte 1: "},
      {"comment", "[1 /* x */]", "invalid JSON at byte 3: "},
      {"nan", "NaN", "invalid JSON at byte 0: "},
      {"number_overflow", "1e999", "number overflow"},
      {"trailing_value", "1 2", "invalid JSON at byte 2: "},
      {"trailing_garbage", "{} x", "invalid JSON at byte 3: "},
      {"raw_control_char", "\"a\nb\"", "invalid JSON at byte 2: "},
      {"invalid_utf8_in_string", "\"a\xFF\"", "invalid JSON at byte 2: "},
      {"overlong_in_string", "\"\xC0\xAF\"", "invalid JSON at byte 1: "},
      {"encoded_surrogate_in_string", "\"\xED\xA0\x80\"", "invalid JSON at byte 2: "},
      {"truncated_utf8_in_string", "\"\xE2\x82\"", "invalid JSON at byte 3: "},
      {"lone_surrogate_escape", "\"\\ud800\"", "surrogate"},
      {"duplicate_key", "{\"a\":1,\"a\":2}", "invalid JSON at byte 9: duplicate key \"a\""},
      {"duplicate_key_nested", "{\"x\":[{\"id\":1,\"n\":0,\"id\":2}]}", "duplicate key \"id\""},
      {"duplicate_key_different_values", "{\"k\":{},\"k\":[]}", "duplicate key \"k\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = json::parse(c.text);
    // ASSERT leaves the test here, so error() is not read from a result that holds a value.
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, ErrorKind::InvalidData);
    EXPECT_NE(r.error().message.find(c.message_part), std::string::npos) << r.error().message;
  }
}

TEST(JsonParse, AcceptsValidDocumentsAndKeepsKeyOrder) {
  auto r = json::parse(" {\"z\":1,\"a\":[true,false,null],\"m\":{\"b\":\"\\u00e9\",\"a\":-2.5}} ");
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(json::dump_compact(*r), "{\"z\":1,\"a\":[true,false,null],\"m\":{\"b\":\"é\",\"a\":-2.5}}");
}

TEST(JsonParse, NumbersKeepTheirKinds) {
  // The smallest signed and the largest unsigned 64-bit values must survive exactly. The third
  // number is one above the unsigned maximum, so it fits no integer type and becomes a float
  // instead of wrapping to 0.
  auto r = json::parse("[-9223372036854775808,18446744073709551615,18446744073709551616,0.5]");
  ASSERT_TRUE(r.ok()) << r.error().message;
  const Json& a = *r;
  EXPECT_EQ(a[0].get<std::int64_t>(), std::numeric_limits<std::int64_t>::min());
  EXPECT_TRUE(a[1].is_number_unsigned());
  EXPECT_EQ(a[1].get<std::uint64_t>(), std::numeric_limits<std::uint64_t>::max());
  EXPECT_TRUE(a[2].is_number_float());
  EXPECT_DOUBLE_EQ(a[3].get<double>(), 0.5);
}

TEST(JsonParse, SameKeyInDifferentObjectsIsFine) {
  // Duplicates are judged per object: a nested object may reuse the keys of the one around it, and
  // siblings in a list may share keys.
  auto r = json::parse("{\"id\":1,\"child\":{\"id\":2,\"child\":{\"id\":3}},\"list\":[{\"id\":4},{\"id\":5}]}");
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ((*r)["child"]["child"]["id"], 3);
}

TEST(JsonParse, DuplicateInWideObjectIsFound) {
  // Wide objects use a key index; the duplicate check must still see every key.
  std::string text = "{";
  // The text keeps its trailing comma on purpose. Replacing that comma with a brace gives the
  // valid document, and appending one more member plus a brace gives the one with a duplicate.
  for (int i = 0; i < 1000; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  std::string ok_text = text;
  ok_text.back() = '}';
  auto ok = json::parse(ok_text);
  ASSERT_TRUE(ok.ok()) << ok.error().message;
  EXPECT_EQ(ok->size(), 1000u);
  // The first key written is still the first one iterated, so width does not cost the key order.
  EXPECT_EQ(ok->begin().key(), "k0");
  EXPECT_EQ((*ok)["k999"], 999);

  // The repeated keys are the first member, the 16th and 17th, and the last, so a check that loses
  // early or late keys as the object grows would show here.
  for (const char* dup : {"k0", "k15", "k16", "k999"}) {
    auto r = json::parse(text + "\"" + dup + "\":0}");
    ASSERT_FALSE(r.ok()) << dup;
    EXPECT_NE(r.error().message.find(std::string("duplicate key \"") + dup + "\""), std::string::npos);
  }
}

TEST(JsonParse, DuplicatesAllowedWhenAskedLastValueWins) {
  ParseOptions opts;
  // With the check off, the later value replaces the earlier one in place: "a" becomes 3 but stays
  // ahead of "b", where it was first seen.
  opts.reject_duplicate_keys = false;
  auto r = json::parse("{\"a\":1,\"b\":2,\"a\":3}", opts);
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(json::dump_compact(*r), "{\"a\":3,\"b\":2}");
}

TEST(JsonParse, DeepNestingIsACleanError) {
  // Arrays and objects are both tried, since each must count towards the same limit. A parser that
  // recursed once per level without a limit could exhaust the stack at this depth.
  for (char open : {'[', '{'}) {
    SCOPED_TRACE(open);
    std::string deep;
    if (open == '[') {
      deep = std::string(100'000, '[') + std::string(100'000, ']');
    } else {
      // Each round opens one object as the value of the key "a". The innermost value is 1 and the
      // same number of braces closes them, so depth is the only thing wrong with the text.
      for (int i = 0; i < 100'000; ++i) deep += "{\"a\":";
      deep += "1" + std::string(100'000, '}');
    }
    auto r = json::parse(deep);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().message.find("nesting deeper than 512 levels"), std::string::npos) << r.error().message;

    // Unbalanced, unterminated input of the same depth fails the same way.
    auto r2 = json::parse(std::string(100'000, open));
    // Only the failure is asserted here, because a second { where a key belongs is already a
    // syntax error long before the depth limit.
    ASSERT_FALSE(r2.ok());
  }
}

TEST(JsonParse, DepthLimitIsExact) {
  ParseOptions opts;
  opts.max_depth = 3;
  // Only containers count as levels: the three arrays use up the limit and the number inside adds
  // nothing.
  EXPECT_TRUE(json::parse("[[[1]]]", opts).ok());
  // Objects and arrays share one count, and an empty object still takes a level: object, array,
  // object makes 3.
  EXPECT_TRUE(json::parse("{\"a\":[{}]}", opts).ok());
  auto r = json::parse("[[[[1]]]]", opts);
  ASSERT_FALSE(r.ok());
  // Byte 3 is the fourth opening bracket, so the error comes on entering the level that is too
  // deep, before its content is read.
  EXPECT_EQ(r.error().message, "invalid JSON at byte 3: nesting deeper than 3 levels");
  // The default limit admits 512 levels.
  EXPECT_TRUE(json::parse(std::string(512, '[') + std::string(512, ']')).ok());
  // One level more is refused, which fixes the default at exactly 512.
  EXPECT_FALSE(json::parse(std::string(513, '[') + std::string(513, ']')).ok());
}

TEST(JsonParse, TrailingGarbageOnlyWhenAllowed) {
  ParseOptions opts;
  opts.allow_trailing_garbage = true;
  // Parsing stops after the first complete value, and the text behind it is neither read as JSON
  // nor reported.
  auto r = json::parse("{\"a\":1} trailing text", opts);
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ((*r)["a"], 1);
  EXPECT_FALSE(json::parse("{\"a\":1} trailing text").ok());
  // Whitespace after the value is not garbage, so it passes under the default options too.
  EXPECT_TRUE(json::parse("{\"a\":1} \n\t").ok());
}

TEST(JsonParse, ErrorTextStaysShortAndValidUtf8) {
  // The bad byte comes after 100,000 letters of one string, so a message that quoted the whole
  // token would be huge and would carry the invalid byte along.
  std::string big = "\"" + std::string(100'000, 'x') + "\xFF\"";
  auto r = json::parse(big);
  ASSERT_FALSE(r.ok());
  EXPECT_LT(r.error().message.size(), 1000u);
  // With its default settings dump() throws on a string that is not valid UTF-8, so a dump that
  // does not throw proves the message is valid.
  EXPECT_NO_THROW((void)Json(r.error().message).dump());
}

TEST(JsonDump, PrettyUsesTwoSpacesAndNoTrailingNewline) {
  // The keys are added in the order name, list, empty, and both dumps must keep it. An empty
  // object stays {} even in the pretty form, while a filled array gets one element per line.
  Json v = Json::object();
  v["name"] = "x";
  v["list"] = Json::array({1, 2});
  v["empty"] = Json::object();
  EXPECT_EQ(json::dump_pretty(v),
            "{\n  \"name\": \"x\",\n  \"list\": [\n    1,\n    2\n  ],\n  \"empty\": {}\n}");
  EXPECT_EQ(json::dump_compact(v), "{\"name\":\"x\",\"list\":[1,2],\"empty\":{}}");
}

TEST(JsonDump, InvalidUtf8IsReplacedNotThrown) {
  Json v = {{"out", std::string("ok \xFF\xFE end")}};
  // Each bad byte gets a replacement character of its own (EF BF BD), so FF FE turns into two of
  // them and the valid text around them is unchanged.
  EXPECT_EQ(json::dump_compact(v), "{\"out\":\"ok \xEF\xBF\xBD\xEF\xBF\xBD end\"}");
  EXPECT_NE(json::dump_pretty(v).find("\xEF\xBF\xBD"), std::string::npos);
  Json key_bad = Json::object();
  // Keys go through the same replacement as values, so a bad byte in a key must not throw either.
  key_bad[std::string("k\xC0")] = 1;
  EXPECT_NO_THROW((void)json::dump_compact(key_bad));
}

TEST(JsonDump, RoundTripsThroughParse) {
  // Written exactly as the compact dump writes it, with no spaces, keys out of order, an empty key
  // and the escapes a writer must produce, so the dump can be compared byte for byte.
  const char* text = "{\"b\":[1,-2,3.25,\"s\\\"q\\\\\",null,true],\"a\":{\"\":\"\\u0001\"}}";
  auto r = json::parse(text);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(json::dump_compact(*r), text);
  // The pretty form differs in whitespace only, so here the parsed values are compared and not the
  // texts.
  auto again = json::parse(json::dump_pretty(*r));
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, *r);
}

// Strict readers: one row per (value, reader) with the expected outcome.
enum class Outcome { Absent, Value, Wrong };

TEST(JsonReaders, StrictReadersByType) {
  Json obj = json::parse(R"({"s":"text","b":true,"i":-5,"u":7,"big":18446744073709551615,)"
                         R"("f":2.5,"fi":3.0,"neg":-1,"n":null,"o":{},"a":[]})")
                 .value();
  struct Row {
    const char* key;
    Outcome str, boolean, integer, uinteger, number;
  };
  // A null member counts as absent, just like a missing one. The number rows separate value from
  // notation: 3.0 is accepted as an integer but 2.5 is not, 7 suits every numeric reader, the
  // largest unsigned value is too big for get_int, and a negative number is wrong for get_uint
  // only.
  const Row rows[] = {
      {"missing", Outcome::Absent, Outcome::Absent, Outcome::Absent, Outcome::Absent, Outcome::Absent},
      {"n", Outcome::Absent, Outcome::Absent, Outcome::Absent, Outcome::Absent, Outcome::Absent},
      {"s", Outcome::Value, Outcome::Wrong, Outcome::Wrong, Outcome::Wrong, Outcome::Wrong},
      {"b", Outcome::Wrong, Outcome::Value, Outcome::Wrong, Outcome::Wrong, Outcome::Wrong},
      {"i", Outcome::Wrong, Outcome::Wrong, Outcome::Value, Outcome::Wrong, Outcome::Value},
      {"u", Outcome::Wrong, Outcome::Wrong, Outcome::Value, Outcome::Value, Outcome::Value},
      {"big", Outcome::Wrong, Outcome::Wrong, Outcome::Wrong, Outcome::Value, Outcome::Value},
      {"f", Outcome::Wrong, Outcome::Wrong, Outcome::Wrong, Outcome::Wrong, Outcome::Value},
      {"fi", Outcome::Wrong, Outcome::Wrong, Outcome::Value, Outcome::Value, Outcome::Value},
      {"neg", Outcome::Wrong, Outcome::Wrong, Outcome::Value, Outcome::Wrong, Outcome::Value},
      {"o", Outcome::Wrong, Outcome::Wrong, Outcome::Wrong, Outcome::Wrong, Outcome::Wrong},
      {"a", Outcome::Wrong, Outcome::Wrong, Outcome::Wrong, Outcome::Wrong, Outcome::Wrong},
  };
  // Generic because each reader's result holds a different optional type. A failed ASSERT returns
  // from this lambda only, so the remaining rows still run. For a wrong type the message must also
  // contain the key in quotes.
  auto check = [](const auto& result, Outcome expected, const char* key, const char* reader) {
    SCOPED_TRACE(std::string(reader) + " " + key);
    switch (expected) {
      case Outcome::Absent:
        ASSERT_TRUE(result.ok()) << result.error().message;
        EXPECT_FALSE(result->has_value());
        break;
      case Outcome::Value:
        ASSERT_TRUE(result.ok()) << result.error().message;
        EXPECT_TRUE(result->has_value());
        break;
      case Outcome::Wrong:
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().kind, ErrorKind::InvalidData);
        EXPECT_NE(result.error().message.find(std::string("\"") + key + "\""), std::string::npos)
            << result.error().message;
        break;
    }
  };
  for (const auto& row : rows) {
    check(json::get_string(obj, row.key), row.str, row.key, "get_string");
    check(json::get_bool(obj, row.key), row.boolean, row.key, "get_bool");
    check(json::get_int(obj, row.key), row.integer, row.key, "get_int");
    check(json::get_uint(obj, row.key), row.uinteger, row.key, "get_uint");
    check(json::get_number(obj, row.key), row.number, row.key, "get_number");
  }
  // The first star opens the result and the second the optional inside it, so these lines need a
  // member that is present and of the right type.
  EXPECT_EQ(**json::get_string(obj, "s"), "text");
  EXPECT_EQ(**json::get_int(obj, "i"), -5);
  EXPECT_EQ(**json::get_int(obj, "fi"), 3);
  EXPECT_EQ(**json::get_uint(obj, "big"), std::numeric_limits<std::uint64_t>::max());
  EXPECT_DOUBLE_EQ(**json::get_number(obj, "f"), 2.5);
  EXPECT_EQ(json::get_string(obj, "b").error().message, "key \"b\": expected a string, found a boolean");
}

TEST(JsonReaders, StrictReaderOnNonObjectIsInvalid) {
  // Absent is an answer about a member of an object. When the container itself is no object, even
  // null, the strict reader reports an error instead.
  for (const Json& v : {Json(nullptr), Json::array(), Json(3), Json("x")}) {
    auto r = json::get_string(v, "k");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, ErrorKind::InvalidData);
  }
}

TEST(JsonReaders, LenientReadersFallBack) {
  Json obj = {{"s", "v"}, {"b", false}, {"i", 42}, {"f", 1.5}, {"n", nullptr}};
  EXPECT_EQ(json::string_or(obj, "s", "d"), "v");
  // A member of the wrong type gives the fallback; the number 42 is not turned into text.
  EXPECT_EQ(json::string_or(obj, "i", "d"), "d");
  EXPECT_EQ(json::string_or(obj, "missing"), "");
  // The stored false wins over the fallback true, so presence decides and not truthiness.
  EXPECT_FALSE(json::bool_or(obj, "b", true));
  EXPECT_TRUE(json::bool_or(obj, "s", true));
  EXPECT_EQ(json::int_or(obj, "i", 0), 42);
  // A fraction is not cut down to 1; it counts as unreadable and gives the fallback.
  EXPECT_EQ(json::int_or(obj, "f", -1), -1);
  EXPECT_EQ(json::int_or(obj, "n", 9), 9);
  EXPECT_EQ(json::int_or(Json::array(), "i", 7), 7);
}

// The tolerant member readers: every shape of member answers, none fails.
TEST(JsonReaders, TolerantMembersNeverFail) {
  const Json obj = Json::parse(
      R"({"s":"v","e":"","i":42,"neg":-3,"u":18446744073709551615,"f":3.0,"n":null,"b":true})");
  // Expected answers for one key. An empty optional means the reader gives nothing, whether the
  // member is missing or of another type.
  struct Row {
    const char* key;
    bool found;                           // find_member
    std::optional<std::string> text;      // text_if (text_member alike)
    std::optional<std::string> non_empty;
    std::optional<std::uint64_t> count;
  };
  const Row rows[] = {
      {"s", true, "v", "v", std::nullopt},
      {"e", true, "", std::nullopt, std::nullopt},
      {"i", true, std::nullopt, std::nullopt, 42},
      {"neg", true, std::nullopt, std::nullopt, std::nullopt},
      {"u", true, std::nullopt, std::nullopt, 18446744073709551615ull},
      {"f", true, std::nullopt, std::nullopt, std::nullopt},  // a count is never a fraction, not even 3.0
      {"n", true, std::nullopt, std::nullopt, std::nullopt},  // null is a member, of no type read here
      {"b", true, std::nullopt, std::nullopt, std::nullopt},
      {"missing", false, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.key);
    EXPECT_EQ(json::find_member(obj, row.key) != nullptr, row.found);
    EXPECT_EQ(json::text_if(obj, row.key), row.text);
    const std::string* text = json::text_member(obj, row.key);
    // The pointer is turned into an optional, null becoming empty, so both text readers are
    // compared with the same column.
    EXPECT_EQ(text ? std::optional<std::string>(*text) : std::nullopt, row.text);
    EXPECT_EQ(json::non_empty_text(obj, row.key), row.non_empty);
    EXPECT_EQ(json::count_if(obj, row.key), row.count);
  }
  // The array holds the element "s" and the string equals it, yet neither has a member of that
  // name, so the lookup must answer nothing.
  for (const Json& not_object : {Json::array({"s"}), Json("s"), Json(nullptr)}) {
    EXPECT_EQ(json::find_member(not_object, "s"), nullptr);
    EXPECT_EQ(json::text_member(not_object, "s"), nullptr);
    EXPECT_EQ(json::count_if(not_object, "s"), std::nullopt);
  }
}

}  // namespace
}  // namespace vessarin
