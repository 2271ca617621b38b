// Publishing a run's events to paired phones: 10,000 Text events through
// publish_event with no phone (the subscriber check alone: nothing is copied
// or written) and with three phones that read nothing meanwhile (one copy,
// one writing and one send per event, whatever the number of phones; the
// ring recycles its slots).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "remote/event_channel.hpp"

namespace {

using namespace vessarin;

constexpr int kEvents = 10'000;

void BM_PublishTextEvents(benchmark::State& state) {
  remote::EventChannel channel;
  std::vector<remote::EventSubscription> phones;
  for (int i = 0; i < state.range(0); ++i) phones.push_back(channel.subscribe({}));
  const agent::AgentEvent event(agent::ev::Text{"A streamed piece of the model's reply, a line or so long."});
  for (auto _ : state) {
    for (int i = 0; i < kEvents; ++i) remote::publish_event(channel, event);
  }
  state.SetItemsProcessed(state.iterations() * kEvents);
}
BENCHMARK(BM_PublishTextEvents)->Arg(0)->Arg(3)->Unit(benchmark::kMicrosecond);

}  // namespace
