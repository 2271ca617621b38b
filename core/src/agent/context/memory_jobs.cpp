#include "agent/context/memory_jobs.hpp"

#include <string_view>
#include <system_error>

#include "agent/context/compaction.hpp"
#include "util/blocking_pool.hpp"
#include "util/env.hpp"
#include "util/text.hpp"

namespace vessarin::agent::context {

namespace {

// Hands the job to the process-wide blocking pool, which grows a worker for
// it when none is idle (so a long model call never waits behind tool calls,
// nor they behind it); false when the system refuses a thread (the run then
// simply goes on without the job).
template <typename F>
bool start_job(F&& body) {
  try {
    BlockingPool::global().post(std::forward<F>(body));
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace

bool sleep_memory_disabled_by_env() { return !env::flag(kSleepMemoryEnv, true); }

bool memory_jobs_allowed(bool plan_mode, bool lead, const CancelFlag& cancel, const MemoryJobServices& services) {
  if (!lead || plan_mode) return false;
  if (cancel.is_cancelled()) return false;
  const bool off = services.sleep_memory_disabled ? services.sleep_memory_disabled() : sleep_memory_disabled_by_env();
  if (off) return false;
  return services.maintenance_model_configured && services.maintenance_model_configured();
}

bool spawn_compaction_memory_job(const RunContext& ctx, bool lead, const CancelFlag& cancel,
                                 const Conversation& conversation, const EventSink& sink,
                                 const MemoryJobServices& services) {
  if (!memory_jobs_allowed(ctx.plan_mode, lead, cancel, services) || !services.consolidate_memories) return false;
  std::optional<std::string> transcript = summarizer_transcript(conversation);
  if (text::char_count(*transcript) < kMinTranscriptChars) transcript.reset();
  return start_job([root = ctx.project_root, transcript = std::move(transcript), sink,
                         consolidate = services.consolidate_memories,
                         notice = services.dream_notice_text]() mutable {
    std::optional<std::vector<std::string>> changes = consolidate(root, std::move(transcript));
    if (!changes) return;
    std::string text;
    if (notice) {
      text = notice(*changes);
    } else {
      text = "Sleep-time dream: applied " + std::to_string(changes->size()) + " reviewable change(s).";
    }
    sink(ev::Notice{std::move(text)});
  });
}

bool spawn_run_end_memory_job(const RunContext& ctx, bool lead, bool edits_made, const CancelFlag& cancel,
                              const Conversation& conversation, const EventSink& sink,
                              const MemoryJobServices& services) {
  if (!edits_made || !memory_jobs_allowed(ctx.plan_mode, lead, cancel, services) ||
      !services.extract_run_knowledge) {
    return false;
  }
  std::string transcript = summarizer_transcript(conversation);
  if (text::char_count(transcript) < kMinTranscriptChars) return false;
  return start_job([root = ctx.project_root, transcript = std::move(transcript), sink,
                         extract = services.extract_run_knowledge]() mutable {
    extract(root, std::move(transcript), sink);
  });
}

}  // namespace vessarin::agent::context
