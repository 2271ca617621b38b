// The Agents view's frame with 50 agents on the roster (aim under 0.5 ms):
// a steady frame reads no file, so the count of roster loads stays at one.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "agent/roster/roster.hpp"
#include "agents_view/agents_view.hpp"
#include "support/window_frames.hpp"

namespace {

namespace stdfs = std::filesystem;
using namespace vessarin;

// Saves the roster first and then draws the view from that folder. The process id in the name
// keeps two runs at the same time out of each other's files.
void BM_AgentsViewFrame50(benchmark::State& state) {
  const stdfs::path root = stdfs::temp_directory_path() / ("vessarin-agents-bench-" + std::to_string(::getpid()));
  stdfs::create_directories(root);
  // Shared between the save below and the view, so both work with the same config folder and
  // accepted files.
  auto services = std::make_shared<agent::roster::RosterServices>();
  services->config_dir = root / "config";
  services->accepted = workspace::AcceptedFiles::in_folder(root / "config");
  std::vector<agent::roster::Agent> agents;
  for (int i = 0; i < 50; ++i) {
    // i % 5 goes round the first five classes, giving ten agents of each.
    agents.push_back(agent::roster::Agent::from_class("Agent " + std::to_string(i),
                                                      agent::roster::kAgentClasses[i % 5], {"skill-a", "skill-b"}));
  }
  (void)agent::roster::save_agents(root / "ws", agents, *services);
  agents_view::AgentsServices view_services;
  view_services.roster = services;
  // Lives outside the draw lambda because it carries the view's state, with its load count, from
  // frame to frame.
  agents_view::AgentsTabState tab;
  agents_view::AgentsFrame frame;
  frame.workspace = root / "ws";
  bench::WindowFrames frames(ImVec2(1200, 800));
  const auto draw = [&](ui::Context& ctx) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(300, 800));
    ImGui::Begin("side_bar", nullptr, ImGuiWindowFlags_NoDecoration);
    agents_view::draw_agents_view(ctx, tab, frame, view_services);
    ImGui::End();
  };
  // Three untimed frames let the roster load and the layout settle first.
  for (int i = 0; i < 3; ++i) frames.frame(draw);
  for (auto _ : state) frames.frame(draw);
  // Counts the warm-up frames too; a value that grows with the iterations means steady frames are
  // loading the roster again.
  state.counters["loads"] = static_cast<double>(tab.loads);
  std::error_code ec;
  stdfs::remove_all(root, ec);
}
BENCHMARK(BM_AgentsViewFrame50)->Unit(benchmark::kMicrosecond);

}  // namespace
