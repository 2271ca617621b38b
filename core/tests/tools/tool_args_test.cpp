/*
 * Feeds small JSON texts to the argument readers and compares what each one answers. Every row of
 * a table goes through several readers at once, which shows how they differ on the same input.
 * Arguments of the wrong shape must give the reader's empty answer, never an exception.
 */
#include "tools/tool_args.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vessarin::tools {
namespace {

// Json::parse throws on malformed text, so a row may hold the wrong shape but must be valid JSON.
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
  // For "  hi  " the first reader keeps the blanks, the second trims them, and the third trims too
  // but gives nullopt when no text is left. So a value of blanks, an empty string and a missing
  // key look alike to arg_text.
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
    // An empty optional equals neither true nor false. For a missing key or the string "false"
    // both checks therefore expect false, so arg_is_false is not the opposite of arg_is_true.
    EXPECT_EQ(arg_is_true(args, "k"), row.value == true) << row.args;
    EXPECT_EQ(arg_is_false(args, "k"), row.value == false) << row.args;
  }
}

TEST(ToolArgs, ArrayReaderGivesOnlyArrays) {
  const Json args = parsed(R"({"list":[1,2,3],"text":"abc","object":{"a":1}})");
  ASSERT_NE(arg_array(args, "list"), nullptr);
  EXPECT_EQ(arg_array(args, "list")->size(), 3u);
  EXPECT_EQ(arg_array_len(args, "list"), 3u);
  for (const char* key : {"text", "object", "missing"}) {
    EXPECT_EQ(arg_array(args, key), nullptr) << key;
    EXPECT_EQ(arg_array_len(args, key), 0u) << key;
  }
  // The key is not taken as an index: element 0 of this outer array is an array, yet asking for
  // "0" finds nothing.
  EXPECT_EQ(arg_array(parsed("[[1]]"), "0"), nullptr);
}

}  // namespace
}  // namespace vessarin::tools
