// Default context upkeep: the model window table, provider-native or local
// compaction with its history files, the per-turn context breakdown, the
// scope nudge, the request images and the finished background-job reports.
// A compaction that cannot clear enough asks the engine's maintenance model
// for a summary of the middle turns; without one (absent until brain
// maintenance builds it) it cuts and drops whole turns instead.
#include <nlohmann/json.hpp>

#include "agent/context/compaction.hpp"
#include "agent/context/context_breakdown.hpp"
#include "agent/context/context_window.hpp"
#include "agent/context/turn_compaction.hpp"
#include "agent/context/turn_preparation.hpp"
#include "brain/base/maintenance_services.hpp"
#include "engine/run_wiring.hpp"
#include "jobs/job_table.hpp"

namespace vessarin::engine {

using namespace agent;
using namespace agent::loop;
namespace context = agent::context;

namespace {

class EngineContextUpkeep final : public ContextUpkeep {
 public:
  // `model` summarises a compaction's middle turns; null: it cuts them.
  // `jobs`, when set, outlives the upkeep.
  EngineContextUpkeep(std::shared_ptr<brain::MaintenanceModel> model, jobs::JobTable* jobs)
      : model_(std::move(model)), jobs_(jobs) {}

  ContextWindow context_window(std::string_view model) const override {
    const context::WindowLookup w = context::effective_context_window(model);
    return ContextWindow{w.tokens, w.known};
  }

  CompactionReport compact_for_turn(TurnCompactionRequest& req) const override {
    context::TurnCompactionInput in{req.conversation,
                                    req.adapter,
                                    req.window.tokens,
                                    req.window.known,
                                    req.reserve,
                                    req.ctx.workspace_root,
                                    &req.ctx.cancel,
                                    [&req](std::string_view tag, std::string_view detail) {
                                      append_agent_log(req.log, req.run_label, tag, detail);
                                    },
                                    req.sink,
                                    context::CompactionServices{model_.get(), nullptr}};
    const context::TurnCompaction done = context::compact_for_turn(in);
    CompactionReport report;
    report.elided = done.elided;
    report.native = done.native;
    report.log_detail = done.log_detail;
    report.notice = done.notice;
    return report;
  }

  std::size_t compact_forced(Conversation& conversation, std::uint64_t forced_window, std::uint64_t reserve,
                             const std::filesystem::path& workspace_root) const override {
    return context::maybe_compact(conversation, forced_window, reserve, workspace_root,
                                  context::CompactionServices{model_.get(), nullptr});
  }

  std::optional<std::string> scope_nudge(std::uint32_t turn, std::uint32_t limit, bool delegated) const override {
    return context::scope_check_nudge(turn, limit, delegated);
  }

  ImageAttachments request_images(ImageRequest& req) const override {
    return context::request_images(req.ctx.pending_image, req.conversation, req.prompt_images);
  }

  std::optional<ContextBreakdown> context_breakdown(const Conversation& conversation, std::uint64_t tool_tokens,
                                                    ContextWindow) const override {
    return std::optional<ContextBreakdown>(context::build_context_breakdown(conversation, tool_tokens));
  }

  // Without a job table no background job can have finished.
  std::vector<std::string> finished_background_jobs(const agent::RunContext& ctx) const override {
    if (jobs_ == nullptr || ctx.plan_mode) return {};
    return jobs_->take_finished_job_notices(ctx.project_root, ctx.session_id);
  }

 private:
  std::shared_ptr<brain::MaintenanceModel> model_;
  jobs::JobTable* jobs_;
};

}  // namespace

std::shared_ptr<const ContextUpkeep> context_seams(const RunWiring& wiring) {
  return std::make_shared<EngineContextUpkeep>(wiring.maintenance_model, wiring.jobs);
}

}  // namespace vessarin::engine
