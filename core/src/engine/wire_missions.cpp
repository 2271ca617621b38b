// Mission wiring. The claimed-mission test asks the engine's mission board
// (none: no mission). Deferred tools unlock at run start
// when the session already holds a mission, when the project has an
// unfinished campaign on the engine's mission board, or on the workflow
// phrases of the operator's message. The closeout's mission steps (the plan
// check, the continue nudge, the background-job check, the mission card,
// auto-close and the bookkeeping after a stop) are the mission engine's run
// upkeep (brain/missions/run_upkeep.hpp) over the engine's board, with the
// engine's background jobs: a job of the project and session parks the
// auto-continue, and any job running in the project root holds the
// auto-close back.
#include "brain/missions/run_upkeep.hpp"
#include "jobs/job_table.hpp"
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

class BoardMissionUpkeep final : public agent::loop::MissionUpkeep {
 public:
  BoardMissionUpkeep(std::shared_ptr<relaunch::MissionBoard> board,
                     std::shared_ptr<brain::missions::MissionEngine> engine, const jobs::JobTable* jobs)
      : upkeep_(std::move(board), std::move(engine)), jobs_(jobs) {}

  bool mission_needs_plan(const agent::RunContext& ctx) override { return upkeep_.mission_needs_plan(ctx); }
  std::optional<std::string> mission_continue_nudge(const agent::RunContext& ctx) override {
    return upkeep_.mission_continue_nudge(ctx);
  }
  bool background_job_running(const agent::RunContext& ctx) override {
    return jobs_ != nullptr &&
           jobs_->has_pending_background_job(brain::missions::mission_board_root(ctx), ctx.session_id);
  }
  void publish_claimed_mission_card(const agent::RunContext& ctx, const agent::EventSink& sink) override {
    upkeep_.publish_claimed_mission_card(ctx, sink);
  }
  void auto_close_mission(const agent::Run& run, const agent::EventSink& sink, bool diagnostics_fed_back) override {
    brain::missions::RunEndFacts facts;
    facts.edited_files = run.edited_files;
    facts.edits_made = run.edits_made;
    facts.diagnostics_fed_back = diagnostics_fed_back;
    facts.stopped = run.ctx.cancel.is_cancelled();
    facts.background_job_running =
        jobs_ != nullptr && jobs_->workspace_has_running_job(brain::missions::mission_board_root(run.ctx));
    upkeep_.auto_close_mission(run.ctx, facts, sink);
  }
  void on_run_cancelled(const agent::RunContext& ctx, const agent::EventSink& sink) override {
    upkeep_.abort_mission_on_cancel(ctx, sink);
  }

 private:
  brain::missions::RunMissionUpkeep upkeep_;
  const jobs::JobTable* jobs_;
};

}  // namespace

std::shared_ptr<agent::loop::MissionUpkeep> board_mission_upkeep(
    std::shared_ptr<relaunch::MissionBoard> board, std::shared_ptr<brain::missions::MissionEngine> engine,
    const jobs::JobTable* jobs) {
  if (!board || !engine) return nullptr;
  return std::make_shared<BoardMissionUpkeep>(std::move(board), std::move(engine), jobs);
}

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
