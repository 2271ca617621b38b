/*
 * Turns a wanted name into an agent ready to run. One roster snapshot, loaded after seeding,
 * serves both the lookup and the posture, so the two cannot disagree about the file's content.
 */
#include "agent/roster/run_start.hpp"

#include "util/text.hpp"

namespace vessarin::agent::roster {

std::optional<Agent> find_roster_agent(const std::vector<Agent>& agents, std::string_view wanted) {
  const std::string_view name = text::trim(wanted);
  if (name.empty()) return std::nullopt;
  for (const Agent& agent : agents) {
    if (agent.id == name) return agent;
  }
  // A separate second pass, so an id match anywhere in the roster beats a display name that stands
  // earlier in it.
  for (const Agent& agent : agents) {
    if (text::equals_ignore_ascii_case(agent.display_name, name)) return agent;
  }
  return std::nullopt;
}

Result<AgentRunStart> start_agent_run(const std::filesystem::path& workspace, std::string_view wanted,
                                      RunContext& ctx, const RosterServices& services) {
  if (auto seeded = seed_default_agents(workspace, services); !seeded) return seeded.error();
  const RosterSnapshot snapshot = load_roster_snapshot(workspace, services);
  auto agent = find_roster_agent(snapshot.agents, wanted);
  if (!agent) {
    return Error(ErrorKind::NotFound, "No agent named `" + std::string(text::trim(wanted)) + "` on the roster.");
  }
  AgentRunStart out;
  out.posture = agent_tool_posture(workspace, snapshot, *agent, services);
  out.awaiting_acceptance = roster_files_awaiting_acceptance(workspace, services);
  // Only an id goes in, and zero progress does not stop the start. `out.agent` is the snapshot's
  // copy, so its `runs` is the number from before this run.
  out.progress = record_agent_run(workspace, agent->id, services);
  out.agent = std::move(*agent);
  ctx.agent_id = out.agent.id;
  ctx.agent_name = out.agent.display_name;
  ctx.tool_posture = out.posture;
  return out;
}

}  // namespace vessarin::agent::roster
