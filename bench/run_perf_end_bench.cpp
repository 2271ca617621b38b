// A run's end on the UI thread with sampling on: the run's window of 1,800
// frame times and 60 scopes is taken and its record built, then handed to
// the writer's thread (aim: under 1 ms for the whole run-end call).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "agent_panel/agent_panel.hpp"
#include "agent_panel/runs/run_end.hpp"
#include "agent_panel/run_start/panel_run.hpp"
#include "brain/telemetry/run_perf_log.hpp"
#include "perf/perf_recorder.hpp"

namespace {

namespace stdfs = std::filesystem;
using namespace vessarin;

void BM_RunEndWithAFullRunWindow(benchmark::State& state) {
  const stdfs::path root = stdfs::temp_directory_path() / "vessarin-run-perf-bench";
  stdfs::create_directories(root);
  ui::Context ctx;
  settings::Settings settings;
  perf::PerfRecorder recorder(perf::SamplingMode::Always, nullptr);
  brain::telemetry::RunPerfLog log;
  agent_panel::AgentPanel panel = agent_panel::AgentPanel::create(ctx);
  auto svc = std::make_shared<agent_panel::PanelRunServices>();
  svc->settings = &settings;
  svc->start.perf = &recorder;
  svc->perf_log = &log;
  panel.services.run_services = svc;
  agent_panel::ChatChannel& chat = panel.visible();
  chat.project_folder = root;
  // Scope names are kept by reference: they live as long as the recorder.
  std::vector<std::string> scopes;
  for (int i = 0; i < 60; ++i) scopes.push_back("bench.scope." + std::to_string(i));
  ctx.begin_frame(0.0, std::nullopt);
  for (auto _ : state) {
    state.PauseTiming();
    log.finish();
    chat.run.running = true;
    chat.transcript.entries.clear();
    chat.run.run_perf_key = recorder.new_run_key();
    recorder.begin_run_window(*chat.run.run_perf_key, "grok:grok-4", std::nullopt);
    for (int f = 0; f < 1800; ++f) recorder.record_sample("app.ui", static_cast<float>(f % 40));
    for (const std::string& name : scopes) {
      for (int s = 0; s < 30; ++s) recorder.record_sample(name.c_str(), static_cast<float>(s));
    }
    state.ResumeTiming();
    agent_panel::end_run(panel.services, chat, ctx, root, "completed");
  }
  log.finish();
  stdfs::remove_all(root);
}
BENCHMARK(BM_RunEndWithAFullRunWindow)->Unit(benchmark::kMicrosecond);

}  // namespace
