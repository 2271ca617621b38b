/*
 * Covers the step from a call's raw argument text to the JSON a tool receives.
 * parse_tool_arguments turns the text into a value or an error that quotes a shortened piece of
 * it, and prepare_tool_invocation builds on that by adding the call's caller object through the
 * rules that merge_caller_into_arguments shows on its own. snippet_of cuts the quoted piece out of
 * an error so that the length and UTF-8 tests can compare it exactly. Parse errors pass through
 * preparation, so both functions report bad arguments with the same wording.
 */
#include "agent/model/tool_call_args.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "util/text.hpp"

namespace vessarin::agent {
namespace {

Json parse(const char* text) { return Json::parse(text); }

// Returns an empty string when the marker is missing, so a changed message wording makes the
// comparisons below fail instead of throwing.
std::string snippet_of(const std::string& error) {
  const std::string marker = "Raw arguments (truncated): ";
  auto at = error.find(marker);
  return at == std::string::npos ? std::string() : error.substr(at + marker.size());
}

TEST(ParseToolArguments, BlankIsAnEmptyObject) {
  // Blank covers Unicode spaces too, not just ASCII ones, and a tool without parameters can
  // therefore be called with no argument text.
  for (const char* blank : {"", "   ", "\n\t \r\n", "\xe2\x80\x83"}) {  // the last is an em space
    auto parsed = parse_tool_arguments(blank);
    ASSERT_TRUE(parsed.ok()) << blank;
    EXPECT_EQ(*parsed, Json::object());
  }
}

TEST(ParseToolArguments, AcceptsAnyJsonValue) {
  // Arrays and plain strings parse as well; whether a tool can use them is not decided at this
  // step.
  EXPECT_EQ(*parse_tool_arguments("[1,2]"), parse("[1,2]"));
  EXPECT_EQ(*parse_tool_arguments("  {\"a\":1} \n"), parse(R"({"a":1})"));
  EXPECT_EQ(*parse_tool_arguments("\"text\""), Json("text"));
  // A repeated key does not refuse the call; the last value wins.
  EXPECT_EQ(*parse_tool_arguments(R"({"a":1,"a":2})"), parse(R"({"a":2})"));
}

TEST(ParseToolArguments, ErrorQuotesTheArguments) {
  auto lone = parse_tool_arguments("{");
  ASSERT_FALSE(lone.ok());
  EXPECT_TRUE(lone.error().message.starts_with("the arguments were not valid JSON ("));
  // Short input is quoted whole, without the dots that mark a cut.
  EXPECT_TRUE(lone.error().message.ends_with("). Raw arguments (truncated): {"));
}

TEST(ParseToolArguments, SnippetIsCutAt160Characters) {
  // One brace and 159 letters make exactly 160 characters, the longest text quoted without a cut.
  const std::string exactly_160 = "{" + std::string(159, 'x');
  EXPECT_EQ(snippet_of(parse_tool_arguments(exactly_160).error().message), exactly_160);

  const std::string long_text = "{" + std::string(199, 'y');
  // 200 characters in: the first 160 are kept and "..." is added after them.
  EXPECT_EQ(snippet_of(parse_tool_arguments(long_text).error().message), long_text.substr(0, 160) + "...");
}

TEST(ParseToolArguments, SnippetNeverSplitsAMultiByteCharacter) {
  // 159 one-byte characters, then a two-byte and a three-byte character: the
  // 160th character is the whole two-byte one.
  const std::string args = "{" + std::string(158, 'z') + "\xc3\xa9" + "\xe2\x86\x92" + "more";
  const std::string message = parse_tool_arguments(args).error().message;
  EXPECT_TRUE(text::is_valid_utf8(message));
  // The limit counts characters, not bytes: 159 single bytes plus the two bytes of the next
  // character make 161 bytes, and the three-byte arrow is left out whole.
  EXPECT_EQ(snippet_of(message), args.substr(0, 159 + 2) + "...");
}

TEST(ParseToolArguments, ArgumentsCutInsideACharacterStillGiveValidText) {
  // A stream that ended in the middle of a three-byte character.
  const std::string args = std::string("{\"path\":\"a\xe2\x86");
  auto parsed = parse_tool_arguments(args);
  ASSERT_FALSE(parsed.ok());
  EXPECT_TRUE(text::is_valid_utf8(parsed.error().message));
  EXPECT_TRUE(snippet_of(parsed.error().message).starts_with("{\"path\":\"a"));
  // The whole message can be written as JSON for the model and the window.
  EXPECT_NO_THROW((void)Json(parsed.error().message).dump());
}

TEST(PrepareToolInvocation, AttachesAnObjectCaller) {
  // The fields are call id, tool name, argument text and caller text; the caller is itself JSON in
  // a string and is parsed during preparation.
  ToolCall call{"c", "Read", R"({"path":"a"})", std::string(R"({"type":"code","id":"x"})")};
  EXPECT_EQ(json::dump_compact(*prepare_tool_invocation(call)), R"({"path":"a","caller":{"type":"code","id":"x"}})");
}

TEST(PrepareToolInvocation, IgnoresCallersThatAreNotObjects) {
  // Text that does not parse and valid JSON of another kind are both dropped quietly, so a bad
  // caller never costs the tool call itself.
  for (const char* caller : {"not json", "[1,2]", "\"text\""}) {
    ToolCall call{"c", "Read", R"({"path":"a"})", std::string(caller)};
    EXPECT_EQ(*prepare_tool_invocation(call), parse(R"({"path":"a"})")) << caller;
  }
}

TEST(PrepareToolInvocation, ModelWrittenCallerIsReplacedOnlyWhenTheCallHasOne) {
  // The model wrote a "caller" key of its own; the one from the call overrides it, since a tool
  // should see the real origin.
  ToolCall with{"c", "Read", R"({"caller":"mine","k":1})", std::string(R"({"real":true})")};
  EXPECT_EQ(*prepare_tool_invocation(with), parse(R"({"caller":{"real":true},"k":1})"));
  ToolCall without{"c", "Read", R"({"caller":"mine","k":1})", std::nullopt};
  EXPECT_EQ(*prepare_tool_invocation(without), parse(R"({"caller":"mine","k":1})"));
}

TEST(PrepareToolInvocation, BlankArgumentsWithACallerHoldOnlyTheCaller) {
  // Blank arguments become an empty object first, which gives the caller a place to go.
  ToolCall call{"c", "Read", "  ", std::string(R"({"a":1})")};
  EXPECT_EQ(*prepare_tool_invocation(call), parse(R"({"caller":{"a":1}})"));
}

TEST(PrepareToolInvocation, InvalidArgumentsReturnTheParseError) {
  ToolCall call{"c", "Read", "{oops", std::string(R"({"a":1})")};
  // The valid caller does not hide the failure: the parse error is returned and nothing is
  // attached.
  auto result = prepare_tool_invocation(call);
  ASSERT_FALSE(result.ok());
  EXPECT_TRUE(result.error().message.starts_with("the arguments were not valid JSON ("));
}

TEST(MergeCallerIntoArguments, Cases) {
  const Json extra = parse(R"({"caller":{"x":1}})");
  // Null arguments are turned into an object to hold the caller, whereas an array is returned
  // unchanged.
  EXPECT_EQ(merge_caller_into_arguments(Json(nullptr), &extra), parse(R"({"caller":{"x":1}})"));
  EXPECT_EQ(merge_caller_into_arguments(parse("[1]"), &extra), parse("[1]"));  // nowhere to attach
  EXPECT_EQ(merge_caller_into_arguments(parse(R"({"a":1})"), nullptr), parse(R"({"a":1})"));
  const Json not_object_caller = parse(R"({"caller":"x"})");
  // The extra value is an object, but its caller is text, so nothing is merged.
  EXPECT_EQ(merge_caller_into_arguments(parse(R"({"a":1})"), &not_object_caller), parse(R"({"a":1})"));
}

}  // namespace
}  // namespace vessarin::agent
