// The roster's part of starting a run for an agent: the project's roster is
// seeded (a project opened for the first time gets the default team), the
// agent is found by id or by display name, and the run context gets the
// agent's id, name and the tool posture the operator's acceptances allow; the
// run is counted. Roster files whose postures are not accepted are named, so
// the caller can tell the operator that built-in postures apply.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "agent/model/run_context.hpp"
#include "agent/roster/roster.hpp"
#include "util/result.hpp"

namespace vessarin::agent::roster {

struct AgentRunStart {
  Agent agent;
  ToolPosture posture = ToolPosture::Full;
  AgentRunProgress progress;
  std::vector<std::string> awaiting_acceptance;  // relative paths
};

// The first agent whose id equals `wanted`, else the first whose display name
// equals it ignoring ASCII case; nothing on a blank or unknown name.
std::optional<Agent> find_roster_agent(const std::vector<Agent>& agents, std::string_view wanted);

// Seeds, finds, sets ctx.agent_id, ctx.agent_name and ctx.tool_posture, and
// counts the run. Errors: the seeding's error, or "No agent named `{}` on the
// roster." for an unknown agent (the context is left as it was).
Result<AgentRunStart> start_agent_run(const std::filesystem::path& workspace, std::string_view wanted,
                                      RunContext& ctx, const RosterServices& services);

}  // namespace vessarin::agent::roster
