// The memory store's costs: saving a large store (it is re-read, written whole
// and hashed for the recall stamp on every save), the structural hash alone,
// rewriting absolute paths over a large text, and remembering against a full
// store (the near-duplicate scan embeds every candidate's text on each call,
// no cache; aim: under 300 ms at the 4000-record limit).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "brain/base/embedding.hpp"
#include "memory/ops.hpp"
#include "memory/portable.hpp"
#include "memory/store.hpp"
#include "util/time.hpp"

namespace {

namespace stdfs = std::filesystem;
using namespace vessarin;

std::vector<memory::MemoryRecord> records(int n) {
  std::vector<memory::MemoryRecord> out;
  out.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    memory::MemoryRecord r;
    r.id = "mem_" + std::to_string(i);
    r.kind = static_cast<memory::MemoryKind>(i % 8);
    r.summary = "Summary of memory number " + std::to_string(i);
    r.text = "The build needs the cache warmed before tests; see src/build/cache.cpp for record " + std::to_string(i);
    r.tags = {"build", "cache"};
    r.related_files = {"src/build/cache.cpp"};
    r.created_at = r.updated_at = "2026-12-01T10:00:00.000Z";
    r.recall_count = static_cast<std::uint32_t>(i % 3);
    out.push_back(std::move(r));
  }
  return out;
}

stdfs::path fresh_dir() {
  std::string tmpl = (stdfs::temp_directory_path() / "vessarin-bench-XXXXXX").string();
  return ::mkdtemp(tmpl.data()) ? stdfs::path(tmpl) : stdfs::path();
}

void BM_SaveMemoryStore10k(benchmark::State& state) {
  const stdfs::path root = fresh_dir();
  const auto list = records(10'000);
  for (auto _ : state) {
    auto st = memory::save_memory_store(root, list);
    if (!st) state.SkipWithError(st.error().message.c_str());
  }
  std::error_code ec;
  stdfs::remove_all(root, ec);
}
BENCHMARK(BM_SaveMemoryStore10k)->Unit(benchmark::kMillisecond);

void BM_MemoryStructuralHash10k(benchmark::State& state) {
  const auto list = records(10'000);
  for (auto _ : state) benchmark::DoNotOptimize(memory::memory_structural_hash(list, system_clock()));
}
BENCHMARK(BM_MemoryStructuralHash10k)->Unit(benchmark::kMillisecond);

void BM_RewriteAbsolutePaths1MB(benchmark::State& state) {
  const stdfs::path root = "/srv/bench-workspace";
  std::string text;
  int paths = 0;
  for (int i = 0; text.size() < (1 << 20); ++i) {
    text += "Line of prose about the change that touched ";
    if (paths < 1000 && i % 7 == 0) {
      text += root.string() + "/src/file" + std::to_string(paths++) + ".cpp";
    } else {
      text += "nothing in particular";
    }
    text += ", and more words follow here to fill the line up to a realistic width for memory texts.\n";
  }
  const memory::PortableBase base{root, "/home/bench"};
  for (auto _ : state) benchmark::DoNotOptimize(memory::rewrite_absolute_paths(text, base));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_RewriteAbsolutePaths1MB)->Unit(benchmark::kMillisecond);

// A remember with no twin against a fresh copy of a 4000-record store (the
// copy is restored outside the timing): load, scan, then the create path.
void BM_RememberAgainst4000(benchmark::State& state) {
  const stdfs::path root = fresh_dir();
  const auto list = records(4000);
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (auto st = memory::save_memory_store(root, list); !st) state.SkipWithError(st.error().message.c_str());
    state.ResumeTiming();
    auto out = memory::remember_or_reinforce_memory(
        root, memory::MemoryKind::Fact, "Release builds strip symbols unless KEEP_SYMBOLS is set " + std::to_string(n++),
        {"release"});
    if (!out) state.SkipWithError(out.error().message.c_str());
  }
  std::error_code ec;
  stdfs::remove_all(root, ec);
}
BENCHMARK(BM_RememberAgainst4000)->Unit(benchmark::kMillisecond);

// The scan alone: embedding 4000 stored texts and comparing them.
void BM_NearDuplicateScan4000(benchmark::State& state) {
  const auto list = records(4000);
  const auto query = brain::hashed_text_embedding("Release builds strip symbols unless KEEP_SYMBOLS is set");
  for (auto _ : state) {
    float best = 0.0f;
    for (const auto& r : list) best = std::max(best, brain::dot_product(brain::hashed_text_embedding(r.text), query));
    benchmark::DoNotOptimize(best);
  }
}
BENCHMARK(BM_NearDuplicateScan4000)->Unit(benchmark::kMillisecond);

}  // namespace
