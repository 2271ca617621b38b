// The tool phase as the turn loop calls it: the loop's request (run state,
// conversation, sink, log, clock) is mapped onto `run_tool_pass` with the
// services of this process (the tool registry, the operator's per-user
// allow-list, the workspace's trusted hooks, the registry's mission finder),
// and the pass's outcome onto the loop's decision.
#pragma once

#include "agent/loop/run_seams.hpp"
#include "agent/tool_phase/tool_pass.hpp"

namespace vessarin::tool_phase {

// `registry`: the engine's tool registry the calls run through (null: none,
// every call answers that no registry is wired).
agent::loop::ToolPhaseDecision run_loop_tool_phase(agent::loop::ToolPhaseRequest& request,
                                                   const tools::ToolRegistry* registry);

// The run-long state kept between turns in the loop's scratch map.
ToolPhaseState load_phase_state(const agent::loop::RunState& run);
void store_phase_state(const ToolPhaseState& state, agent::loop::RunState& run);

}  // namespace vessarin::tool_phase
