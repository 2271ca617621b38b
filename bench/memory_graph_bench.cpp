// The memory graph's costs: the inferred-edge pass runs after every memory
// change while the writer holds the brain write lock, so it must stay short
// at the 2000 participating memories where the pairwise similarity steps
// stop (aim: under 0.5 s for the whole pass with its files); the usefulness
// rows of a large brain (4000 memories, 20,000 edges) feed the scorecard.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "brain/base/edge_store.hpp"
#include "brain/consolidate/inferred_edges.hpp"
#include "brain/consolidate/usefulness.hpp"
#include "memory/store.hpp"
#include "support/lcg.hpp"
#include "util/time.hpp"

namespace {

namespace stdfs = std::filesystem;
using namespace vessarin;

using bench::Lcg;

// Memories of 20 to 40 words from a vocabulary of 600, about one in three
// naming a file of 300 and one in four a type of 200.
std::vector<memory::MemoryRecord> brain_of(int n) {
  Lcg rng;
  std::vector<std::string> words;
  for (int i = 0; i < 600; ++i) {
    std::string word;
    for (std::uint32_t c = 0, length = 4 + rng.next(6); c < length; ++c) word.push_back(static_cast<char>('a' + rng.next(26)));
    words.push_back(std::move(word));
  }
  std::vector<memory::MemoryRecord> out;
  out.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    memory::MemoryRecord r;
    r.id = "mem_" + std::to_string(100000 + i * 7919 % 900000);
    const std::uint32_t length = 20 + rng.next(21);
    for (std::uint32_t w = 0; w < length; ++w) r.text += words[rng.next(600)] + " ";
    if (rng.next(3) == 0) r.text += "see src/area" + std::to_string(rng.next(30)) + "/file" + std::to_string(rng.next(10)) + ".cpp ";
    if (rng.next(4) == 0) r.text += "the Cache" + std::to_string(rng.next(200)) + "Store type";
    r.summary = r.text.substr(0, 60);
    if (rng.next(5) == 0) r.related_files = {"docs/guide" + std::to_string(rng.next(300)) + ".md"};
    r.created_at = timefmt::rfc3339_ms(1'700'000'000'000 + static_cast<std::int64_t>(rng.next(400)) * 86'400'000);
    r.updated_at = r.created_at;
    r.recall_count = rng.next(6);
    r.outcome_count = rng.next(3);
    out.push_back(std::move(r));
  }
  return out;
}

stdfs::path fresh_dir() {
  std::string tmpl = (stdfs::temp_directory_path() / "vessarin-bench-XXXXXX").string();
  return ::mkdtemp(tmpl.data()) ? stdfs::path(tmpl) : stdfs::path();
}

void BM_DeriveInferredEdges2000(benchmark::State& state) {
  const auto records = brain_of(2000);
  std::size_t inferred = 0;
  for (auto _ : state) {
    auto out = brain::consolidate::derive_inferred_edges(records, {}, "2026-01-01T00:00:00.000Z");
    inferred = out.inferred;
    benchmark::DoNotOptimize(out);
  }
  state.counters["inferred"] = static_cast<double>(inferred);
}
BENCHMARK(BM_DeriveInferredEdges2000)->Unit(benchmark::kMillisecond);

// The whole pass as a memory change runs it: lock, load the store and the
// edges, derive, check the old file, write the new one atomically.
void BM_RebuildInferredEdges2000(benchmark::State& state) {
  const stdfs::path root = fresh_dir();
  const NoticeSink quiet([](const std::string&) {});
  if (auto st = memory::save_memory_store(root, brain_of(2000)); !st) state.SkipWithError(st.error().message.c_str());
  for (auto _ : state) {
    auto written = brain::consolidate::rebuild_inferred_edges(root, system_clock(), quiet);
    if (!written) state.SkipWithError(written.error().message.c_str());
  }
  std::error_code ec;
  stdfs::remove_all(root, ec);
}
BENCHMARK(BM_RebuildInferredEdges2000)->Unit(benchmark::kMillisecond);

void BM_BuildUsefulnessRows4000x20000(benchmark::State& state) {
  const auto records = brain_of(4000);
  Lcg rng;
  std::vector<brain::Edge> edges;
  edges.reserve(20'000);
  for (int i = 0; i < 20'000; ++i) {
    const auto relation = static_cast<brain::EdgeRelation>(rng.next(9));
    edges.push_back(brain::Edge{records[rng.next(4000)].id, records[rng.next(4000)].id, relation, 1.0F,
                                "2026-01-01T00:00:00.000Z"});
  }
  const ManualClock clock(1'750'000'000'000);
  for (auto _ : state) benchmark::DoNotOptimize(brain::consolidate::build_usefulness_rows(records, edges, clock));
}
BENCHMARK(BM_BuildUsefulnessRows4000x20000)->Unit(benchmark::kMillisecond);

}  // namespace
