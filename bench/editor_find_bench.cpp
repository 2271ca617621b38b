// The editor's find and replace at the sizes a person searches. Aims: the
// match list of a 10 MB document holding 50,000 matches below 60 ms, both the
// plain byte search and the pattern way (it runs only when the text, the
// query or an option changed; the unchanged check every frame is measured
// too); replacing those 50,000 matches below 100 ms as one undo step.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "editor/base/document.hpp"
#include "editor/base/find.hpp"
#include "editor/base/selections.hpp"

namespace {

using namespace vessarin::editor;

constexpr std::size_t kTenMegabytes = 10 * 1000 * 1000;

// Filler lines with one "needle" every 200 bytes: 50,000 in all.
const std::string& find_bench_text() {
  static const std::string text = [] {
    std::string line = "the quick brown fox jumps over the lazy dog while ";
    std::string out;
    out.reserve(kTenMegabytes + 200);
    while (out.size() < kTenMegabytes) {
      std::string block;
      while (block.size() < 190) block += line;
      block.resize(190);
      out += block;
      out += "needle\n\n\n\n";
    }
    return out;
  }();
  return text;
}

void run_find(benchmark::State& state, const FindOptions& options, std::string_view query) {
  const std::string& text = find_bench_text();
  std::uint64_t revision = 1;
  std::size_t matches = 0;
  for (auto _ : state) {
    FindState find;
    matches = find_matches(find, text, ++revision, query, options)->size();
    benchmark::DoNotOptimize(matches);
  }
  state.counters["matches"] = static_cast<double>(matches);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_FindPlain(benchmark::State& state) { run_find(state, FindOptions{true, false, false}, "needle"); }
void BM_FindCaseless(benchmark::State& state) { run_find(state, FindOptions{false, false, false}, "NEEDLE"); }
void BM_FindRegex(benchmark::State& state) { run_find(state, FindOptions{true, false, true}, "ne+dle"); }
void BM_FindWholeWord(benchmark::State& state) { run_find(state, FindOptions{true, true, false}, "needle"); }

void BM_FindUnchanged(benchmark::State& state) {
  const std::string& text = find_bench_text();
  FindState find;
  (void)find_matches(find, text, 1, "needle", FindOptions{});
  for (auto _ : state) benchmark::DoNotOptimize(find_matches(find, text, 1, "needle", FindOptions{}));
}

void BM_ReplaceAll(benchmark::State& state) {
  const std::string& text = find_bench_text();
  EditorDocument base;
  base.set_text(text);
  FindState find;
  const FindMatchList list = find_matches(find, base, "needle", FindOptions{});
  for (auto _ : state) {
    // Copying the document and freeing the edited one are not the replace.
    state.PauseTiming();
    auto doc = std::make_unique<EditorDocument>(base);
    ViewSelections sel;
    state.ResumeTiming();
    replace_all_matches(*doc, sel, *list, "needle", "pin");
    benchmark::DoNotOptimize(doc->size());
    state.PauseTiming();
    doc.reset();
    state.ResumeTiming();
  }
  state.counters["matches"] = static_cast<double>(list->size());
}

BENCHMARK(BM_FindPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindCaseless)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindRegex)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindWholeWord)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindUnchanged);
BENCHMARK(BM_ReplaceAll)->Unit(benchmark::kMillisecond);

}  // namespace
