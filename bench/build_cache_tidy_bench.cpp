// One tidy of a shared build cache holding 200,000 small artifacts and 6 GiB
// of sparse ones: every artifact is walked for the size cap, sorted by age,
// and the oldest sparse artifact is evicted. The evicted file and the marker
// are put back between iterations, outside the timing.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "shell/build_cache_tidy.hpp"

namespace {

namespace stdfs = std::filesystem;
using namespace vessarin;

constexpr int kFolders = 200;
constexpr int kFilesPerFolder = 1000;
constexpr std::uintmax_t kSparseSize = 3ULL << 29;  // 1.5 GiB, four of them
constexpr int kSparseFiles = 4;

void touch_file(const stdfs::path& p, std::uintmax_t size) {
  { std::ofstream out(p, std::ios::binary | std::ios::trunc); }
  if (size) stdfs::resize_file(p, size);
}

struct BenchCache {
  stdfs::path root;
  stdfs::path cache;
  BenchCache() {
    std::error_code ec;
    root = stdfs::temp_directory_path() / ("vessarin-tidy-bench-" + std::to_string(::getpid()));
    cache = root / ".vessarin" / "swarm-target";
    stdfs::create_directories(cache, ec);
    { std::ofstream(cache / "CACHEDIR.TAG") << "Signature: 8a477f597d28d172789f06886806bc55\n"; }
    for (int d = 0; d < kFolders; ++d) {
      const stdfs::path dir = cache / (d % 2 ? "release" : "debug") / "deps" / ("crate-" + std::to_string(d));
      stdfs::create_directories(dir, ec);
      for (int f = 0; f < kFilesPerFolder; ++f) touch_file(dir / ("obj-" + std::to_string(f) + ".o"), 0);
    }
    stdfs::create_directories(cache / "release" / "build", ec);
    for (int i = 0; i < kSparseFiles; ++i) put_back(i);
  }
  // Sparse artifact `i`, older the lower `i` is.
  void put_back(int i) {
    const stdfs::path p = cache / "release" / "build" / ("big-" + std::to_string(i) + ".a");
    touch_file(p, kSparseSize);
    stdfs::last_write_time(p, stdfs::file_time_type::clock::now() - std::chrono::hours(10 - i));
  }
  ~BenchCache() {
    std::error_code ec;
    stdfs::remove_all(root, ec);
  }
};

void BM_TidyOf200000FilesAnd6GibSparse(benchmark::State& state) {
  BenchCache fixture;
  for (auto _ : state) {
    auto reports = shell::prune_build_cache(fixture.root);
    state.PauseTiming();
    if (reports.size() != 1 || reports[0].files != 1) state.SkipWithError("the oldest artifact was not evicted");
    fixture.put_back(0);
    state.ResumeTiming();
    benchmark::DoNotOptimize(reports);
  }
}
BENCHMARK(BM_TidyOf200000FilesAnd6GibSparse)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
