// A swarm of 8 streaming sub-runs: each sends 20k events (streamed text with
// a tool start every 100) through its swarm sink adapter into the lead's
// sink. What is measured is the lead's own share per sub-run event: the
// adapter's filtering, the SubProgress it forwards under the lead sink's
// lock, and the swarm's threads, permits and result queue. Aim: under 1 µs
// per event.
#include <benchmark/benchmark.h>

#include <atomic>
#include <string>
#include <vector>

#include "agent/model/events.hpp"
#include "tool_phase/delegation.hpp"

namespace {

using namespace vessarin;

constexpr int kSubRuns = 8;
constexpr int kEventsPerSubRun = 20'000;

void BM_SwarmOfEightStreamingSubRuns(benchmark::State& state) {
  std::atomic<std::size_t> forwarded{0};
  const agent::EventSink lead([&](agent::AgentEvent event) {
    if (std::holds_alternative<agent::ev::SubProgress>(event)) forwarded.fetch_add(1, std::memory_order_relaxed);
  });
  for (auto _ : state) {
    std::vector<tool_phase::SwarmJob> jobs;
    for (int i = 0; i < kSubRuns; ++i) {
      const std::string id = "d" + std::to_string(i);
      jobs.push_back(tool_phase::SwarmJob{id, Json::object(), agent::forward_status_as_subprogress(id, lead)});
    }
    tool_phase::Swarm swarm(std::move(jobs), tool_phase::parallelism_cap(kSubRuns),
                            [](const tool_phase::SwarmJob& job) -> Result<std::string> {
                              for (int e = 0; e < kEventsPerSubRun; ++e) {
                                if (e % 100 == 0) {
                                  job.sink(agent::ev::ToolStart{"c" + std::to_string(e), "Read", "Read src/lib.rs"});
                                } else {
                                  job.sink(agent::ev::Text{"token "});
                                }
                              }
                              return std::string("report");
                            });
    std::size_t results = 0;
    while (tool_phase::next_swarm_result(swarm)) ++results;
    benchmark::DoNotOptimize(results);
  }
  state.SetItemsProcessed(state.iterations() * kSubRuns * kEventsPerSubRun);
  state.counters["forwarded"] = static_cast<double>(forwarded.load());
}
BENCHMARK(BM_SwarmOfEightStreamingSubRuns)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
