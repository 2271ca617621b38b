// Mission wiring. The claimed-mission test asks the tool registry's mission
// finder (none registered: no mission), and deferred tools unlock on the
// workflow phrases of the operator's message. The closeout's mission steps
// (the plan check, the continue nudge, the background-job check, the mission
// card, auto-close and the bookkeeping after a stop) need the mission board
// and stay empty until the mission tools land (#40); the loop skips them.
#include "tools/execute_tool.hpp"
#include "engine/run_wiring.hpp"

namespace vessarin::engine {

agent::loop::MissionSeams mission_seams(const RunWiring& wiring) {
  agent::loop::MissionSeams seams;
  const tools::ToolRegistry* registry = wiring.registry;
  seams.session_has_claimed_mission = [registry](const agent::RunContext& ctx) {
    if (ctx.session_id.empty() || registry == nullptr) return false;
    auto finder = registry->claimed_mission_finder();
    return finder && finder(ctx.project_root, ctx.session_id).has_value();
  };
  seams.preload_deferred_tools = [](const agent::RunContext& ctx, std::string_view last_user_text) {
    if (ctx.deferred_unlocked && agent::mentions_deferred_unlock_phrase(last_user_text)) {
      ctx.deferred_unlocked->store(true);
    }
  };
  return seams;
}

}  // namespace vessarin::engine
