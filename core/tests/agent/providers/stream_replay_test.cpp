// Recorded-style streams of each family, served by the loopback script server
// in pieces cut at random byte positions, must give exactly the chunks that an
// unsplit read gives.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agent/model/tool_call_accumulator.hpp"
#include "agent/providers/anthropic_adapter.hpp"
#include "agent/providers/chat_completions_adapter.hpp"
#include "agent/providers/http_stream.hpp"
#include "agent/providers/responses_adapter.hpp"
#include "provider_test_support.hpp"
#include "support/script_server.hpp"

namespace vessarin::agent::providers {
namespace {

using test::describe;

std::string stream_file(const std::string& name) {
  auto text = test::read_file(test::providers_test_dir() + "/streams/" + name);
  EXPECT_TRUE(text) << "missing stream " << name << " (is VESSARIN_SOURCE_DIR set?)";
  return text.value_or("");
}

// Reads a stream over HTTP as the turn loop does: end marker first, then the
// adapter's parser.
class ChunkCollector final : public SseStreamHandler {
 public:
  explicit ChunkCollector(const ProviderAdapter& adapter) : adapter_(adapter) {}
  bool on_event(const SseEventView& e) override {
    if (adapter_.is_done(e.data)) {
      saw_done = true;
      return false;
    }
    if (auto chunk = adapter_.parse_event(e.event, e.data)) chunks.push_back(std::move(*chunk));
    return true;
  }
  std::vector<StreamChunk> chunks;
  bool saw_done = false;

 private:
  const ProviderAdapter& adapter_;
};

std::vector<StreamChunk> unsplit(const ProviderAdapter& adapter, const std::string& stream) {
  auto events = frame_all({stream});
  EXPECT_TRUE(events.ok());
  return events.ok() ? test::chunks_of(adapter, *events) : std::vector<StreamChunk>{};
}

void replay_at_random_splits(const ProviderAdapter& adapter, const std::string& stream,
                             const std::vector<StreamChunk>& expected, bool ends_with_done) {
  testing::ScriptServer server;
  for (std::uint32_t seed = 1; seed <= 12; ++seed) {
    const std::size_t cuts = seed <= 3 ? stream.size() / 2 : 5 + seed * 7;  // from byte-sized pieces to a few
    server.add(testing::sse_response(stream, testing::random_splits(stream.size(), cuts, seed)));
    HttpStreamRequest request;
    request.url = server.base_url() + "/stream";
    request.body = "{}";
    request.header_timeout_ms = 10'000;
    ChunkCollector collector(adapter);
    SseStreamResult result = perform_sse_stream(request, collector);
    // The marker is the stream's last event, so the body has ended before it is seen.
    EXPECT_EQ(result.http.end, HttpStreamEnd::Complete) << result.http.error;
    ASSERT_TRUE(result.http.head);
    EXPECT_EQ(result.http.head->status, 200);
    EXPECT_EQ(collector.saw_done, ends_with_done);
    ASSERT_EQ(describe(collector.chunks), describe(expected)) << "seed " << seed;
    ASSERT_EQ(collector.chunks, expected) << "seed " << seed;
  }
}

TEST(StreamReplay, Responses) {
  const std::string stream = stream_file("responses.sse");
  CodexResponsesAdapter adapter(CodexResponsesConfig{});
  auto expected = unsplit(adapter, stream);

  std::string reasoning, text;
  for (const auto& c : expected) {
    reasoning += c.reasoning.value_or("");
    text += c.text.value_or("");
  }
  EXPECT_EQ(reasoning, "**Reading the build** The user asks why the test fails; start with the CMake output.");
  EXPECT_EQ(text, "I'll look at `src/caf\xC3\xA9.cpp` \xE2\x80\x94 \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E comments and an emoji "
                  "\xF0\x9F\x8E\x89 included.\n");
  ToolCallAccumulator calls;
  for (const auto& c : expected) calls.merge(c);
  auto assembled = calls.drain();
  ASSERT_EQ(assembled.size(), 1u);
  EXPECT_EQ(assembled[0].id, "call_Xy12");
  EXPECT_EQ(assembled[0].arguments, R"({"path":"src/café.cpp","limit":200})");
  EXPECT_EQ(assembled[0].caller, R"({"type":"program","id":"prog_7"})");
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(expected.back().finish_reason, "stop");
  ASSERT_TRUE(expected.back().usage);
  EXPECT_EQ(expected.back().usage->prompt_tokens, 5210u - 4096u);
  EXPECT_EQ(expected.back().usage->reasoning_tokens, 128u);
  // The reasoning item (sent as two data lines) arrives whole.
  EXPECT_TRUE(std::any_of(expected.begin(), expected.end(), [](const StreamChunk& c) {
    return c.item && (*c.item)["type"] == "reasoning" && (*c.item)["encrypted_content"] == "gAAAAABo-opaque==";
  }));

  replay_at_random_splits(adapter, stream, expected, false);
}

TEST(StreamReplay, AnthropicWithCrlf) {
  const std::string stream = stream_file("anthropic.sse");
  ASSERT_NE(stream.find("\r\n"), std::string::npos);
  AnthropicMessagesAdapter adapter(AnthropicConfig{});
  auto expected = unsplit(adapter, stream);
  std::string reasoning, text;
  for (const auto& c : expected) {
    reasoning += c.reasoning.value_or("");
    text += c.text.value_or("");
  }
  EXPECT_EQ(reasoning, "The failing test reads a UTF-8 path (na\xC3\xAFve.txt).");
  EXPECT_EQ(text, "Let me open the file \xE2\x80\x94 it has \xE2\x9C\x93 marks.");
  ToolCallAccumulator calls;
  for (const auto& c : expected) calls.merge(c);
  auto assembled = calls.drain();
  ASSERT_EQ(assembled.size(), 1u);
  EXPECT_EQ(assembled[0].name, "read_file");
  EXPECT_EQ(assembled[0].arguments, R"({"path": "tests/naïve.txt", "offset": 0})");
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(expected.back().finish_reason, "tool_calls");
  ASSERT_TRUE(expected.back().usage);
  EXPECT_EQ(expected.back().usage->total_tokens, 1200u + 89u + 3400u);

  replay_at_random_splits(adapter, stream, expected, false);
}

TEST(StreamReplay, ChatCompletionsEndingWithDoneAndNoBlankLine) {
  const std::string stream = stream_file("chat_completions.sse");
  ASSERT_TRUE(stream.ends_with("data: [DONE]"));
  ChatCompletionsConfig cfg;
  cfg.name = "xai";
  ChatCompletionsAdapter adapter(cfg);
  auto expected = unsplit(adapter, stream);
  std::string reasoning, text;
  for (const auto& c : expected) {
    reasoning += c.reasoning.value_or("");
    text += c.text.value_or("");
  }
  EXPECT_EQ(reasoning, "Checking the CMake cache\xE2\x80\xA6");
  EXPECT_EQ(text, "Found it: the path uses \xE2\x80\x9Csmart quotes\xE2\x80\x9D and \xE4\xB8\xAD\xE6\x96\x87.");
  ToolCallAccumulator calls;
  for (const auto& c : expected) calls.merge(c);
  auto assembled = calls.drain();
  ASSERT_EQ(assembled.size(), 2u);
  EXPECT_EQ(assembled[0].arguments, R"({"command":"ctest -R providers"})");
  EXPECT_EQ(assembled[1].name, "read_file");
  ASSERT_GE(expected.size(), 2u);
  EXPECT_EQ(expected[expected.size() - 2].finish_reason, "tool_calls");
  ASSERT_TRUE(expected.back().usage);
  EXPECT_EQ(expected.back().usage->reasoning_tokens, 31u);
  EXPECT_EQ(expected.back().usage->cache_read_tokens, 0u);

  replay_at_random_splits(adapter, stream, expected, true);
}

TEST(StreamReplay, ProviderErrorEventsReachTheConsumer) {
  testing::ScriptServer server;
  server.add(testing::sse_response(
      "event: error\ndata: {\"type\":\"error\",\"error\":{\"type\":\"overloaded_error\",\"message\":\"Overloaded\"}}\n\n",
      {7, 30}));
  AnthropicMessagesAdapter adapter(AnthropicConfig{});
  ChunkCollector collector(adapter);
  HttpStreamRequest request;
  request.url = server.base_url() + "/v1/messages";
  auto result = perform_sse_stream(request, collector);
  EXPECT_EQ(result.http.end, HttpStreamEnd::Complete);
  ASSERT_EQ(collector.chunks.size(), 1u);
  EXPECT_EQ(collector.chunks[0].text, "[anthropic error] Overloaded");
  EXPECT_EQ(collector.chunks[0].finish_reason, "error");
}

TEST(StreamReplay, TenMegabyteEventOverHttp) {
  const std::string delta(10u << 20, 'q');
  const std::string stream = "data: {\"choices\":[{\"delta\":{\"content\":\"" + delta + "\"}}]}\n\ndata: [DONE]\n\n";
  testing::ScriptServer server;
  server.add(testing::sse_response(stream, testing::random_splits(stream.size(), 64, 99)));
  ChatCompletionsAdapter adapter(ChatCompletionsConfig{});
  ChunkCollector collector(adapter);
  HttpStreamRequest request;
  request.url = server.base_url() + "/chat/completions";
  auto result = perform_sse_stream(request, collector);
  EXPECT_EQ(result.http.end, HttpStreamEnd::Stopped);
  ASSERT_EQ(collector.chunks.size(), 1u);
  EXPECT_EQ(collector.chunks[0].text->size(), delta.size());
  EXPECT_TRUE(collector.saw_done);
}

}  // namespace
}  // namespace vessarin::agent::providers
