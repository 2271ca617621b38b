/*
 * Ties the maintenance schedule to the app: PoolWork gives it a pool thread, a repaint request,
 * the look for waiting work and the pass itself. Each frame, logic feeds the clock, the setting
 * and the workspace to upkeep_.step and turns a returned report into commands and phone notices.
 * The job's wake asks for the frame that takes its answer.
 */
#include "memory_upkeep/upkeep_feature.hpp"

#include <algorithm>
#include <utility>

#include "brain/consolidate/tidy.hpp"
#include "brain/scheduler/maintenance_queue.hpp"
#include "settings/settings.hpp"
#include "util/blocking_pool.hpp"
#include "util/notice_sink.hpp"
#include "util/time.hpp"

namespace vessarin::app::memory_upkeep {

namespace {

class PoolWork final : public UpkeepWork {
 public:
  PoolWork(ui::Context ctx, const brain::MaintenanceServices& services) : ctx_(std::move(ctx)), services_(services) {}
  void post(std::function<void()> job) override { BlockingPool::global().post(std::move(job)); }
  void wake() override { ctx_.request_repaint("memory upkeep"); }
  bool work_waiting(const std::filesystem::path& workspace) override {
    const brain::scheduler::MaintenanceQueue queue = brain::scheduler::MaintenanceQueue::load(workspace);
    const bool open = std::any_of(queue.jobs.begin(), queue.jobs.end(), [](const brain::scheduler::MaintenanceJob& j) {
      return brain::scheduler::is_open(j.status);
    });
    // The tidy check is made only when no job is open, since one open job is reason enough for a
    // pass.
    return open || brain::consolidate::tidy_due(workspace, system_clock());
  }
  brain::scheduler::MaintenancePassResult pass(const std::filesystem::path& workspace) override {
    // What the stores report while the pass runs is the pass's own business:
    // its outcome is what the operator is told.
    const NoticeSink quiet([](const std::string&) {});
    return brain::scheduler::run_maintenance_pass(
        workspace, brain::scheduler::maintenance_pass_deps(services_, system_clock(), quiet));
  }

 private:
  ui::Context ctx_;
  // Held by reference and used on the pool thread, so the services must stay alive until stop has
  // waited the pass out.
  const brain::MaintenanceServices& services_;
};

}  // namespace

std::shared_ptr<UpkeepWork> pool_work(ui::Context ctx, const brain::MaintenanceServices& services) {
  return std::make_shared<PoolWork>(std::move(ctx), services);
}

MemoryUpkeepFeature::MemoryUpkeepFeature(CommandList& commands, const WindowFacts& window, std::shared_ptr<UpkeepWork> work,
                                         std::shared_ptr<PhoneNotices> phones)
    : commands_(commands), window_(window), phones_(std::move(phones)), upkeep_(std::move(work)) {}

void MemoryUpkeepFeature::logic(ui::Context& ctx) {
  const std::optional<UpkeepReport> report =
      upkeep_.step(ctx.time(), window_.settings().auto_memory_tidy, window_.workspace());
  if (!report) return;
  if (report->error_notice) commands_.push(cmd::ShowNotice{*report->error_notice});
  // Pushed for a zero too: a pass that recommends nothing resets an earlier count, while a look
  // that found nothing waiting gives no report and leaves it.
  commands_.push(cmd::SetMemoryToTidy{report->review_suggestions});
  if (report->notice) {
    commands_.push(cmd::ShowNotice{*report->notice});
    // Phones get the summary and suggestion, not the error notice.
    if (phones_) phones_->notify(*report->notice);
  }
}

}  // namespace vessarin::app::memory_upkeep
