// Settings changes: a frame that changes a setting and saves it, as the
// settings pages and the model picker do on a click. The save builds the
// text in the frame; the file and its fsync are the writer job's. And the
// memory side bar's filter typed over 5,000 memories: the word search ranks
// in a job.
#include "frame_stall/frame_stall.hpp"

#include <string>
#include <vector>

#include "main/app.hpp"
#include "memory/store.hpp"
#include "memory_views/memory_feature.hpp"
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
      // Changed as a settings page changes it: the section whole, as its
      // command, which the frame carries out and its save point saves.
      vessarin::settings::PerformanceSettings performance = app.settings();
      performance.scanlines = frame % 2 == 0;
      performance.scroll_speed = 100.0f + static_cast<float>(frame % 7);
      app.commands().push(vessarin::app::cmd::SetSettings<vessarin::settings::PerformanceSettings>{performance});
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

void BM_FrameStallMemoryFilter(benchmark::State& state) {
  const auto home = frame_stall::bench_home("vessarin-frame-stall-memory-filter");
  const std::filesystem::path project = home / "proj";
  std::vector<vessarin::memory::MemoryRecord> records;
  for (int i = 0; i < 5000; ++i) {
    vessarin::memory::MemoryRecord r;
    r.id = "m" + std::to_string(i);
    r.text = "The deploy script number " + std::to_string(i) + " checks the parser and the build cache before it ships";
    r.summary = r.text;
    r.created_at = "2026-01-01T00:00:00.000Z";
    r.tags = {"deploy", "tag" + std::to_string(i % 40)};
    records.push_back(std::move(r));
  }
  (void)vessarin::memory::save_memory_store(project, records);
  const std::vector<std::string> typed = {"d", "de", "dep", "depl", "deplo", "deploy", "deploy s", "deploy sc"};
  frame_stall::FrameTimes times;
  for (auto _ : state) {
    frame_stall::FrameLoop loop;
    loop.project = project;
    loop.max_frames = 240;
    loop.before_frame = [&](vessarin::app::App& app, int frame) {
      vessarin::memory_views::MemoryTab& tab =
          app.feature<vessarin::memory_views::MemoryViewsFeature>().views().tab;
      tab.ensure_loaded(project, frame * 0.016);
      tab.poll(project);
      // A key every fourth frame, the list asked for as the side bar draws it.
      tab.filter = typed[static_cast<std::size_t>(frame / 4) % typed.size()];
      (void)tab.visible();
    };
    times = frame_stall::run_frames(loop);
  }
  frame_stall::report(state, times);
}
BENCHMARK(BM_FrameStallMemoryFilter)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
