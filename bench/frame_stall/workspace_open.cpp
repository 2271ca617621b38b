// Opening projects from the window: the switcher's and the folder dialog's
// opens asked in a frame, each a fresh project (its local-state folder, the
// session lock, the brain's layout, the default agents, the saved layout),
// the frames going on while the disk half runs on the blocking pool.
#include <filesystem>
#include <string>
#include <vector>

#include "frame_stall/frame_stall.hpp"
#include "main/app.hpp"
#include "main/projects/project_host.hpp"

namespace {

namespace stdfs = std::filesystem;

void BM_FrameStallWorkspaceOpens(benchmark::State& state) {
  const auto home = frame_stall::bench_home("vessarin-frame-stall-workspace-open");
  constexpr int kProjects = 12;
  std::vector<stdfs::path> projects;
  for (int i = 0; i < kProjects; ++i) {
    projects.push_back(home / ("open-" + std::to_string(i)));
    stdfs::create_directories(projects.back());
  }
  frame_stall::FrameTimes times;
  for (auto _ : state) {
    int asked = 0;
    frame_stall::FrameLoop loop;
    loop.project = home / "proj";
    loop.max_frames = 1200;
    // A new open is asked once the last one is done, every few frames.
    loop.before_frame = [&](vessarin::app::App& app, int frame) {
      if (asked < kProjects && !app.projects().opening() && frame % 4 == 0) {
        app.projects().request_open_workspace(projects[static_cast<std::size_t>(asked++)]);
      }
    };
    loop.done = [&](vessarin::app::App& app, int) { return asked == kProjects && !app.projects().opening(); };
    times = frame_stall::run_frames(loop);
  }
  frame_stall::report(state, times);
}
BENCHMARK(BM_FrameStallWorkspaceOpens)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
