// The phone companion's per-frame step with nothing to take in: running, and
// stopped (aim: well under a microsecond).
#include <benchmark/benchmark.h>

#include "phone_companion/companion_run.hpp"
#include "settings/settings.hpp"

namespace {

namespace app = vessarin::app;
namespace mod = vessarin::remote::mod;

void BM_CompanionStepIdle(benchmark::State& state) {
  app::CompanionRun run(app::CompanionRunHooks{[](const mod::RelayConfig&) { return mod::PhoneServerHandle(); },
                                               [] {}, nullptr});
  if (state.range(0) == 1) {
    mod::PhoneServerHandle handle;
    handle.address = "http://127.0.0.1:7730";
    handle.exited = std::make_shared<std::atomic<bool>>(false);
    run.adopt(std::move(handle));
  }
  vessarin::settings::Settings settings;
  for (auto _ : state) {
    run.step(settings);
    benchmark::DoNotOptimize(run.state_byte());
  }
  state.SetLabel(state.range(0) == 1 ? "running" : "stopped");
}
BENCHMARK(BM_CompanionStepIdle)->Arg(0)->Arg(1);

}  // namespace
