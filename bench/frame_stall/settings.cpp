// Settings changes: a frame that changes a setting and saves it, as the
// settings pages and the model picker do on a click. The save builds the
// text in the frame; the file and its fsync are the writer job's.
#include "frame_stall/frame_stall.hpp"

#include "main/app.hpp"
#include "settings/settings.hpp"
#include "settings/user_files.hpp"

namespace {

void BM_FrameStallSettingsChange(benchmark::State& state) {
  const auto home = frame_stall::bench_home("vessarin-frame-stall-settings");
  frame_stall::FrameTimes times;
  for (auto _ : state) {
    frame_stall::FrameLoop loop;
    loop.project = home / "proj";
    loop.max_frames = 300;
    loop.before_frame = [](vessarin::app::App& app, int frame) {
      vessarin::settings::Settings& settings = app.settings();
      settings.scanlines = frame % 2 == 0;
      settings.scroll_speed = 100.0f + static_cast<float>(frame % 7);
      (void)settings.save(app.settings_file());
    };
    times = frame_stall::run_frames(loop);
  }
  frame_stall::report(state, times);
}
BENCHMARK(BM_FrameStallSettingsChange)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_FrameStallModelChoice(benchmark::State& state) {
  const auto home = frame_stall::bench_home("vessarin-frame-stall-model-choice");
  frame_stall::FrameTimes times;
  for (auto _ : state) {
    frame_stall::FrameLoop loop;
    loop.project = home / "proj";
    loop.max_frames = 300;
    loop.before_frame = [](vessarin::app::App&, int frame) {
      const vessarin::settings::UserFolders folders = vessarin::settings::UserFolders::for_user();
      (void)vessarin::settings::write_codex_model(folders, frame % 2 == 0 ? "gpt-a" : "gpt-b");
    };
    times = frame_stall::run_frames(loop);
  }
  frame_stall::report(state, times);
}
BENCHMARK(BM_FrameStallModelChoice)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
