// Remembering against a full store: the near-duplicate scan embeds every
// candidate's text on each call (no cache), so its cost grows with the store
// up to the 4000-record limit. The aim is under 300 ms per remember there.
// Each iteration remembers a text with no twin against a fresh copy of the
// 4000-record store (the copy is restored outside the timing).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "brain/embedding.hpp"
#include "memory/ops.hpp"
#include "memory/store.hpp"

namespace {

namespace stdfs = std::filesystem;
using namespace vessarin;

std::vector<memory::MemoryRecord> full_store(int n) {
  std::vector<memory::MemoryRecord> out;
  out.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    memory::MemoryRecord r;
    r.id = "mem_" + std::to_string(i);
    r.kind = memory::MemoryKind::Lesson;
    r.text = "Lesson " + std::to_string(100000 + i) +
             ": the integration tests need the fixture server started with the seeded database before the "
             "migration step, or the schema checks fail on a cold cache.";
    r.summary = memory::derive_summary(r.text);
    r.tags = {"tests", "fixtures"};
    r.created_at = r.updated_at = "2026-12-01T10:00:00.000Z";
    out.push_back(std::move(r));
  }
  return out;
}

stdfs::path fresh_dir() {
  std::string tmpl = (stdfs::temp_directory_path() / "vessarin-bench-XXXXXX").string();
  return ::mkdtemp(tmpl.data()) ? stdfs::path(tmpl) : stdfs::path();
}

void BM_RememberAgainst4000(benchmark::State& state) {
  const stdfs::path root = fresh_dir();
  const auto list = full_store(4000);
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (auto st = memory::save_memory_store(root, list); !st) state.SkipWithError(st.error().message.c_str());
    state.ResumeTiming();
    auto out = memory::remember_or_reinforce_memory(root, memory::MemoryKind::Fact,
                                                    "Release builds strip symbols unless KEEP_SYMBOLS is set " +
                                                        std::to_string(n++),
                                                    {"release"});
    if (!out) state.SkipWithError(out.error().message.c_str());
  }
  std::error_code ec;
  stdfs::remove_all(root, ec);
}
BENCHMARK(BM_RememberAgainst4000)->Unit(benchmark::kMillisecond);

// The scan alone: embedding 4000 stored texts and comparing them.
void BM_NearDuplicateScan4000(benchmark::State& state) {
  const auto list = full_store(4000);
  const auto query = brain::hashed_text_embedding("Release builds strip symbols unless KEEP_SYMBOLS is set");
  for (auto _ : state) {
    float best = 0.0f;
    for (const auto& r : list) best = std::max(best, brain::dot_product(brain::hashed_text_embedding(r.text), query));
    benchmark::DoNotOptimize(best);
  }
}
BENCHMARK(BM_NearDuplicateScan4000)->Unit(benchmark::kMillisecond);

}  // namespace
