// Spawn-and-wait cost of the process runner: 100 trivial children per
// iteration, directly and through the shell, as hooks and git calls do.
#include <benchmark/benchmark.h>

#include "platform/process.hpp"

namespace {

using vessarin::platform::ProcessSpec;
using vessarin::platform::run_process;
using vessarin::platform::shell_argv;

void run_hundred(benchmark::State& state, const ProcessSpec& spec) {
  for (auto _ : state) {
    for (int i = 0; i < 100; ++i) {
      auto r = run_process(spec);
      if (!r.ok() || !r->success()) {
        state.SkipWithError("child failed");
        return;
      }
      benchmark::DoNotOptimize(r->stdout_bytes);
    }
  }
  state.SetItemsProcessed(state.iterations() * 100);
}

void BM_SpawnAndWait100_True(benchmark::State& state) {
  ProcessSpec spec;
  spec.argv = {"true"};
  run_hundred(state, spec);
}
BENCHMARK(BM_SpawnAndWait100_True)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SpawnAndWait100_EchoCaptured(benchmark::State& state) {
  ProcessSpec spec;
  spec.argv = {"echo", "hello"};
  run_hundred(state, spec);
}
BENCHMARK(BM_SpawnAndWait100_EchoCaptured)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SpawnAndWait100_Shell(benchmark::State& state) {
  ProcessSpec spec;
  spec.argv = shell_argv("exit 0");
  run_hundred(state, spec);
}
BENCHMARK(BM_SpawnAndWait100_Shell)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
