/*
 * Checks the readers that pull one key out of a JSON argument object. Each test parses small rows
 * and runs related readers on the same value, so that their differences show side by side. A bad
 * shape must lead to an empty text, no value, the caller's default or a null pointer, depending on
 * the reader.
 */
#include "util/tool_args.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace vessarin::tool_args {
namespace {

Json parsed(const char* text) { return Json::parse(text); }

// A model writes the arguments, so every reader answers something for every
// shape: a missing key, a wrong type and arguments that are not an object.
TEST(ToolArgs, TextReadersNeverFail) {
  struct Row {
    const char* args;
    std::string string;
    std::string trimmed;
    std::optional<std::string> text;
  };
  // Values are not converted, so 7 does not become "7". arg_text treats blank text like a missing
  // key, whereas arg_string keeps its spaces.
  const Row rows[] = {
      {R"({"k":"  hi  "})", "  hi  ", "hi", "hi"},
      {R"({"k":"   "})", "   ", "", std::nullopt},
      {R"({"k":""})", "", "", std::nullopt},
      {R"({"k":7})", "", "", std::nullopt},
      {R"({"k":null})", "", "", std::nullopt},
      {R"({"other":"x"})", "", "", std::nullopt},
      {R"(["k"])", "", "", std::nullopt},
      {R"("k")", "", "", std::nullopt},
  };
  for (const Row& row : rows) {
    const Json args = parsed(row.args);
    EXPECT_EQ(arg_string(args, "k"), row.string) << row.args;
    EXPECT_EQ(arg_view(args, "k"), row.string) << row.args;
    EXPECT_EQ(trimmed_arg(args, "k"), row.trimmed) << row.args;
    EXPECT_EQ(arg_text(args, "k"), row.text) << row.args;
  }
}

TEST(ToolArgs, SwitchReadersTakeOnlyJsonBooleans) {
  struct Row {
    const char* args;
    std::optional<bool> value;
  };
  const Row rows[] = {
      {R"({"k":true})", true},   {R"({"k":false})", false}, {R"({"k":"false"})", std::nullopt},
      {R"({"k":0})", std::nullopt}, {R"({"k":null})", std::nullopt}, {R"({})", std::nullopt},
      {R"([false])", std::nullopt},
  };
  for (const Row& row : rows) {
    const Json args = parsed(row.args);
    EXPECT_EQ(arg_bool(args, "k"), row.value) << row.args;
    // An empty optional equals neither true nor false, so for a missing or mistyped switch both
    // arg_is_true and arg_is_false must answer false. They are not opposites.
    EXPECT_EQ(arg_is_true(args, "k"), row.value == true) << row.args;
    EXPECT_EQ(arg_is_false(args, "k"), row.value == false) << row.args;
  }
}

// arg_i64 cuts a fraction toward zero, arg_integer takes only integers; both
// saturate above the signed range and give their default or nothing for the rest.
TEST(ToolArgs, IntegerReaders) {
  struct Row {
    const char* args;
    std::int64_t i64;
    std::optional<std::int64_t> integer;
  };
  // 42 is the default passed to arg_i64 below, so it marks the rows without a usable number.
  // 18446744073709551615 is 2^64 - 1, which fits an unsigned value but not std::int64_t.
  const Row rows[] = {
      {R"({"k":7})", 7, 7},
      {R"({"k":-3})", -3, -3},
      {R"({"k":2.9})", 2, std::nullopt},
      {R"({"k":-2.9})", -2, std::nullopt},
      {R"({"k":18446744073709551615})", INT64_MAX, INT64_MAX},
      {R"({"k":"7"})", 42, std::nullopt},
      {R"({"k":null})", 42, std::nullopt},
      {R"({"k":true})", 42, std::nullopt},
      {R"({})", 42, std::nullopt},
      {R"([7])", 42, std::nullopt},
  };
  for (const Row& row : rows) {
    const Json args = parsed(row.args);
    EXPECT_EQ(arg_i64(args, "k", 42), row.i64) << row.args;
    EXPECT_EQ(arg_integer(args, "k"), row.integer) << row.args;
  }
}

TEST(ToolArgs, ArrayReaderGivesOnlyArrays) {
  const Json args = parsed(R"({"list":[1,2,3],"text":"abc","object":{"a":1}})");
  // Must stop the test on a null pointer, since the next line dereferences the result.
  ASSERT_NE(arg_array(args, "list"), nullptr);
  EXPECT_EQ(arg_array(args, "list")->size(), 3u);
  EXPECT_EQ(arg_array_len(args, "list"), 3u);
  for (const char* key : {"text", "object", "missing"}) {
    EXPECT_EQ(arg_array(args, key), nullptr) << key;
    EXPECT_EQ(arg_array_len(args, key), 0u) << key;
  }
  // The key "0" is not taken as an index: the outer value is an array, so there is no member to
  // find even though its first element is an array.
  EXPECT_EQ(arg_array(parsed("[[1]]"), "0"), nullptr);
}

}  // namespace
}  // namespace vessarin::tool_args
