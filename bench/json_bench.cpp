// JSON parse and print speed on a ~10 MB document shaped like the larger
// state files (transcripts: many records with text, numbers, nested lists).
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

#include "util/json.hpp"

namespace {

using vessarin::Json;

// Builds the text on the first call and keeps it for the whole program. The fixed seed gives the
// same text in every run, and callers fetch it before their loops, so building it is not timed.
const std::string& document_text() {
  static const std::string text = [] {
    Json records = Json::array();
    std::uint64_t seed = 12345;
    // Linear congruential generator that relies on unsigned 64-bit wraparound. The shift drops the
    // weaker low bits and leaves 31, so results stay below 2^31.
    auto next = [&seed] {
      seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
      return seed >> 33;
    };
    std::size_t size = 0;
    while (size < 10'000'000) {
      {
        const auto n = records.size();
        Json r = Json::object();
        r["id"] = "rec-" + std::to_string(n);
        r["ts"] = 1'700'000'000'000 + static_cast<std::int64_t>(n) * 1000;
        r["role"] = n % 2 ? "assistant" : "user";
        std::string text;
        const auto words = 20 + next() % 80;
        for (std::uint64_t w = 0; w < words; ++w) {
          // Word 0 and every 17th after it carry non-ASCII bytes, quotes and a newline. With at
          // least 20 words, each record has two or more of them, at 0 and 17.
          text += (w % 17 == 0) ? "caf\xC3\xA9 \"quoted\"\n" : "word" + std::to_string(next() % 1000) + ' ';
        }
        r["text"] = text;
        // Dividing by 7.0 gives mostly long fractions, such as 1 / 7.0 = 0.14285714285714285,
        // which exercise number parsing and printing.
        r["tokens"] = {{"in", next() % 5000}, {"out", next() % 2000}, {"ratio", (next() % 1000) / 7.0}};
        Json tools = Json::array();
        // The bound is drawn again at each test, giving 0 to 3 tools. Storing it once would shift
        // the generator's sequence and change the document.
        for (std::uint64_t t = 0; t < next() % 4; ++t) {
          tools.push_back({{"name", "read_file"}, {"ok", t % 2 == 0}, {"args", {{"path", "src/a.cpp"}, {"line", t}}}});
        }
        r["tools"] = std::move(tools);
        // Measured before the move below empties r; the extra 1 stands for the separating comma.
        size += r.dump().size() + 1;
        records.push_back(std::move(r));
      }
    }
    Json doc = Json::object();
    doc["version"] = 1;
    doc["records"] = std::move(records);
    return doc.dump();
  }();
  return text;
}

// The parsed form of the same text, made once and shared by both dump benchmarks.
const Json& document() {
  static const Json doc = vessarin::json::parse(document_text()).value();
  return doc;
}

void BM_ParseStrict(benchmark::State& state) {
  const std::string& text = document_text();
  for (auto _ : state) {
    // The result is destroyed inside the loop, so freeing the tree is timed too, as in the
    // baseline.
    auto r = vessarin::json::parse(text);
    if (!r.ok()) state.SkipWithError(r.error().message.c_str());
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseStrict)->Unit(benchmark::kMillisecond);

// nlohmann's own parser on the same text, for comparison with the strict one.
void BM_ParseNlohmannBaseline(benchmark::State& state) {
  const std::string& text = document_text();
  for (auto _ : state) {
    Json j = Json::parse(text);
    benchmark::DoNotOptimize(j);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseNlohmannBaseline)->Unit(benchmark::kMillisecond);

void BM_DumpPretty(benchmark::State& state) {
  const Json& doc = document();
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string out = vessarin::json::dump_pretty(doc);
    // Pretty output is longer than the source text because of its whitespace, so throughput counts
    // the bytes actually written.
    bytes = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_DumpPretty)->Unit(benchmark::kMillisecond);

void BM_DumpCompact(benchmark::State& state) {
  const Json& doc = document();
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string out = vessarin::json::dump_compact(doc);
    bytes = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_DumpCompact)->Unit(benchmark::kMillisecond);

}  // namespace
