// The floor the other cases are read against: frames over an empty project.
#include "frame_stall/frame_stall.hpp"

namespace {

void BM_FrameStallIdleProject(benchmark::State& state) {
  const auto home = frame_stall::bench_home("vessarin-frame-stall-idle");
  frame_stall::FrameTimes times;
  for (auto _ : state) {
    frame_stall::FrameLoop loop;
    loop.project = home / "proj";
    loop.max_frames = 120;
    times = frame_stall::run_frames(loop);
  }
  frame_stall::report(state, times);
}
BENCHMARK(BM_FrameStallIdleProject)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
