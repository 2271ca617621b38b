/*
 * Feeds single server-sent events, as an event name and a data string, to the parsers for the
 * Responses, Anthropic and Chat Completions streams and checks the StreamChunk that comes back. An
 * empty optional means the event adds nothing to the stream, while an empty chunk means it was
 * recognised but carried nothing, and the tests keep the two apart. The parsers differ in
 * strictness: the first two read a malformed count as zero or absent, whereas Chat Completions
 * rejects the whole line. Each call here stands alone, with no state carried from one event to the
 * next.
 */
#include "agent/providers/event_parsers.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "provider_test_support.hpp"

namespace vessarin::agent::providers {
namespace {

using test::describe;

// Builds a chunk with only its text set, so that tests can compare a whole chunk instead of one
// field.
StreamChunk text_chunk(std::string text) {
  StreamChunk c;
  c.text = std::move(text);
  return c;
}

// ---- Responses ------------------------------------------------------------

TEST(ResponsesParser, EventNameOrDataTypeSelectsTheRow) {
  // "message" is the default event name of server-sent events, so like an empty name it says
  // nothing about the kind, and the "type" inside the data decides.
  const char* data = R"({"type":"response.output_text.delta","delta":"Hi"})";
  EXPECT_EQ(parse_responses_event("message", data), text_chunk("Hi"));
  EXPECT_EQ(parse_responses_event("", data), text_chunk("Hi"));
  EXPECT_EQ(parse_responses_event("response.output_text.delta", R"({"delta":"Hi"})"), text_chunk("Hi"));
  // A name no row knows wins over the data's type.
  EXPECT_EQ(parse_responses_event("response.unknown", data), std::nullopt);
  // Event names are matched by exact case, so this spelling is an unknown name.
  EXPECT_EQ(parse_responses_event("Response.Output_Text.Delta", R"({"delta":"Hi"})"), std::nullopt);
  // Neither a name nor a type: nothing.
  EXPECT_EQ(parse_responses_event("message", R"({"delta":"Hi"})"), std::nullopt);
}

TEST(ResponsesParser, DeltaRowsYieldAChunkEvenWithoutDelta) {
  // The row is chosen by the event name alone, so empty data still gives a chunk, just one without
  // text.
  auto c = parse_responses_event("response.output_text.delta", "{}");
  ASSERT_TRUE(c);
  EXPECT_FALSE(c->text);
  auto r = parse_responses_event("response.reasoning_summary_text.delta", R"({"delta":"think"})");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->reasoning, "think");
  EXPECT_EQ(parse_responses_event("response.reasoning_text.delta", R"({"delta":"t2"})")->reasoning, "t2");
  // A delta that is not a string is absent.
  EXPECT_FALSE(parse_responses_event("response.output_text.delta", R"({"delta":5})")->text);
}

TEST(ResponsesParser, CompletedUsageSubtractsCachedInput) {
  // The cached count is deliberately larger than the input count: 1000 - 1200 must stop at 0,
  // where 32-bit unsigned arithmetic would wrap to 4294967096. The cached 1200 and the total 1050
  // are reported as sent.
  auto c = parse_responses_event(
      "response.completed",
      R"({"response":{"usage":{"input_tokens":1000,"input_tokens_details":{"cached_tokens":1200},
          "output_tokens":50,"output_tokens_details":{"reasoning_tokens":20},"total_tokens":1050}}})");
  ASSERT_TRUE(c && c->usage);
  EXPECT_EQ(c->finish_reason, "stop");
  EXPECT_EQ(c->usage->prompt_tokens, 0u);
  EXPECT_EQ(c->usage->cache_read_tokens, 1200u);
  EXPECT_EQ(c->usage->completion_tokens, 50u);
  EXPECT_EQ(c->usage->total_tokens, 1050u);
  EXPECT_EQ(c->usage->reasoning_tokens, 20u);

  auto no_usage = parse_responses_event("response.completed", R"({"response":{}})");
  ASSERT_TRUE(no_usage);
  EXPECT_FALSE(no_usage->usage);
  // A usage member that is not an object still reports usage, all zero.
  auto odd = parse_responses_event("response.completed", R"({"response":{"usage":"many"}})");
  // The presence of the member decides whether usage is set, and its content only fills in the
  // counts.
  ASSERT_TRUE(odd && odd->usage);
  EXPECT_EQ(*odd->usage, TokenUsage{});
}

TEST(ResponsesParser, CountsThatAreNotNonNegativeIntegers) {
  struct Case {
    const char* value;
    // The same bad value reads differently by field: a plain count falls back to 0, while the
    // optional reasoning count stays absent. "3.0" is bad too, since JSON parsing makes it a
    // floating-point number and not an integer.
    std::uint32_t count;
    std::optional<std::uint32_t> reasoning;
  } cases[] = {{"-5", 0, std::nullopt},
               {"2.5", 0, std::nullopt},
               {"3.0", 0, std::nullopt},
               {"\"7\"", 0, std::nullopt},
               {"null", 0, std::nullopt},
               {"4294967297", 1, 1u},  // above u32: the low 32 bits
               {"18446744073709551615", 4294967295u, 4294967295u},
               {"1e30", 0, std::nullopt},
               {"12", 12, 12u}};
  for (const auto& c : cases) {
    // The value is spliced in unquoted, so each row decides its own JSON type, and it is used
    // twice to test both fields in one pass.
    std::string data = std::string(R"({"response":{"usage":{"output_tokens":)") + c.value +
                       R"(,"output_tokens_details":{"reasoning_tokens":)" + c.value + "}}}}";
    auto chunk = parse_responses_event("response.completed", data);
    ASSERT_TRUE(chunk && chunk->usage) << c.value;
    EXPECT_EQ(chunk->usage->completion_tokens, c.count) << c.value;
    EXPECT_EQ(chunk->usage->reasoning_tokens, c.reasoning) << c.value;
  }
}

TEST(ResponsesParser, FunctionCallItem) {
  auto c = parse_responses_event(
      "response.output_item.done",
      R"({"output_index":3,"item":{"type":"function_call","id":"fc_1","call_id":"call_1","name":"Read","arguments":"{\"a\":1}"}})");
  ASSERT_TRUE(c);
  ASSERT_EQ(c->tool_calls.size(), 1u);
  // The fields are index, id, name and arguments. "output_index" 3 becomes the index, and
  // "call_id" is preferred to the item's own "id". The arguments stay a JSON string and are not
  // parsed.
  EXPECT_EQ(c->tool_calls[0], (ToolCallDelta{3u, "call_1", "Read", "{\"a\":1}"}));
  EXPECT_EQ(c->finish_reason, "tool_calls");
  ASSERT_TRUE(c->item);
  // The raw item travels along with the call, so the item's own id, which the call does not use,
  // is not lost.
  EXPECT_EQ((*c->item)["id"], "fc_1");

  // A "call_id" that is not a string gives no id; "id" is not consulted.
  auto bad_id = parse_responses_event("response.output_item.done",
                                      R"({"item":{"type":"function_call","id":"fc_1","call_id":7,"name":"R"}})");
  ASSERT_TRUE(bad_id);
  // Without "output_index" the index is 0, and missing arguments stay absent instead of becoming
  // an empty string.
  EXPECT_EQ(bad_id->tool_calls[0], (ToolCallDelta{0u, std::nullopt, "R", std::nullopt}));
  // Without "call_id" the item id is used.
  auto item_id = parse_responses_event("response.output_item.done", R"({"item":{"type":"function_call","id":"fc_9"}})");
  EXPECT_EQ(item_id->tool_calls[0].id, "fc_9");
}

TEST(ResponsesParser, OtherOutputItems) {
  EXPECT_EQ(parse_responses_event("response.output_item.done", R"({"item":{"type":"message","content":[]}})"),
            std::nullopt);
  // An item that is not an object, or has no "type", is passed over without an error.
  EXPECT_EQ(parse_responses_event("response.output_item.done", R"({"item":"text"})"), std::nullopt);
  EXPECT_EQ(parse_responses_event("response.output_item.done", R"({"item":{"id":"x"}})"), std::nullopt);
  // These item types are handed on whole in the chunk's item field, with no text, tool call or
  // finish reason made from them.
  for (const char* type : {"reasoning", "program", "program_output", "function_call_output"}) {
    std::string data = std::string(R"({"item":{"type":")") + type + R"(","id":"i"}})";
    auto c = parse_responses_event("response.output_item.done", data);
    ASSERT_TRUE(c) << type;
    StreamChunk expected;
    expected.item = Json::parse(data)["item"];
    EXPECT_EQ(*c, expected) << type;
    // A chunk that carries only an item does not count as meaningful, so code that must keep these
    // items cannot rely on is_meaningful() to find them.
    EXPECT_FALSE(c->is_meaningful());
  }
}

TEST(ResponsesParser, ErrorEvents) {
  struct Case {
    // The rows show where the message is looked for: under "response", under "error" (which wins
    // over a top-level "message"), then at the top level. When none of these holds a string, as
    // with the number 5 in the last row, the raw data is shown, so the error still has some text.
    const char* name;
    const char* data;
    const char* text;
  } cases[] = {
      {"error", R"({"message":"quota"})", "[codex error] quota"},
      {"error", "not json at all", "[codex error] not json at all"},
      {"response.failed", R"({"response":{"error":{"message":"server broke"}}})", "[codex error] server broke"},
      {"response.error", R"({"error":{"message":"first"},"message":"second"})", "[codex error] first"},
      {"message", R"({"type":"error","error":{"message":5}})", R"([codex error] {"type":"error","error":{"message":5}})"},
  };
  for (const auto& c : cases) {
    auto chunk = parse_responses_event(c.name, c.data);
    ASSERT_TRUE(chunk) << c.data;
    EXPECT_EQ(chunk->text, c.text);
    // An error event both shows its text and ends the turn with the reason "error".
    EXPECT_EQ(chunk->finish_reason, "error");
  }
}

TEST(ResponsesParser, DuplicateMembersLastWins) {
  // Repeated members are tolerated here and the later one counts; the Chat Completions parser
  // refuses a line that repeats a known member.
  EXPECT_EQ(parse_responses_event("", R"({"type":"response.output_text.delta","delta":"a","delta":"b"})"),
            text_chunk("b"));
}

// ---- Anthropic --------------------------------------------------------------

TEST(AnthropicParser, ContentBlocks) {
  EXPECT_EQ(parse_anthropic_event("content_block_start", R"({"index":0,"content_block":{"type":"text","text":""}})"),
            std::nullopt);
  EXPECT_EQ(parse_anthropic_event("content_block_start", R"({"index":0,"content_block":{"type":"thinking"}})"),
            std::nullopt);
  auto start = parse_anthropic_event(
      "content_block_start", R"({"index":2,"content_block":{"type":"tool_use","id":"toolu_1","name":"Read","input":{}}})");
  ASSERT_TRUE(start);
  // The arguments start as an empty string, not as the block's "input" object. The real text
  // follows in pieces, and a leading "{}" would spoil the JSON they add up to.
  EXPECT_EQ(start->tool_calls, (std::vector<ToolCallDelta>{{2u, "toolu_1", "Read", ""}}));

  auto json_delta = parse_anthropic_event(
      "content_block_delta", R"({"index":2,"delta":{"type":"input_json_delta","partial_json":"{\"a\""}})");
  // Later pieces carry no id or name, so the block index, 2 here as in the start event, is what
  // ties them to their call.
  EXPECT_EQ(json_delta->tool_calls, (std::vector<ToolCallDelta>{{2u, std::nullopt, std::nullopt, "{\"a\""}}));
  EXPECT_EQ(parse_anthropic_event("content_block_delta", R"({"delta":{"type":"text_delta","text":"hi"}})"),
            text_chunk("hi"));
  EXPECT_EQ(parse_anthropic_event("content_block_delta", R"({"delta":{"type":"thinking_delta","thinking":"t"}})")
                ->reasoning,
            "t");
  EXPECT_EQ(parse_anthropic_event("content_block_delta", R"({"delta":{"type":"signature_delta","signature":"s"}})"),
            std::nullopt);
  // These events yield nothing even when they carry usage, so token counts come from message_delta
  // instead.
  for (const char* quiet : {"message_start", "content_block_stop", "message_stop", "ping"}) {
    EXPECT_EQ(parse_anthropic_event(quiet, R"({"usage":{"input_tokens":5}})"), std::nullopt) << quiet;
  }
}

TEST(AnthropicParser, StopReasons) {
  struct Case {
    // Known reasons are translated to the shared names and an unknown one, such as "refusal",
    // passes through as it is. A reason that is null, not a string, missing or inside unreadable
    // data becomes "stop".
    const char* data;
    const char* reason;
  } cases[] = {{R"({"delta":{"stop_reason":"end_turn"}})", "stop"},
               {R"({"delta":{"stop_reason":"stop_sequence"}})", "stop"},
               {R"({"delta":{"stop_reason":"tool_use"}})", "tool_calls"},
               {R"({"delta":{"stop_reason":"max_tokens"}})", "length"},
               {R"({"delta":{"stop_reason":"refusal"}})", "refusal"},
               {R"({"delta":{"stop_reason":null}})", "stop"},
               {R"({"delta":{"stop_reason":3}})", "stop"},
               {R"({})", "stop"},
               {"garbage", "stop"}};
  for (const auto& c : cases) {
    auto chunk = parse_anthropic_event("message_delta", c.data);
    ASSERT_TRUE(chunk) << c.data;
    EXPECT_EQ(chunk->finish_reason, c.reason) << c.data;
    EXPECT_FALSE(chunk->usage) << c.data;
  }
}

TEST(AnthropicParser, UsageTotalsEveryInputKind) {
  auto c = parse_anthropic_event(
      "message_delta",
      R"({"delta":{"stop_reason":"end_turn"},"usage":{"input_tokens":10,"output_tokens":5,"cache_read_input_tokens":100,"cache_creation_input_tokens":7}})");
  ASSERT_TRUE(c && c->usage);
  // The total is computed from the four counts: 10 + 5 + 100 + 7 = 122. The input count stays at
  // 10, because cached tokens are added here and not subtracted as in the Responses parser.
  EXPECT_EQ(c->usage->total_tokens, 122u);
  EXPECT_EQ(c->usage->prompt_tokens, 10u);
  EXPECT_EQ(c->usage->cache_read_tokens, 100u);
  EXPECT_EQ(c->usage->cache_creation_tokens, 7u);
  EXPECT_FALSE(c->usage->reasoning_tokens);
  // Counts near the limit saturate instead of wrapping around.
  auto big = parse_anthropic_event(
      "message_delta", R"({"usage":{"input_tokens":4294967295,"output_tokens":4294967295,"cache_read_input_tokens":-3}})");
  // Two counts of 4294967295 would wrap to 4294967294 in 32 bits, so the sum is held at the
  // maximum.
  EXPECT_EQ(big->usage->total_tokens, 4294967295u);
  EXPECT_EQ(big->usage->cache_read_tokens, 0u);
  // As in the Responses parser, usage of the wrong type is still reported, with zero counts.
  auto odd = parse_anthropic_event("message_delta", R"({"usage":[1,2]})");
  ASSERT_TRUE(odd && odd->usage);
  EXPECT_EQ(*odd->usage, TokenUsage{});
}

TEST(AnthropicParser, ErrorEvent) {
  auto c = parse_anthropic_event("error", R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->text, "[anthropic error] Overloaded");
  EXPECT_EQ(c->finish_reason, "error");
  // Data that is not JSON, such as a gateway's HTML page, becomes the error text as it stands.
  EXPECT_EQ(parse_anthropic_event("error", "<html>502</html>")->text, "[anthropic error] <html>502</html>");
  // Named by the data alone.
  EXPECT_EQ(parse_anthropic_event("message", R"({"type":"error","error":{"message":"x"}})")->text,
            "[anthropic error] x");
}

// ---- Chat Completions -------------------------------------------------------

TEST(ChatCompletionsParser, DoneMarkerAndMergedChoices) {
  // The end marker gives no chunk, and whitespace around it is ignored.
  for (const char* done : {"[DONE]", "  [DONE]  ", "[DONE]\n"}) EXPECT_EQ(parse_chat_completions_event("", done), std::nullopt);
  auto c = parse_chat_completions_event(
      "", R"({"choices":[{"delta":{"content":"a","reasoning_content":"r1"},"finish_reason":"length"},
                          {"delta":{"content":"b"},"finish_reason":null},
                          {"delta":{"reasoning_content":"r2"}}]})");
  ASSERT_TRUE(c);
  // Choices are merged in array order: text and reasoning are each joined, and the null finish
  // reason of the second choice does not erase the "length" of the first.
  EXPECT_EQ(c->text, "ab");
  EXPECT_EQ(c->reasoning, "r1r2");
  EXPECT_EQ(c->finish_reason, "length");
  // The event name is not used.
  EXPECT_EQ(parse_chat_completions_event("whatever", R"({"choices":[{"delta":{"content":"x"}}]})"), text_chunk("x"));
  // Empty content yields no text at all.
  auto empty = parse_chat_completions_event("", R"({"choices":[{"delta":{"content":""}}]})");
  ASSERT_TRUE(empty);
  // The line was readable, so there is a chunk, but an empty string in "content" is treated as no
  // text.
  EXPECT_EQ(*empty, StreamChunk{});
}

TEST(ChatCompletionsParser, ToolCallPieces) {
  auto c = parse_chat_completions_event(
      "", R"({"choices":[{"delta":{"tool_calls":[
            {"index":0,"id":"","type":"function","function":{"name":"","arguments":""}},
            {"index":1,"id":"call_2","function":{"name":"Read","arguments":"{\"p\""}},
            {"id":"call_3"}]}}]})");
  ASSERT_TRUE(c);
  // An empty id or name becomes absent, while empty arguments stay an empty string. A missing
  // index also stays absent; it is not set to 0 as the Responses parser does, so whoever joins the
  // pieces has to handle that case.
  EXPECT_EQ(c->tool_calls, (std::vector<ToolCallDelta>{{0u, std::nullopt, std::nullopt, ""},
                                                        {1u, "call_2", "Read", "{\"p\""},
                                                        {std::nullopt, "call_3", std::nullopt, std::nullopt}}));
  EXPECT_FALSE(c->item);
}

TEST(ChatCompletionsParser, Usage) {
  auto c = parse_chat_completions_event(
      "", R"({"choices":[],"usage":{"prompt_tokens":9,"completion_tokens":4,"total_tokens":13,
              "prompt_tokens_details":{"cached_tokens":8},"completion_tokens_details":{"reasoning_tokens":2}}})");
  ASSERT_TRUE(c && c->usage);
  // The cache counts keep their defaults although the data reports 8 cached tokens, and the prompt
  // count stays at the full 9 with nothing subtracted.
  TokenUsage expected;
  expected.prompt_tokens = 9;
  expected.completion_tokens = 4;
  expected.total_tokens = 13;
  expected.reasoning_tokens = 2;
  EXPECT_EQ(*c->usage, expected);  // no cache counts, even when sent
  // Members missing from usage read as 0, unlike members with a wrong type, which make the line
  // unreadable.
  auto no_details = parse_chat_completions_event("", R"({"usage":{"prompt_tokens":1}})");
  EXPECT_FALSE(no_details->usage->reasoning_tokens);
  EXPECT_EQ(no_details->usage->prompt_tokens, 1u);
}

TEST(ChatCompletionsParser, UnreadableLinesGiveNoChunk) {
  // One wrong type anywhere in a known member rejects the whole line, even if the rest could be
  // read. Numbers are range-checked and not cut down: 4294967296 is one above the 32-bit maximum
  // and is refused, where the Responses parser would keep its low 32 bits.
  const char* unreadable[] = {
      "not json",
      R"({"choices":null})",
      R"({"choices":{}})",
      R"({"choices":[{"delta":null}]})",
      R"({"choices":[5]})",
      R"({"choices":[{"delta":{"content":5}}]})",
      R"({"choices":[{"delta":{"content":"a","content":"b"}}]})",
      R"({"choices":[],"choices":[]})",
      R"({"choices":[{"finish_reason":1}]})",
      R"({"choices":[{"delta":{"tool_calls":{}}}]})",
      R"({"choices":[{"delta":{"tool_calls":[{"index":-1}]}}]})",
      R"({"choices":[{"delta":{"tool_calls":[{"index":1.5}]}}]})",
      R"({"choices":[{"delta":{"tool_calls":[{"index":4294967296}]}}]})",
      R"({"choices":[{"delta":{"tool_calls":[{"function":{"arguments":{}}}]}}]})",
      R"({"usage":{"prompt_tokens":null}})",
      R"({"usage":{"prompt_tokens":-1}})",
      R"({"usage":{"total_tokens":2.5}})",
      R"({"usage":{"completion_tokens":4294967296}})",
      R"({"usage":{"completion_tokens_details":{"reasoning_tokens":"3"}}})",
      R"({"usage":7})",
      R"([1,2])",
      "null",
      "",
  };
  for (const char* data : unreadable) {
    EXPECT_EQ(parse_chat_completions_event("", data), std::nullopt) << data;
    // The end marker gives no chunk either, so this second check shows that the empty result comes
    // from a failed read.
    EXPECT_FALSE(read_raw_chunk(data).ok()) << data;
  }
}

TEST(ChatCompletionsParser, NullMeansAbsentWhereAllowed) {
  auto c = parse_chat_completions_event(
      "", R"({"usage":null,"choices":[{"finish_reason":null,"delta":{"content":null,"reasoning_content":null,
              "tool_calls":[{"index":null,"id":null,"function":null}]}}]})");
  ASSERT_TRUE(c);
  EXPECT_FALSE(c->usage);
  EXPECT_FALSE(c->finish_reason);
  // A tool call whose members are all null still counts as one entry, with each field absent.
  EXPECT_EQ(c->tool_calls, (std::vector<ToolCallDelta>{{}}));
  // An error object without choices is readable and yields an empty chunk.
  auto error_line = parse_chat_completions_event("", R"({"error":{"message":"rate limited","code":429}})");
  ASSERT_TRUE(error_line);
  EXPECT_EQ(*error_line, StreamChunk{});
}

TEST(Parsers, DeepOrHugeInputNeverCrashes) {
  // One hundred thousand nested arrays would exhaust the stack of a parser or destructor that uses
  // a call frame per level.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  EXPECT_EQ(parse_chat_completions_event("", deep), std::nullopt);
  // The event name picks the delta row, so an empty chunk comes back even though the data is no
  // object. The other two calls have no such name to go by and give nothing.
  EXPECT_EQ(parse_responses_event("response.output_text.delta", deep), StreamChunk{});
  EXPECT_EQ(parse_anthropic_event("", deep), std::nullopt);
  // A delta of 10 MiB (10u << 20 is 10485760 bytes) must arrive whole, without a size limit
  // cutting it.
  const std::string big = R"({"type":"response.output_text.delta","delta":")" + std::string(10u << 20, 'y') + "\"}";
  auto c = parse_responses_event("", big);
  ASSERT_TRUE(c && c->text);
  EXPECT_EQ(c->text->size(), 10u << 20);
  // Bytes that are not UTF-8, a lone lead byte inside a string and a cut-off object: the calls
  // only have to return, so their results are dropped.
  for (const char* junk : {"\xFF\xFE", "{\"type\":\"error\",\"message\":\"\xC3\"}", "{\"type\":"}) {
    (void)parse_responses_event("", junk);
    (void)parse_anthropic_event("", junk);
    (void)parse_chat_completions_event("", junk);
  }
}

}  // namespace
}  // namespace vessarin::agent::providers
