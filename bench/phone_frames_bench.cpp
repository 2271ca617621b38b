// The phone's frames at their largest: writing a RemoteHistory of 2,000
// items and a FileIndex of 100,000 paths as Event frames, and decoding a
// Prompt that carries four 1.5 MB data URLs (beside a plain copy of the same
// bytes, the floor the decoder is measured against: the decoder lifts such
// texts out before the JSON reader runs, so it stays within a few copies).
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "remote/frames.hpp"
#include "remote/client_frame.hpp"

namespace {

using namespace vessarin;

agent::ev::RemoteHistory long_history() {
  agent::ev::RemoteHistory history{"/home/op/vessarin", {}};
  for (int i = 0; i < 2000; ++i) {
    switch (i % 4) {
      case 0: history.items.push_back(agent::remote::User{"please look at file " + std::to_string(i)}); break;
      case 1:
        history.items.push_back(agent::remote::Assistant{std::string(600, 'a') + " caf\xc3\xa9 \"quoted\"\n"});
        break;
      case 2: history.items.push_back(agent::remote::Action{"Read", "Read src/f" + std::to_string(i) + ".cpp",
                                                            std::string(300, 'r'), true}); break;
      default: history.items.push_back(agent::remote::Notice{"Compacted."}); break;
    }
  }
  return history;
}

void BM_WriteRemoteHistory(benchmark::State& state) {
  const remote::ServerFrame frame = remote::Event{long_history()};
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto text = remote::write_server_frame(frame);
    bytes = text->size();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_WriteRemoteHistory)->Unit(benchmark::kMillisecond);

void BM_WriteFileIndex(benchmark::State& state) {
  agent::ev::FileIndex index;
  for (int i = 0; i < 100000; ++i) {
    index.paths.push_back("src/area" + std::to_string(i % 97) + "/module_" + std::to_string(i) + ".cpp");
  }
  const remote::ServerFrame frame = remote::Event{std::move(index)};
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto text = remote::write_server_frame(frame);
    bytes = text->size();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_WriteFileIndex)->Unit(benchmark::kMillisecond);

std::string prompt_with_images() {
  std::string payload;
  payload.reserve(1'500'000);
  const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < 1'500'000; ++i) payload += alphabet[(i * 7919) % 64];
  std::string text = R"({"type":"Prompt","data":{"text":"what is wrong with this screen?","images":[)";
  for (int i = 0; i < 4; ++i) {
    if (i > 0) text += ',';
    text += "\"data:image/jpeg;base64," + payload + "\"";
  }
  return text + "]}}";
}

void BM_DecodePromptWithImages(benchmark::State& state) {
  const std::string text = prompt_with_images();
  for (auto _ : state) {
    auto frame = remote::decode_client_frame(text);
    benchmark::DoNotOptimize(frame);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_DecodePromptWithImages)->Unit(benchmark::kMillisecond);

// The floor: copying the same bytes into four strings.
void BM_CopyPromptBytes(benchmark::State& state) {
  const std::string text = prompt_with_images();
  const std::size_t quarter = text.size() / 4;
  for (auto _ : state) {
    std::string parts[4];
    for (int i = 0; i < 4; ++i) parts[i].assign(text, static_cast<std::size_t>(i) * quarter, quarter);
    benchmark::DoNotOptimize(parts);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_CopyPromptBytes)->Unit(benchmark::kMillisecond);

}  // namespace
