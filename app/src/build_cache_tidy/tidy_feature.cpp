/*
 * Connects the tidy schedule to the window: it supplies the pool and the repaint request the
 * schedule needs, feeds it the frame's facts, and passes on the notice it returns. A job's wake
 * leads to another frame, and that frame's step picks up the reports.
 */
#include "build_cache_tidy/tidy_feature.hpp"

#include <utility>

#include "perf/perf_recorder.hpp"
#include "settings/settings.hpp"
#include "util/blocking_pool.hpp"

namespace vessarin::app::build_cache_tidy {

namespace {

TidyParts pool_parts(ui::Context ctx) {
  TidyParts parts;
  parts.post = [](std::function<void()> job) { BlockingPool::global().post(std::move(job)); };
  // The closure owns its context, since the job calls it from a pool thread, outside any frame.
  parts.wake = [ctx = std::move(ctx)] {
    perf::PerfRecorder::global().record_count("build_cache");
    ctx.request_repaint("build_cache");
  };
  return parts;
}

}  // namespace

BuildCacheTidyFeature::BuildCacheTidyFeature(ui::Context ctx, CommandList& commands, const WindowFacts& window,
                                             std::shared_ptr<PhoneNotices> phones)
    : commands_(commands), window_(window), phones_(std::move(phones)), tidy_(pool_parts(std::move(ctx))) {}

void BuildCacheTidyFeature::logic(ui::Context& ctx) {
  const std::optional<std::string> notice = tidy_.step(ctx.time(), window_.settings().auto_prune_build_cache,
                                                       window_.any_run_active(), window_.workspace());
  if (!notice) return;
  commands_.push(cmd::ShowNotice{*notice});
  // Phones are optional; the transcript gets the notice either way.
  if (phones_) phones_->notify(*notice);
}

}  // namespace vessarin::app::build_cache_tidy
