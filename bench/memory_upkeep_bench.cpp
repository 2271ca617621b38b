// The memory upkeep's frame between checks: what every frame of an idle
// window pays for the brain's maintenance schedule (aim: under 2 µs, no file
// touched). The parts count any call, so a look or a pass in the loop shows.
#include <benchmark/benchmark.h>

#include "memory_upkeep/upkeep.hpp"

namespace {

using namespace vessarin::app::memory_upkeep;

void BM_UpkeepIdleFrame(benchmark::State& state) {
  int calls = 0;
  UpkeepParts parts;
  parts.post = [&](std::function<void()> job) {
    ++calls;
    job();
  };
  parts.wake = [] {};
  parts.work_waiting = [&](const std::filesystem::path&) {
    ++calls;
    return false;
  };
  parts.pass = [&](const std::filesystem::path&) {
    ++calls;
    return vessarin::brain::scheduler::MaintenancePassResult{};
  };
  MemoryUpkeep upkeep(std::move(parts));
  const std::optional<std::filesystem::path> project = std::filesystem::path("/work/shop");
  (void)upkeep.step(0.0, true, project);  // the first frame's check
  const int before = calls;
  double now = 1.0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(upkeep.step(now, true, project));
    now += 1e-9;  // stays between checks
  }
  if (calls != before) state.SkipWithError("an idle frame looked at the queue");
}
BENCHMARK(BM_UpkeepIdleFrame);

}  // namespace
