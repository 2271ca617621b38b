// The Performance dockable's frame: its panel fully open on the seam with
// every section drawn and the snapshot rebuilt from a recorder holding twenty
// scopes and ten wake counters (aim: under 0.3 ms a frame with the refresh).
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <deque>
#include <string>
#include <vector>

#include "perf/perf_recorder.hpp"
#include "perf_panel/perf_panel.hpp"
#include "settings/settings.hpp"
#include "support/window_frames.hpp"
#include "window_api/registry.hpp"

namespace {

namespace app = vessarin::app;
namespace ui = vessarin::ui;
namespace perf = vessarin::perf;
namespace perf_panel = vessarin::perf_panel;

// Two rows of retained state, as the memory views give them.
class BenchRetainedRows : public app::RetainedStateSource {
 public:
  void retained_state_rows(app::RetainedStateRows& rows) const override {
    rows.set(app::RetainedRow::MemoryGraph,
             "graph nodes/edge-budget 400/900 paint n/e 380/700 cull n/e 20/200 mode=3d layout=placed settled=yes "
             "zoom 1.00 filter hit/rebuild 90/4 memory-all=n/a");
    rows.set(app::RetainedRow::MemoryActivity,
             "memory activity live/drain 3/0 travelers n/a drops 0 coalesced 2 expired-queued 0");
  }
};

void BM_OpenPanelFrameWithRefresh(benchmark::State& state) {
  vessarin::bench::WindowFrames frames(ImVec2(1160, 800));
  perf::set_perf_ui_active(true);
  perf::PerfRecorder& recorder = perf::PerfRecorder::global();
  std::vector<std::string> names;
  for (int i = 0; i < 20; ++i) names.push_back("bench.scope." + std::to_string(i));
  for (int k = 0; k < 200; ++k) {
    for (int i = 0; i < 20; ++i) recorder.record_sample(names[static_cast<std::size_t>(i)].c_str(), 0.1f * (i + k % 7));
  }
  for (int i = 0; i < 10; ++i) recorder.record_count(names[static_cast<std::size_t>(i)].c_str(), 5u + i);

  BenchRetainedRows rows;
  app::Registry registry;
  registry.add_retained_state(&rows);
  vessarin::settings::Settings settings = vessarin::settings::Settings::defaults();
  std::deque<float> frame_times(120, 1.0f / 60.0f);
  perf_panel::PerformanceDock dock;
  app::DockableState dock_state;
  dock_state.open = true;
  dock_state.anchor_ratio = 0.72f;
  app::DockFrame frame;
  frame.seam = ui::Rect{800, 40, 1200, 790};
  frame.screen = ui::Rect{0, 0, 1200, 800};
  const perf_panel::PerfDockInputs in{&frame_times, 0.5f, false, &settings, &registry};
  const auto draw = [&](ui::Context& ctx) {
    (void)perf_panel::draw_performance_dock(ctx, dock, dock_state, frame, app::DockPhase::Panel, in);
    (void)perf_panel::draw_performance_dock(ctx, dock, dock_state, frame, app::DockPhase::Handle, in);
  };
  for (int i = 0; i < 30; ++i) frames.frame(draw);  // the opening ends
  for (auto _ : state) {
    dock.snapshot.refreshed_at.reset();  // every frame rebuilds the snapshot
    frames.frame(draw);
  }
  benchmark::DoNotOptimize(dock.snapshot.span_rows.size());
  perf::set_perf_ui_active(false);
}
BENCHMARK(BM_OpenPanelFrameWithRefresh)->Unit(benchmark::kMicrosecond);

}  // namespace
