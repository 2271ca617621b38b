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
#include "brain/maintenance_services.hpp"
#include "jobs/job_table.hpp"
#include "engine/run_wiring.hpp"

namespace vessarin::engine {

using namespace agent;
using namespace agent::loop;
namespace context = agent::context;

ContextSeams context_seams(const RunWiring& wiring) {
  ContextSeams seams;
  seams.context_window = [](std::string_view model) {
    const context::WindowLookup w = context::effective_context_window(model);
    return ContextWindow{w.tokens, w.known};
  };
  // The model a compaction summarises the middle turns with; null: it cuts them.
  const std::shared_ptr<brain::MaintenanceModel> model = wiring.maintenance_model;
  seams.compact_for_turn = [model](TurnCompactionRequest& req) {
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
                                    context::CompactionServices{model.get(), nullptr}};
    const context::TurnCompaction done = context::compact_for_turn(in);
    CompactionReport report;
    report.elided = done.elided;
    report.native = done.native;
    report.log_detail = done.log_detail;
    report.notice = done.notice;
    return report;
  };
  seams.compact_forced = [model](Conversation& conversation, std::uint64_t forced_window, std::uint64_t reserve,
                                 const std::filesystem::path& workspace_root) {
    return context::maybe_compact(conversation, forced_window, reserve, workspace_root,
                                  context::CompactionServices{model.get(), nullptr});
  };
  seams.scope_nudge = context::scope_check_nudge;
  seams.request_images = [](ImageRequest& req) {
    return context::request_images(req.ctx.pending_image, req.conversation, req.prompt_images);
  };
  seams.context_breakdown = [](const Conversation& conversation, std::uint64_t tool_tokens, ContextWindow) {
    return std::optional<ContextBreakdown>(context::build_context_breakdown(conversation, tool_tokens));
  };
  if (jobs::JobTable* table = wiring.jobs) {
    seams.finished_background_jobs = [table](const agent::RunContext& ctx) {
      if (ctx.plan_mode) return std::vector<std::string>{};
      return table->take_finished_job_notices(ctx.project_root, ctx.session_id);
    };
  }
  return seams;
}

}  // namespace vessarin::engine
