// Saving and reading back a chat transcript of 160 entries (the most a chat
// keeps before older entries are folded away) that carries five 1600 x 1600
// PNG images as data URLs, about 8 MB of text in all.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/desktop_image.hpp"
#include "sessions/transcript.hpp"
#include "util/json.hpp"

namespace {

using namespace vessarin;
using namespace vessarin::sessions;

constexpr int kEntries = 160;
constexpr int kImages = 5;
constexpr std::uint32_t kSide = 1600;

std::string noisy_png_data_url(std::uint32_t seed) {
  platform::RgbaImage image;
  image.width = kSide;
  image.height = kSide;
  image.pixels.resize(std::size_t{kSide} * kSide * 4);
  std::uint32_t x = seed * 2654435761u + 1;
  for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    // A gradient with one bit of noise in red: about 1.1 MB as PNG.
    const auto base = static_cast<std::uint8_t>((i / 4) % kSide * 255 / kSide);
    image.pixels[i] = static_cast<std::uint8_t>(base ^ (x & 1));
    image.pixels[i + 1] = base;
    image.pixels[i + 2] = base;
    image.pixels[i + 3] = 255;
  }
  std::string png;
  if (!platform::encode_png(image, png).ok()) return {};
  return platform::png_data_url(png);
}

std::vector<TranscriptEntry> make_transcript() {
  std::vector<TranscriptEntry> out(kEntries);
  int images = 0;
  for (int i = 0; i < kEntries; ++i) {
    TranscriptEntry& e = out[i];
    switch (i % 4) {
      case 0:
        e.role = EntryRole::User;
        e.text = "Please look at step " + std::to_string(i) + " of the migration and fix what breaks.";
        e.history_watermark = static_cast<std::uint64_t>(i);
        if (images < kImages && i % 32 == 0) e.images.push_back({noisy_png_data_url(++images), "shot.png"});
        break;
      case 1:
        e.role = EntryRole::Tool;
        e.tool = TranscriptTool{"call_" + std::to_string(i), "Read", "Read src/module_" + std::to_string(i) + ".cpp",
                                std::string(2000, 'x'), ToolStatus::Done, 12, {}, {}};
        break;
      case 2:
        e.role = EntryRole::Assistant;
        e.text = std::string(600, 'a');
        break;
      default:
        e.role = EntryRole::Summary;
        e.text = "12s · 3.4k tok";
        e.run_record = agent::RunRecord{};
        e.run_record->model = "gpt-5";
        e.context_breakdown = agent::ContextBreakdown{{{"Tools", 800, "12 tools"}}, 800};
        break;
    }
  }
  return out;
}

const std::vector<TranscriptEntry>& transcript() {
  static const std::vector<TranscriptEntry> t = make_transcript();
  return t;
}

void BM_WriteTranscript(benchmark::State& state) {
  const auto& entries = transcript();
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string text = json::dump_compact(transcript_to_json(entries));
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_WriteTranscript)->Unit(benchmark::kMillisecond);

void BM_ReadTranscript(benchmark::State& state) {
  const std::string text = json::dump_compact(transcript_to_json(transcript()));
  for (auto _ : state) {
    auto parsed = json::parse(text);
    auto entries = transcript_from_json(*parsed);
    benchmark::DoNotOptimize(entries);
  }
  state.counters["bytes"] = static_cast<double>(text.size());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadTranscript)->Unit(benchmark::kMillisecond);

}  // namespace
