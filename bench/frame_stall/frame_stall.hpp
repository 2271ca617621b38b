// Shared harness of frame_stall_bench: drives an App over a project the way
// the window does and times each frame on the window's thread, in thread CPU
// and in wall time. A frame that waits on a file, git, a lock or a process
// shows in the wall figure; one that computes too much shows in both. Each
// area's cases live in their own bench/frame_stall/<area>.cpp.
#pragma once

#include <benchmark/benchmark.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace vessarin::app {
class App;
}
namespace vessarin::ui {
class Context;
}

namespace frame_stall {

// A home with XDG folders and an empty project folder "proj" under the temp
// folder; HOME and XDG_* point at it for the rest of the process.
std::filesystem::path bench_home(const std::string& name);

struct FrameTimes {
  std::vector<double> cpu_ms;
  std::vector<double> wall_ms;
};

// The App over `project`, frames at 1920 x 1080 until `done` says so or
// `max_frames` ran. `before_frame` runs on the window's thread before each
// frame (its time is counted: it stands for what a person's key or click
// does in that frame); `done` is asked after each frame (not counted).
struct FrameLoop {
  std::filesystem::path project;
  std::function<void(vessarin::app::App&)> setup;
  std::function<void(vessarin::app::App&, int frame)> before_frame;
  std::function<bool(vessarin::app::App&, int frame)> done;
  int max_frames = 600;
  // Runs the App's logic pass in each frame before its drawing, as the
  // window does (drains, features' steps); counted with the frame.
  bool logic_pass = false;
};
FrameTimes run_frames(const FrameLoop& loop);

// Adds "cpu_p99_ms", "wall_p99_ms", "cpu_max_ms", "wall_max_ms" and "frames"
// to the state's counters.
void report(benchmark::State& state, const FrameTimes& times);

}  // namespace frame_stall
