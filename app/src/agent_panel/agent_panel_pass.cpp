// The agent panel's per-frame pass: one profiler scope around the pass's
// parts (pass/pass_parts.cpp), which run in their fixed order.
#include "agent_panel/agent_panel_pass.hpp"

#include "perf/perf_recorder.hpp"

namespace vessarin::agent_panel {

std::vector<PassStep> last_pass_steps(const std::vector<std::uint8_t>& trace) {
  std::vector<PassStep> steps;
  steps.reserve(trace.size());
  for (const std::uint8_t s : trace) steps.push_back(static_cast<PassStep>(s));
  return steps;
}

bool AgentPanel::ui(ui::Context& ctx, const PassInputs& inputs) {
  pass_trace.clear();
  // The whole pass is one profiler scope, the first step it records.
  perf::PerfScope scope("agent.ui");
  pass_trace.push_back(static_cast<std::uint8_t>(PassStep::Scope));
  return run_pass_parts(ctx, inputs);
}

}  // namespace vessarin::agent_panel
