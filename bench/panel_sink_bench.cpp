// The window's run sink under load: 4 producers send 100,000 Text events
// each onto one chat's channel with a 50 ms repaint interval (a focused
// window). Counters: immediate repaints and their bound, one for each
// started 50 ms of the run (aim: never above it, so at most 20 a second),
// and whether every event, the last among them, led to a repaint
// (delayed_or_now_last = 1).
#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>
#include <vector>

#include "agent/run_start/panel_sink.hpp"
#include "util/time.hpp"

namespace {

using namespace vessarin;

void BM_PanelSinkFourProducers(benchmark::State& state) {
  const int per_producer = static_cast<int>(state.range(0));
  double immediate_repaints = 0;
  double bound = 0;
  double last_repainted = 0;
  for (auto _ : state) {
    auto channel = make_channel<agent::AgentEvent>();
    auto throttle = std::make_shared<agent::run_start::RepaintThrottle>();
    auto interval = std::make_shared<std::atomic<std::uint32_t>>(50);
    std::atomic<std::uint64_t> immediate{0};
    std::atomic<std::uint64_t> requests{0};
    agent::run_start::PanelSinkConfig cfg;
    cfg.project_label = "bench";
    cfg.channel = channel;
    cfg.throttle = throttle;
    cfg.interval_ms = interval;
    cfg.request_repaint = [&](std::int64_t delay) {
      requests.fetch_add(1);
      if (delay == 0) immediate.fetch_add(1);
    };
    agent::EventSink sink = agent::run_start::make_panel_sink(std::move(cfg));
    const std::int64_t started = system_clock().monotonic_ms();
    std::vector<std::thread> producers;
    for (int p = 0; p < 4; ++p) {
      producers.emplace_back([&] {
        for (int i = 0; i < per_producer; ++i) sink(agent::AgentEvent(agent::ev::Text{"chunk"}));
      });
    }
    for (auto& t : producers) t.join();
    const std::int64_t elapsed = system_clock().monotonic_ms() - started;
    immediate_repaints = static_cast<double>(immediate.load());
    bound = static_cast<double>(elapsed / 50 + 1);
    last_repainted = requests.load() == static_cast<std::uint64_t>(4 * per_producer) ? 1 : 0;
    if (channel->size() != static_cast<std::size_t>(4 * per_producer)) state.SkipWithError("events were lost");
  }
  state.counters["immediate_repaints"] = immediate_repaints;
  state.counters["immediate_bound"] = bound;
  state.counters["delayed_or_now_last"] = last_repainted;
}
BENCHMARK(BM_PanelSinkFourProducers)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
