// The panel's per-frame event drain. An idle frame with three open projects
// of ten chats each costs only the polls (aim: under 20 µs); a frame in
// which a chat has 10,000 queued text chunks takes its bounded share
// (aim: at most 2 ms of intake per chat).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "agent_panel/agent_panel.hpp"
#include "agent_panel/runs/apply_events.hpp"

namespace {

namespace stdfs = std::filesystem;
using namespace vessarin;

void BM_IdleDrain3Projects10Chats(benchmark::State& state) {
  ui::Context ctx;
  agent_panel::AgentPanel panel = agent_panel::AgentPanel::create(ctx);
  const stdfs::path root = stdfs::temp_directory_path() / "vessarin-drain-bench";
  panel.visible().project_folder = root / "p0";
  for (int i = 1; i < 10; ++i) panel.shown().channels.push_back(panel.new_chat());
  for (int p = 1; p < 3; ++p) {
    agent_panel::ProjectSession parked;
    parked.folder = root / ("p" + std::to_string(p));
    parked.visible = panel.new_chat();
    for (int i = 1; i < 10; ++i) parked.channels.push_back(panel.new_chat());
    panel.sessions.push_back(std::move(parked));
  }
  ctx.begin_frame(0.0, std::nullopt);
  const std::optional<stdfs::path> workspace = root / "p0";
  for (auto _ : state) panel.drain_events(ctx, workspace);
}
BENCHMARK(BM_IdleDrain3Projects10Chats)->Unit(benchmark::kMicrosecond);

void BM_TenThousandTextChunksOneFrame(benchmark::State& state) {
  ui::Context ctx;
  agent_panel::AgentPanel panel = agent_panel::AgentPanel::create(ctx);
  ctx.begin_frame(0.0, std::nullopt);
  for (auto _ : state) {
    state.PauseTiming();
    panel.visible().transcript.entries.clear();
    while (panel.visible().events->try_recv()) {
    }
    for (int i = 0; i < 10'000; ++i) (void)panel.visible().events->send(agent::ev::Text{"chunk of streamed text "});
    state.ResumeTiming();
    agent_panel::apply_events(panel.services, *panel.commands, panel.open_sessions(), ctx, std::nullopt, true);
  }
}
BENCHMARK(BM_TenThousandTextChunksOneFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
