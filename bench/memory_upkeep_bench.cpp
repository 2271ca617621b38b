// The memory upkeep's frame between checks: what every frame of an idle
// window pays for the brain's maintenance schedule (aim: under 2 µs, no file
// touched). The parts count any call, so a look or a pass in the loop shows.
#include <benchmark/benchmark.h>

#include "memory_upkeep/upkeep.hpp"

namespace {

using namespace vessarin::app::memory_upkeep;

// Counts every call, so a look or a pass between checks shows.
struct CountingWork final : UpkeepWork {
  int calls = 0;
  void post(std::function<void()> job) override {
    ++calls;
    job();
  }
  void wake() override {}
  bool work_waiting(const std::filesystem::path&) override {
    ++calls;
    return false;
  }
  vessarin::brain::scheduler::MaintenancePassResult pass(const std::filesystem::path&) override {
    ++calls;
    return {};
  }
};

void BM_UpkeepIdleFrame(benchmark::State& state) {
  auto work = std::make_shared<CountingWork>();
  MemoryUpkeep upkeep(work);
  const std::optional<std::filesystem::path> project = std::filesystem::path("/work/shop");
  (void)upkeep.step(0.0, true, project);  // the first frame's check
  const int before = work->calls;
  double now = 1.0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(upkeep.step(now, true, project));
    now += 1e-9;  // stays between checks
  }
  if (work->calls != before) state.SkipWithError("an idle frame looked at the queue");
}
BENCHMARK(BM_UpkeepIdleFrame);

}  // namespace
