// Conversation plumbing that every turn of every run goes through: the stored
// form of a long chat session and the assembly of streamed tool calls.
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "agent/model/chat_message.hpp"
#include "agent/model/tool_call_accumulator.hpp"
#include "util/json.hpp"

namespace {

using namespace vessarin;
using namespace vessarin::agent;

Conversation make_conversation(std::size_t n) {
  Conversation c;
  c.reserve(n);
  c.push_back(ChatMessage::system(std::string(4000, 's')));
  for (std::size_t i = 1; c.size() < n; ++i) {
    c.push_back(ChatMessage::user("Please look at file_" + std::to_string(i) + ".cpp and fix the failing test."));
    c.push_back(ChatMessage::assistant(
        std::string("Reading the file first."),
        {ToolCall{"call_" + std::to_string(i), "Read", R"({"path":"src/file_)" + std::to_string(i) + R"(.cpp"})", {}}}));
    c.push_back(ChatMessage::tool("call_" + std::to_string(i), std::string(600, 'x') + "\n\u00e9\u2192 done"));
  }
  c.resize(n);
  return c;
}

// Save and reopen of a 10k-message session: to the stored form, to text, back.
void BM_StoredFormRoundTrip10k(benchmark::State& state) {
  const Conversation conversation = make_conversation(10'000);
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string text = json::dump_compact(conversation_to_stored(conversation));
    auto parsed = json::parse(text);
    Conversation back = conversation_from_stored(*parsed);
    benchmark::DoNotOptimize(back.data());
    bytes += text.size();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_StoredFormRoundTrip10k)->Unit(benchmark::kMillisecond);

// 200k streamed deltas of eight interleaved calls through the accumulator.
void BM_Accumulate200kDeltas(benchmark::State& state) {
  constexpr std::size_t kDeltas = 200'000;
  std::vector<StreamChunk> chunks(kDeltas);
  for (std::size_t i = 0; i < kDeltas; ++i) {
    ToolCallDelta d;
    const auto call = static_cast<std::uint32_t>(i % 8);
    d.index = call;
    if (i < 8) {
      d.id = "call_" + std::to_string(call);
      d.name = "Write";
    }
    d.arguments = (i < 8) ? std::string("{\"content\":\"") : std::string("abcdefgh");
    chunks[i].tool_calls.push_back(std::move(d));
  }
  for (auto _ : state) {
    ToolCallAccumulator acc;
    for (const StreamChunk& c : chunks) accumulate_stream_delta(acc, c);
    auto calls = finalize_tool_calls(acc);
    benchmark::DoNotOptimize(calls.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kDeltas));
}
BENCHMARK(BM_Accumulate200kDeltas)->Unit(benchmark::kMillisecond);

// The same deltas keyed only by call id (providers that send no index).
void BM_Accumulate200kDeltasById(benchmark::State& state) {
  constexpr std::size_t kDeltas = 200'000;
  std::vector<StreamChunk> chunks(kDeltas);
  for (std::size_t i = 0; i < kDeltas; ++i) {
    ToolCallDelta d;
    d.id = "call_" + std::to_string(i % 8);
    d.arguments = "abcdefgh";
    chunks[i].tool_calls.push_back(std::move(d));
  }
  for (auto _ : state) {
    ToolCallAccumulator acc;
    for (const StreamChunk& c : chunks) accumulate_stream_delta(acc, c);
    auto calls = finalize_tool_calls(acc);
    benchmark::DoNotOptimize(calls.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kDeltas));
}
BENCHMARK(BM_Accumulate200kDeltasById)->Unit(benchmark::kMillisecond);

}  // namespace
