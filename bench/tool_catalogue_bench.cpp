// The tool catalogue is rebuilt at the start of every turn of every run; the
// aim is well under a millisecond for the whole list, brain tools included.
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <string>

#include "catalogue/catalogue.hpp"
#include "util/json.hpp"

namespace {

using namespace vessarin;
using namespace vessarin::catalogue;

void run(benchmark::State& state, bool lazy, ToolCatalogueOptions options) {
  CatalogueInputs inputs;
  inputs.lazy_tools = lazy;
  inputs.brain_definitions = brain_tool_definitions();
  std::size_t count = 0;
  for (auto _ : state) {
    Json catalogue = build_catalogue(options, inputs);
    count = catalogue.size();
    benchmark::DoNotOptimize(catalogue);
  }
  state.counters["definitions"] = static_cast<double>(count);
}

// Everything offered: 48 built-ins and 53 brain tools (the brain list is
// copied in, as the production build copies the brain source's answer).
void BM_FullCatalogue(benchmark::State& state) { run(state, false, {}); }
BENCHMARK(BM_FullCatalogue)->Unit(benchmark::kMicrosecond);

// Deferral in force with a mission claim: the filtering path.
void BM_DeferredCatalogueWithMission(benchmark::State& state) {
  ToolCatalogueOptions options;
  options.mission_active = true;
  run(state, true, options);
}
BENCHMARK(BM_DeferredCatalogueWithMission)->Unit(benchmark::kMicrosecond);

// Plan mode: every definition passes through the state-changing check.
void BM_PlanModeCatalogue(benchmark::State& state) {
  ToolCatalogueOptions options;
  options.plan_mode = true;
  run(state, false, options);
}
BENCHMARK(BM_PlanModeCatalogue)->Unit(benchmark::kMicrosecond);

// The production entry: environment switch, shell, the brain source the
// engine installs (the brain catalogue), then the whole build.
void BM_BuiltinToolDefinitions(benchmark::State& state) {
  const BrainDefinitionsSource brain = [] { return brain_tool_definitions(); };
  for (auto _ : state) {
    Json catalogue = builtin_tool_definitions({}, brain);
    benchmark::DoNotOptimize(catalogue);
  }
}
BENCHMARK(BM_BuiltinToolDefinitions)->Unit(benchmark::kMicrosecond);

// The 53 brain definitions alone, asked for at every turn (aim: well under a
// millisecond each).
void BM_BrainToolDefinitions(benchmark::State& state) {
  std::size_t count = 0;
  for (auto _ : state) {
    Json definitions = brain_tool_definitions();
    count = definitions.size();
    benchmark::DoNotOptimize(definitions);
  }
  state.counters["definitions"] = static_cast<double>(count);
}
BENCHMARK(BM_BrainToolDefinitions)->Iterations(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
