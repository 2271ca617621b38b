/*
 * Checks the helpers that build provider requests and read streamed replies. Tool definitions
 * start in one nested function shape and are reshaped for three request styles, which treat
 * incomplete entries differently. Conversations become chat messages, with images attached to one
 * chosen user turn. Smaller tests cover header checking, the end marker of a stream, base address
 * trimming, and the removal and measuring of tool fields.
 */
#include "agent/model/provider_adapter.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agent/model/tool_definition.hpp"

namespace vessarin::agent {
namespace {

Json parse(const char* text) { return Json::parse(text); }

TEST(IsDoneMarker, TrimsButIsOtherwiseExact) {
  struct Case {
    const char* data;
    // Whitespace, including line ends, is removed from both ends only; what remains must match in
    // case and length, so a repeated marker is not accepted.
    bool done;
  } cases[] = {{"[DONE]", true},  {"  [DONE]  ", true}, {"[DONE]\n", true},  {"\t[DONE]\r\n", true},
               {"[done]", false}, {"[DONE]x", false},  {"", false},         {"DONE", false},
               {"[DONE] [DONE]", false}};
  for (const auto& c : cases) EXPECT_EQ(is_done_marker(c.data), c.done) << '"' << c.data << '"';
}

TEST(ToolReshaping, ChatCompletionsKeepsEverything) {
  const Json catalogue = parse(R"([{"type":"function","function":{"name":"Read"}}, {"no":"function"}])");
  const std::vector<Json> extra = {parse(R"({"type":"function","function":{"name":"mcp__s__t"}})")};
  const Json tools = chat_completions_tools(catalogue, extra);
  // Two catalogue entries plus one extra. The entry without a function is passed through as it is,
  // whereas the other two reshapers drop it.
  ASSERT_EQ(tools.size(), 3u);
  EXPECT_EQ(tools[1], parse(R"({"no":"function"})"));
  EXPECT_EQ(tools[2], extra[0]);
  // A catalogue that is not an array is passed on as it is, without extras.
  EXPECT_EQ(chat_completions_tools(parse(R"({"x":1})"), extra), parse(R"({"x":1})"));
}

TEST(ToolReshaping, ResponsesDropsEntriesWithoutAName) {
  const Json catalogue = parse(R"([
    {"type":"function","function":{"name":"Read","description":"reads","parameters":{"type":"object"}}},
    {"type":"function","function":{"description":"nameless"}},
    {"no":"function"},
    {"type":"function","function":{"name":"Bare"}}
  ])");
  // The nested function object is flattened next to the type. Of four entries two remain, because
  // a name is required, while a missing description or parameters is written as null.
  EXPECT_EQ(json::dump_compact(responses_tools(catalogue, {})),
            R"([{"type":"function","name":"Read","description":"reads","parameters":{"type":"object"}},)"
            R"({"type":"function","name":"Bare","description":null,"parameters":null}])");
  // Extras follow the catalogue; a non-array catalogue contributes nothing.
  const Json extra = parse(R"({"type":"function","function":{"name":"X"}})");
  // With a null catalogue the extra still goes through. chat_completions_tools handles the same
  // situation the other way round, returning the non-array input and ignoring the extras.
  EXPECT_EQ(responses_tools(Json(nullptr), {extra}).size(), 1u);
}

TEST(ToolReshaping, AnthropicKeepsNamelessEntriesWithNull) {
  const Json catalogue = parse(R"([
    {"type":"function","function":{"name":"Read","description":"reads","parameters":{"type":"object"}}},
    {"type":"function","function":{"description":"nameless"}},
    {"no":"function"}
  ])");
  // Here a function object is enough and a missing name becomes null, so the second entry stays
  // and only the third, which has no function, is dropped. The parameters move to input_schema.
  EXPECT_EQ(json::dump_compact(anthropic_tools(catalogue, {})),
            R"([{"name":"Read","description":"reads","input_schema":{"type":"object"}},)"
            R"({"name":null,"description":"nameless","input_schema":null}])");
}

TEST(ToolDefinitionShape, WritesKeysInOrderAndReadsBack) {
  ToolDefinition def{"Read", "Reads a file.", parse(R"({"type":"object","properties":{}})")};
  EXPECT_EQ(json::dump_compact(def.to_json()),
            R"({"type":"function","function":{"name":"Read","description":"Reads a file.",)"
            R"("parameters":{"type":"object","properties":{}}}})");
  EXPECT_EQ(ToolDefinition::from_json(def.to_json()), def);
  // A name that isn't a string yields no value, so callers have to test the result before using
  // it.
  EXPECT_FALSE(ToolDefinition::from_json(parse(R"({"function":{"name":3}})")).has_value());
  EXPECT_EQ(tool_definition_name(def.to_json()), "Read");
}

TEST(BuildChatMessages, EveryRoleInOrder) {
  const Conversation conversation = {
      ChatMessage::system("sys"),
      ChatMessage::user("hi"),
      ChatMessage::assistant(std::nullopt),
      ChatMessage::assistant(std::string("calling"), {ToolCall{"c1", "Read", "{\"p\":1}", std::string("{}")}}),
      ChatMessage::tool("c1", "ok"),
      ChatMessage::opaque(parse(R"({"type":"compaction","id":"x"})")),
  };
  // Calls are nested under function, and their arguments stay a string, hence the escaped quotes.
  // The caller set on the call doesn't appear in the request. The opaque item is inserted as it
  // is, without a role wrapped around it.
  EXPECT_EQ(json::dump_compact(build_chat_messages(conversation, {})),
            R"([{"role":"system","content":"sys"},{"role":"user","content":"hi"},)"
            R"({"role":"assistant","content":null},)"
            R"({"role":"assistant","content":"calling","tool_calls":[{"id":"c1","type":"function",)"
            R"("function":{"name":"Read","arguments":"{\"p\":1}"}}]},)"
            R"({"role":"tool","tool_call_id":"c1","content":"ok"},)"
            R"({"type":"compaction","id":"x"}])");
}

TEST(BuildChatMessages, ImagesGoOnlyToTheirUserMessage) {
  const Conversation conversation = {ChatMessage::system("s"), ChatMessage::user("look"),
                                     ChatMessage::assistant(std::string("a")), ChatMessage::tool("t", "r")};
  // The 1 is a position in the whole conversation, counted from 0, and not among the user messages
  // only; here it points at "look".
  ImageAttachments images{{"data:image/png;base64,AAA", "data:image/png;base64,BBB"}, 1};
  const Json out = build_chat_messages(conversation, images);
  EXPECT_EQ(json::dump_compact(out[1]),
            R"({"role":"user","content":[{"type":"text","text":"look"},)"
            R"({"type":"image_url","image_url":{"url":"data:image/png;base64,AAA","detail":"high"}},)"
            R"({"type":"image_url","image_url":{"url":"data:image/png;base64,BBB","detail":"high"}}]})");

  const Json plain = build_chat_messages(conversation, {});
  // Positions 0, 2 and 3 hold system, assistant and tool messages, 4 is one past the end and 99
  // far beyond it. In each case the images are left out and the output equals the plain one.
  for (std::size_t index : {0u, 2u, 3u, 4u, 99u}) {
    EXPECT_EQ(build_chat_messages(conversation, ImageAttachments{images.urls, index}), plain) << index;
  }
  // Without images the content stays a plain string instead of becoming a list with a single text
  // part.
  EXPECT_EQ(build_chat_messages(conversation, ImageAttachments{{}, 1}), plain);
}

TEST(RequestHeaders, RejectsValuesThatCouldSplitAHeaderWithoutEchoingThem) {
  RequestHeaders h;
  h.set("Authorization", "Bearer secret");
  // A carriage return and line feed inside a value would end the header early and start another
  // one.
  h.set("X-Extra", "line\r\nInjected: yes");
  h.set("content-type", "application/json");
  h.set("Content-Type", "text/plain");  // replaces, case-insensitively
  // The error outlasts the valid calls made after it, so a caller can set all headers first and
  // check once. It names the header but leaves out the value, which may hold a secret.
  ASSERT_TRUE(h.error().has_value());
  EXPECT_NE(h.error()->find("X-Extra"), std::string::npos);
  EXPECT_EQ(h.error()->find("Injected"), std::string::npos);
  // Authorization and one content type remain: the rejected header was not stored, and the second
  // spelling replaced the first instead of adding an entry.
  EXPECT_EQ(h.entries().size(), 2u);
  EXPECT_EQ(h.find("CONTENT-TYPE"), "text/plain");
  EXPECT_FALSE(h.find("X-Extra").has_value());
}

TEST(StreamChunk, MeaningfulUnlessOnlyAnItem) {
  StreamChunk chunk;
  EXPECT_FALSE(chunk.is_meaningful());
  chunk.item = parse(R"({"type":"function_call"})");
  EXPECT_FALSE(chunk.is_meaningful());
  chunk.usage = TokenUsage{};
  EXPECT_TRUE(chunk.is_meaningful());
  StreamChunk text_only;
  // Presence counts, not length, so a text that is set but empty still makes the chunk meaningful.
  text_only.text = "";
  EXPECT_TRUE(text_only.is_meaningful());
}

TEST(TrimTrailingSlashes, RemovesEverySlashAtTheEnd) {
  EXPECT_EQ(trim_trailing_slashes("http://127.0.0.1:1234/v1///"), "http://127.0.0.1:1234/v1");
  EXPECT_EQ(trim_trailing_slashes("http://x"), "http://x");
  // There is no lower limit, so input made only of slashes ends up empty.
  EXPECT_EQ(trim_trailing_slashes("///"), "");
}

}  // namespace
}  // namespace vessarin::agent

namespace vessarin::agent {
namespace {

TEST(RequestBodyHelpers, StripToolFieldsAndCompactionItems) {
  Json body = Json::parse(R"({"model":"m","tools":[],"tool_choice":"auto","parallel_tool_calls":true,"input":[]})");
  // Removes tools, tool_choice and parallel_tool_calls and leaves the remaining keys in their
  // order. A body that isn't an object, such as the array below, is left unchanged.
  strip_tool_fields(body);
  EXPECT_EQ(json::dump_compact(body), R"({"model":"m","input":[]})");
  Json array = Json::parse("[1]");
  strip_tool_fields(array);
  EXPECT_EQ(array, Json::parse("[1]"));

  EXPECT_TRUE(is_compaction_item(Json::parse(R"({"type":"compaction","x":1})")));
  // The type is compared with exact case, and the array below is turned down because it is not an
  // object with a type.
  EXPECT_FALSE(is_compaction_item(Json::parse(R"({"type":"Compaction"})")));
  EXPECT_FALSE(is_compaction_item(Json::parse(R"(["compaction"])")));
}

TEST(DefinitionsCharCount, SumsCompactJsonCharacters) {
  // The escape is parsed into one accented letter and counted as one character, so {"a":"é"} gives
  // 9 and [1] gives 3. Counting UTF-8 bytes would give 10 for the first, and counting the escaped
  // spelling 14.
  EXPECT_EQ(definitions_char_count({Json::parse(R"({"a":"\u00e9"})"), Json::parse("[1]")}), 9u + 3u);
  EXPECT_EQ(definitions_char_count({}), 0u);
}

}  // namespace
}  // namespace vessarin::agent
