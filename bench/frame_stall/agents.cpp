// The agent roster: frames with the Agents side bar shown over a roster of
// 200 agents whose file changes every 20 frames, as another window's saves
// or a run's count would change it. The agent panel and the view read the
// roster, the levels and the icons in jobs; the frames only take the answers.
#include "frame_stall/frame_stall.hpp"

#include <string>
#include <vector>

#include "agent/roster/roster.hpp"
#include "engine/engine.hpp"
#include "main/app.hpp"

namespace {

namespace roster = vessarin::agent::roster;

void BM_FrameStallAgentsRosterChanges(benchmark::State& state) {
  const auto home = frame_stall::bench_home("vessarin-frame-stall-agents");
  const std::filesystem::path project = home / "proj";
  std::vector<roster::Agent> agents;
  for (int i = 0; i < 200; ++i) {
    agents.push_back(roster::Agent::from_class("Agent " + std::to_string(i), roster::AgentClass::Engineer, {}));
  }
  frame_stall::FrameTimes times;
  for (auto _ : state) {
    frame_stall::FrameLoop loop;
    loop.project = project;
    loop.max_frames = 300;
    loop.logic_pass = true;
    loop.setup = [](vessarin::app::App& app) {
      app.commands().push(vessarin::app::cmd::ShowSideBarView{vessarin::app::SidebarView::Agents});
    };
    // The file is written between frames (not counted).
    loop.done = [&](vessarin::app::App& app, int frame) {
      if (frame % 20 == 0) {
        agents[0].display_name = "Lead " + std::to_string(frame);
        (void)roster::save_agents(project, agents, app.engine().roster());
      }
      return false;
    };
    times = frame_stall::run_frames(loop);
  }
  frame_stall::report(state, times);
}
BENCHMARK(BM_FrameStallAgentsRosterChanges)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
