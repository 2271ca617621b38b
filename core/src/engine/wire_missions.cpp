// Mission wiring. The claimed-mission test asks the engine's mission board
// (none: no mission). Deferred tools unlock at run start
// when the session already holds a mission, when the project has an
// unfinished campaign on the engine's mission board, or on the workflow
// phrases of the operator's message. The closeout's mission steps (the plan
// check, the continue nudge, the background-job check, the mission card,
// auto-close and the bookkeeping after a stop) are the mission engine's run
// upkeep, an optional service of the engine.
#include "relaunch/mission_board.hpp"
#include "engine/run_wiring.hpp"

namespace vessarin::engine {

namespace {

bool has_unfinished_campaign(relaunch::MissionBoard* board, const std::filesystem::path& project) {
  if (board == nullptr) return false;
  auto campaigns = board->load_campaigns(project);
  if (!campaigns) return false;
  for (const relaunch::Campaign& c : *campaigns) {
    if (!brain::campaign::is_finished(c.status)) return true;
  }
  return false;
}

}  // namespace

agent::loop::MissionSeams mission_seams(const RunWiring& wiring) {
  agent::loop::MissionSeams seams;
  seams.session_has_claimed_mission = [board = wiring.mission_board](const agent::RunContext& ctx) {
    if (ctx.session_id.empty() || board == nullptr) return false;
    return board->find_claimed_mission(ctx.project_root, ctx.session_id).has_value();
  };
  seams.preload_deferred_tools = [board = wiring.mission_board](const agent::RunContext& ctx,
                                                                std::string_view last_user_text) {
    if (!ctx.deferred_unlocked || ctx.deferred_unlocked->load()) return;
    const std::filesystem::path& project = ctx.project_root.empty() ? ctx.workspace_root : ctx.project_root;
    // The mission flag was set just before from the session's claim.
    if (ctx.mission_tools_active() || has_unfinished_campaign(board.get(), project) ||
        agent::mentions_deferred_unlock_phrase(last_user_text)) {
      ctx.deferred_unlocked->store(true);
    }
  };
  seams.upkeep = wiring.mission_upkeep;
  return seams;
}

}  // namespace vessarin::engine
