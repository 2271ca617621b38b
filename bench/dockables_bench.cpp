// The seam dockables: six of them drawn in one frame, half docked on the seam
// and half floating, all open (their geometry and painting; aim: under
// 0.1 ms a frame), and the settings saves of a two-second drag of a
// Console-rule tab along the seam (one per frame that moves it; the "saves"
// counter).
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <array>
#include <string>

#include "dockable_overlay/seam_dockable.hpp"
#include "main/docks/dock_pass.hpp"
#include "support/window_frames.hpp"

namespace {

namespace app = vessarin::app;
namespace ui = vessarin::ui;
namespace overlay = vessarin::dockable_overlay;

overlay::SeamDockableLook look(int i, bool console_rule) {
  const std::string id = "bench" + std::to_string(i);
  overlay::SeamDockableLook l = overlay::named_seam_look(id, id, 0.1f + 0.15f * static_cast<float>(i));
  if (console_rule) l.save_rule = overlay::SeamDockableLook::SaveRule::ConsoleGeometry;
  return l;
}

app::DockFrame bench_frame() {
  app::DockFrame f;
  f.seam = ui::Rect{800, 40, 1200, 790};
  f.screen = ui::Rect{0, 0, 1200, 800};
  return f;
}

void BM_SixDockablesFrame(benchmark::State& state) {
  vessarin::bench::WindowFrames frames(ImVec2(1160, 800));
  const app::DockFrame frame = bench_frame();
  std::array<app::DockableState, 6> states;
  std::array<overlay::SeamDockableLook, 6> looks;
  for (int i = 0; i < 6; ++i) {
    states[i].open = true;
    states[i].attached = i % 2 == 0;
    states[i].anchor_ratio = 0.1f + 0.15f * static_cast<float>(i);
    states[i].fab = app::DockPoint{40.0f + 120.0f * static_cast<float>(i), 60.0f + 100.0f * static_cast<float>(i)};
    looks[i] = look(i, false);
  }
  const auto draw = [&](ui::Context& ctx) {
    for (int i = 0; i < 6; ++i) {
      overlay::draw_seam_panel(ctx, states[i], looks[i], frame, [](ui::Context&, float) {});
      overlay::draw_seam_handle_or_fab(ctx, states[i], looks[i], frame);
    }
  };
  for (int i = 0; i < 30; ++i) frames.frame(draw);  // the open animations end
  for (auto _ : state) frames.frame(draw);
}
BENCHMARK(BM_SixDockablesFrame)->Unit(benchmark::kMicrosecond);

void BM_TwoSecondAnchorDragSaves(benchmark::State& state) {
  for (auto _ : state) {
    vessarin::bench::WindowFrames frames(ImVec2(1160, 800));
    app::Registry registry;
    const overlay::SeamDockableLook l = look(5, true);
    registry.add(app::DockableEntry{app::DockSlot::Console, "Console", 0,
                                    [&](ui::Context& ctx, app::DockableState& s, const app::DockFrame& f,
                                        app::DockPhase phase) {
                                      if (phase == app::DockPhase::Handle) overlay::draw_seam_handle_or_fab(ctx, s, l, f);
                                    }});
    app::docks::DockStates states;
    states.of(app::DockSlot::Console).anchor_ratio = 0.2f;
    app::docks::DockablesSettingsTab tab;
    app::docks::DebugDock debug;
    vessarin::settings::Settings settings = vessarin::settings::Settings::defaults();
    app::docks::DockPass pass{registry, states, tab, debug, false, settings,
                              [&settings](vessarin::settings::SectionValue section) {
                                vessarin::settings::store_section(settings, section);
                              },
                              0};
    const app::DockFrame frame = bench_frame();
    ImGuiIO& io = ImGui::GetIO();
    // The tab's centre at anchor 0.2: y = 40 + 0.2 x 750.
    io.MousePos = ImVec2(786, 190);
    const auto draw = [&](ui::Context& ctx) { app::docks::draw_docks(ctx, pass, frame, {}); };
    frames.frame(draw);
    frames.frame(draw);
    io.MouseDown[0] = true;
    // Two seconds at sixty frames a second, two points a frame.
    for (int i = 0; i < 120; ++i) {
      frames.frame(draw);
      io.MousePos.y += 2;
    }
    io.MouseDown[0] = false;
    frames.frame(draw);
    state.counters["saves"] = pass.saves;
  }
}
BENCHMARK(BM_TwoSecondAnchorDragSaves)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
