/*
 * Drives an App through ImGui frames without a window or renderer and turns the frame times into
 * benchmark counters. A case calls bench_home first, so that the environment is set before the App
 * is created, then run_frames, then report. The two time lists run in parallel, one entry per
 * frame.
 */
#include "frame_stall/frame_stall.hpp"

#include <imgui.h>
#include <time.h>

#include <algorithm>
#include <cstdlib>

#include "main/app.hpp"
#include "ui/context.hpp"

namespace frame_stall {

namespace stdfs = std::filesystem;

// Clears what an earlier run left under the same name, so each case starts from an empty home. A
// failed removal is ignored, while a failed creation throws.
stdfs::path bench_home(const std::string& name) {
  const stdfs::path home = stdfs::temp_directory_path() / name;
  std::error_code ec;
  stdfs::remove_all(home, ec);
  stdfs::create_directories(home / "proj");
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
  ::setenv("SDL_AUDIODRIVER", "dummy", 1);
  return home;
}

namespace {

double now_ms(clockid_t clock) {
  timespec ts{};
  ::clock_gettime(clock, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  // Rounds to the nearest rank: for 300 values, 0.99 gives index 296 and 1.0 gives 299, the
  // maximum.
  const auto at = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(at, v.size() - 1)];
}

}  // namespace

FrameTimes run_frames(const FrameLoop& loop) {
  FrameTimes times;
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.DisplaySize = ImVec2(1920, 1080);
  io.DeltaTime = 1.0f / 60.0f;
  {
    // The inner block destroys the App, then the context, while the ImGui context still exists.
    vessarin::ui::Context ctx;
    auto app = vessarin::app::App::create(ctx, vessarin::app::LaunchArgs{{loop.project.string()}});
    if (loop.setup) loop.setup(*app);
    double t = 0;
    for (int frame = 0; frame < loop.max_frames; ++frame) {
      const double cpu0 = now_ms(CLOCK_THREAD_CPUTIME_ID);
      const double wall0 = now_ms(CLOCK_MONOTONIC);
      if (loop.before_frame) loop.before_frame(*app, frame);
      ctx.run_frame_start_work();
      unsigned char* px = nullptr;
      int w = 0, h = 0;
      // Builds the font atlas before NewFrame, work a renderer backend would normally trigger; the
      // pixels are not used.
      io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
      ImGui::NewFrame();
      vessarin::ui::FrameFacts facts;
      // The App sees a simulated clock that moves 1/60 s per frame, however long the frame really
      // took.
      facts.time = t;
      facts.viewport.inner_rect = vessarin::ui::Rect{0, 0, 1920, 1080};
      facts.viewport.native_pixels_per_point = 1.0f;
      facts.viewport.focused = true;
      ctx.begin_frame(std::move(facts));
      if (loop.logic_pass) app->logic(ctx);
      app->ui(ctx);
      ImGui::Render();
      // Thread CPU time leaves out work done on pool threads.
      times.cpu_ms.push_back(now_ms(CLOCK_THREAD_CPUTIME_ID) - cpu0);
      times.wall_ms.push_back(now_ms(CLOCK_MONOTONIC) - wall0);
      t += 1.0 / 60.0;
      if (loop.done && loop.done(*app, frame)) break;
    }
  }
  ImGui::DestroyContext();
  return times;
}

void report(benchmark::State& state, const FrameTimes& times) {
  state.counters["frames"] = static_cast<double>(times.wall_ms.size());
  state.counters["cpu_p99_ms"] = percentile(times.cpu_ms, 0.99);
  state.counters["wall_p99_ms"] = percentile(times.wall_ms, 0.99);
  state.counters["cpu_max_ms"] = percentile(times.cpu_ms, 1.0);
  state.counters["wall_max_ms"] = percentile(times.wall_ms, 1.0);
}

}  // namespace frame_stall
