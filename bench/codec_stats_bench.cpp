// The codec's figures: a frame's refresh while the brain files keep their
// stamps (two file stamps read, nothing parsed; aim: under 10 µs), and the
// figures job itself over a store of 10,000 memories (parsing the store and
// the skill statistics on the blocking pool).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "codec/panel_side.hpp"
#include "memory/record.hpp"
#include "memory/store.hpp"

namespace {

namespace cd = vessarin::codec;
namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed at the end.
struct BenchFolder {
  fs::path path;
  explicit BenchFolder(const std::string& name) {
    path = fs::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~BenchFolder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

void write_memories(const fs::path& root, std::size_t n) {
  std::vector<vessarin::memory::MemoryRecord> records(n);
  for (std::size_t i = 0; i < n; ++i) {
    records[i].id = "mem_" + std::to_string(100000 + i);
    records[i].text = "The build step " + std::to_string(i) + " runs on three cores of the shared machine.";
    records[i].created_at = records[i].updated_at = "2026-01-02T03:04:05.000Z";
  }
  if (!vessarin::memory::save_memory_store(root, records).ok()) throw std::runtime_error("store not saved");
}

void BM_CodecStatsRefreshUnchangedStamp(benchmark::State& state) {
  BenchFolder dir("vessarin-codec-stats-bench");
  write_memories(dir.path, 10);
  cd::CodecStatsCache cache(cd::default_brain_loader(), [](std::function<void()> job) { job(); }, {});
  const std::optional<fs::path> workspace = dir.path;
  const std::optional<std::string> agent = std::string("agent-1");
  (void)cache.refresh(workspace, agent, {});
  (void)cache.refresh(workspace, agent, {});
  for (auto _ : state) {
    benchmark::DoNotOptimize(cache.refresh(workspace, agent, cd::AgentFigures{3, 0.5f, 0.2f}).memory_count);
  }
  if (cache.jobs_started() != 1) state.SkipWithError("a steady frame started a figures job");
}
BENCHMARK(BM_CodecStatsRefreshUnchangedStamp);

void BM_CodecFiguresJob10kMemories(benchmark::State& state) {
  BenchFolder dir("vessarin-codec-figures-bench");
  write_memories(dir.path, 10000);
  const cd::BrainLoader loader = cd::default_brain_loader();
  for (auto _ : state) {
    const auto level = loader(dir.path);
    if (level.memories != 10000) state.SkipWithError("the store did not read back");
    benchmark::DoNotOptimize(level.level);
  }
}
BENCHMARK(BM_CodecFiguresJob10kMemories)->Unit(benchmark::kMillisecond);

}  // namespace
