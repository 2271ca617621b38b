// The Console: opened on its terminal (the tab list read and the shell
// started while frames go on, until the shell has drawn), and a running
// job's Kill from its card (the card goes in the frame, the process tree is
// ended on the pool).
#include <optional>

#include "engine/engine.hpp"
#include "frame_stall/frame_stall.hpp"
#include "jobs/job_table.hpp"
#include "main/app.hpp"
#include "terminal/panel.hpp"
#include "terminal/terminal_feature.hpp"
#include "window_api/app_command.hpp"

namespace {

using vessarin::app::App;
using vessarin::app::TerminalFeature;

bool shell_has_drawn(App& app) {
  const vessarin::terminal::TerminalSession* tab = app.feature<TerminalFeature>().panel().active();
  return tab != nullptr && tab->live && !tab->live->starting() && tab->live->bytes_received > 0;
}

void BM_FrameStallConsoleOpen(benchmark::State& state) {
  const auto home = frame_stall::bench_home("vessarin-frame-stall-console");
  frame_stall::FrameTimes times;
  for (auto _ : state) {
    frame_stall::FrameLoop loop;
    loop.project = home / "proj";
    loop.setup = [](App& app) {
      vessarin::settings::DockablesSettings docks = app.settings();
      docks.console_dockable_enabled = true;
      app.run_command(vessarin::app::cmd::SetSettings<vessarin::settings::DockablesSettings>{docks});
    };
    // Ctrl+` in frame 10: the toggle's command, run by that frame's pass.
    loop.before_frame = [](App& app, int frame) {
      if (frame == 10) app.commands().push(vessarin::app::cmd::ToggleConsole{});
    };
    loop.done = [](App& app, int frame) { return frame > 10 && shell_has_drawn(app); };
    loop.max_frames = 600;
    loop.logic_pass = true;
    times = frame_stall::run_frames(loop);
  }
  frame_stall::report(state, times);
}
BENCHMARK(BM_FrameStallConsoleOpen)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_FrameStallConsoleJobKill(benchmark::State& state) {
  const auto home = frame_stall::bench_home("vessarin-frame-stall-console-kill");
  frame_stall::FrameTimes times;
  for (auto _ : state) {
    std::optional<std::uint64_t> job;
    frame_stall::FrameLoop loop;
    loop.project = home / "proj";
    loop.setup = [&](App& app) {
      auto spawned = app.engine().jobs().spawn(
          vessarin::jobs::SpawnRequest{loop.project, loop.project, "bench", "sleep 600", std::nullopt});
      if (spawned) job = *spawned;
    };
    // The card's Kill in frame 10; 60 frames after it.
    loop.before_frame = [&](App& app, int frame) {
      if (frame == 10 && job) (void)app.engine().jobs().kill_soon(*job);
    };
    loop.done = [](App&, int frame) { return frame >= 70; };
    loop.max_frames = 70;
    loop.logic_pass = true;
    times = frame_stall::run_frames(loop);
  }
  frame_stall::report(state, times);
}
BENCHMARK(BM_FrameStallConsoleJobKill)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
