// The memory store's costs: saving a large store (it is re-read, written whole
// and hashed for the recall stamp on every save), the structural hash alone,
// and rewriting absolute paths over a large text.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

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

}  // namespace
