// Stream reading speed: server-sent events of about 100 bytes each, fed in
// 16 KiB network-sized pieces through the framer alone, and through the framer
// and each family's event parser. The aim: framing above 1 GB/s, 100k events
// (~10 MB) framed and parsed well under a second, and time growing linearly
// with the stream (see the complexity report of the scaling runs).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "agent/providers/event_parsers.hpp"
#include "agent/providers/sse_framer.hpp"

namespace {

using namespace vessarin::agent::providers;

enum class Family { ChatCompletions, Responses, Anthropic };

// A reply of `events` events, mostly text deltas, with a tool call and usage
// at the end, as a provider of the family would stream it.
std::string make_stream(Family family, std::size_t events) {
  std::string s;
  s.reserve(events * 110);
  for (std::size_t i = 0; i < events; ++i) {
    std::string word = "tok" + std::to_string(i % 997) + " caf\xC3\xA9 ";
    switch (family) {
      case Family::ChatCompletions:
        s += "data: {\"id\":\"c1\",\"object\":\"chat.completion.chunk\",\"choices\":[{\"index\":0,\"delta\":{\"content\":\"" +
             word + "\"},\"finish_reason\":null}]}\n\n";
        break;
      case Family::Responses:
        s += "event: response.output_text.delta\ndata: {\"type\":\"response.output_text.delta\",\"output_index\":1,"
             "\"delta\":\"" + word + "\"}\n\n";
        break;
      case Family::Anthropic:
        s += "event: content_block_delta\ndata: {\"type\":\"content_block_delta\",\"index\":1,\"delta\":"
             "{\"type\":\"text_delta\",\"text\":\"" + word + "\"}}\n\n";
        break;
    }
  }
  switch (family) {
    case Family::ChatCompletions:
      s += "data: {\"choices\":[],\"usage\":{\"prompt_tokens\":10,\"completion_tokens\":5,\"total_tokens\":15}}\n\n"
           "data: [DONE]\n\n";
      break;
    case Family::Responses:
      s += "event: response.completed\ndata: {\"type\":\"response.completed\",\"response\":{\"usage\":"
           "{\"input_tokens\":10,\"output_tokens\":5,\"total_tokens\":15}}}\n\n";
      break;
    case Family::Anthropic:
      s += "event: message_delta\ndata: {\"type\":\"message_delta\",\"delta\":{\"stop_reason\":\"end_turn\"},"
           "\"usage\":{\"output_tokens\":5}}\n\n";
      break;
  }
  return s;
}

std::vector<std::string_view> pieces_of(const std::string& s, std::size_t size = 16 * 1024) {
  std::vector<std::string_view> out;
  for (std::size_t at = 0; at < s.size(); at += size) out.push_back(std::string_view(s).substr(at, size));
  return out;
}

void BM_Framing(benchmark::State& state) {
  const std::string stream = make_stream(Family::ChatCompletions, static_cast<std::size_t>(state.range(0)));
  const auto pieces = pieces_of(stream);
  std::size_t events = 0;
  SseHandler count = [&](const SseEventView& e) {
    events += e.data.size() != 0;
    return true;
  };
  for (auto _ : state) {
    SseFramer framer;
    for (auto p : pieces) (void)framer.feed(p, count);
    (void)framer.finish(count);
  }
  benchmark::DoNotOptimize(events);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(stream.size()));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_Framing)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Framing)->RangeMultiplier(2)->Range(25'000, 400'000)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

template <Family F>
void BM_FramingAndParsing(benchmark::State& state) {
  const std::string stream = make_stream(F, static_cast<std::size_t>(state.range(0)));
  const auto pieces = pieces_of(stream);
  std::size_t text_bytes = 0;
  SseHandler parse = [&](const SseEventView& e) {
    std::optional<vessarin::agent::StreamChunk> chunk;
    if constexpr (F == Family::ChatCompletions) chunk = parse_chat_completions_event(e.event, e.data);
    if constexpr (F == Family::Responses) chunk = parse_responses_event(e.event, e.data);
    if constexpr (F == Family::Anthropic) chunk = parse_anthropic_event(e.event, e.data);
    if (chunk && chunk->text) text_bytes += chunk->text->size();
    return true;
  };
  for (auto _ : state) {
    SseFramer framer;
    for (auto p : pieces) (void)framer.feed(p, parse);
    (void)framer.finish(parse);
  }
  benchmark::DoNotOptimize(text_bytes);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(stream.size()));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_FramingAndParsing<Family::ChatCompletions>)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FramingAndParsing<Family::Responses>)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FramingAndParsing<Family::Anthropic>)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FramingAndParsing<Family::ChatCompletions>)
    ->RangeMultiplier(2)
    ->Range(25'000, 200'000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

// One 10 MB data line arriving in 16 KiB pieces: framing must stay linear.
void BM_TenMegabyteLine(benchmark::State& state) {
  const std::string stream = "data: " + std::string(10u << 20, 'x') + "\n\n";
  const auto pieces = pieces_of(stream);
  std::size_t seen = 0;
  SseHandler count = [&](const SseEventView& e) {
    seen += e.data.size();
    return true;
  };
  for (auto _ : state) {
    SseFramer framer;
    for (auto p : pieces) (void)framer.feed(p, count);
    (void)framer.finish(count);
  }
  benchmark::DoNotOptimize(seen);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(stream.size()));
}
BENCHMARK(BM_TenMegabyteLine)->Unit(benchmark::kMillisecond);

}  // namespace
