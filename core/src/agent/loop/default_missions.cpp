// Default mission wiring: the claimed-mission test asks the tool registry's
// mission finder (absent: no mission), deferred tools unlock on the workflow
// phrases of the operator's message, and every mission step of the closeout
// does nothing.
#include "agent/loop/run_seams.hpp"
#include "agent/tools/execute_tool.hpp"

namespace vessarin::agent::loop {

MissionSeams default_mission_seams(const tools::ToolRegistry* registry) {
  MissionSeams seams;
  seams.session_has_claimed_mission = [registry](const RunContext& ctx) {
    if (ctx.session_id.empty() || registry == nullptr) return false;
    auto finder = registry->claimed_mission_finder();
    return finder && finder(ctx.project_root, ctx.session_id).has_value();
  };
  seams.preload_deferred_tools = [](const RunContext& ctx, std::string_view last_user_text) {
    if (ctx.deferred_unlocked && mentions_deferred_unlock_phrase(last_user_text)) ctx.deferred_unlocked->store(true);
  };
  seams.mission_needs_plan = [](const RunContext&) { return false; };
  seams.mission_continue_nudge = [](const RunContext&) { return std::optional<std::string>{}; };
  seams.background_job_running = [](const RunContext&) { return false; };
  seams.publish_claimed_mission_card = [](const RunContext&, const EventSink&) {};
  seams.auto_close_mission = [](const RunContext&, const EventSink&, const std::vector<std::string>&, bool, bool) {};
  seams.on_run_cancelled = [](const RunContext&, const EventSink&) {};
  return seams;
}

}  // namespace vessarin::agent::loop
