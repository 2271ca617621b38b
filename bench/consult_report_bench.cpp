// The consult report window's frame with a 100 KB report whose markdown is
// already in the panel's render cache: the roster lookup, the size limits,
// the header and the cached body in its scroll area. Aim: under 0.5 ms.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <string>

#include "agent_panel/agent_panel.hpp"
#include "agent_panel/parts/consult_report.hpp"
#include "support/window_frames.hpp"

namespace {

using namespace vessarin;

std::string report_100k() {
  std::string out;
  int n = 0;
  while (out.size() < 100 * 1024) {
    out += "## Finding " + std::to_string(++n) + "\n\nThe **cache** in `core/src/files/index.cpp` is rebuilt on "
           "every save; a longer sentence follows so the paragraph wraps over several rows.\n\n- one\n- two\n\n";
  }
  return out;
}

void BM_ConsultReportCachedFrame(benchmark::State& state) {
  bench::WindowFrames b(ImVec2(1000, 800));
  ui::Context ctx;
  agent_panel::AgentPanel panel = agent_panel::AgentPanel::create(ctx);
  panel.services.roster.resize(12);
  for (std::size_t i = 0; i < panel.services.roster.size(); ++i) {
    panel.services.roster[i].id = "agt_" + std::to_string(i);
    panel.services.roster[i].display_name = "Agent " + std::to_string(i);
  }
  panel.visible().view.consult_report = agent_panel::ConsultReport{"Agent 11", report_100k()};
  panel.visible().view.consult_expanded = true;
  const agent_panel::ConsultWindowParts parts{panel.services.roster, panel.roster_cache, panel.markdown_cache};
  auto draw = [&](ui::Context& c) { agent_panel::draw_consult_report_window(c, panel.visible(), parts); };
  b.frame(draw);
  b.frame(draw);
  for (auto _ : state) b.frame(draw);
}
BENCHMARK(BM_ConsultReportCachedFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
