// Default tool phase: the full tool phase of core/src/agent/tool_phase
// (argument checks, guards, approval gates, AskUser, hooks, hand-off, the
// blocking-pool execution with its stop watch, mission bookkeeping).
#include "agent/loop/run_seams.hpp"
#include "agent/tool_phase/loop_adapter.hpp"

namespace vessarin::agent::loop {

ToolPhaseSeams default_tool_phase_seams(const tools::ToolRegistry* registry) {
  ToolPhaseSeams seams;
  seams.run_tool_phase = [registry](ToolPhaseRequest& request) {
    return tool_phase::run_loop_tool_phase(request, registry);
  };
  return seams;
}

}  // namespace vessarin::agent::loop
