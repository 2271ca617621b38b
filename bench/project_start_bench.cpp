// The project start offer's newness test on a folder of 100,000 ordinary
// files and 20 sub-folders of as many: the scan stops at 80 entries of the
// folder and 80 of each of its first 8 sub-folders, whatever the folder holds.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "workspace/project_start.hpp"

namespace {

namespace stdfs = std::filesystem;
using namespace vessarin;

struct BigFolder {
  stdfs::path root;
  BigFolder() {
    std::error_code ec;
    root = stdfs::temp_directory_path() / ("vessarin-start-bench-" + std::to_string(::getpid()));
    stdfs::create_directories(root, ec);
    for (int d = 0; d < 20; ++d) {
      const stdfs::path sub = root / ("dir" + std::to_string(d));
      stdfs::create_directories(sub, ec);
      for (int f = 0; f < 200; ++f) std::ofstream(sub / ("notes" + std::to_string(f) + ".txt")) << "x";
    }
    for (int f = 0; f < 100000; ++f) std::ofstream(root / ("notes" + std::to_string(f) + ".txt")) << "x";
  }
  ~BigFolder() {
    std::error_code ec;
    stdfs::remove_all(root, ec);
  }
};

void BM_ProjectLooksNewHundredThousandEntries(benchmark::State& state) {
  static BigFolder folder;
  for (auto _ : state) benchmark::DoNotOptimize(workspace::project_looks_new(folder.root, true));
}
BENCHMARK(BM_ProjectLooksNewHundredThousandEntries)->Unit(benchmark::kMicrosecond);

}  // namespace
