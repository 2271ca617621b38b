#include "agent/context/memory_jobs.hpp"

#include <string_view>
#include <system_error>

#include "agent/context/compaction.hpp"
#include "util/blocking_pool.hpp"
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

bool memory_jobs_allowed(bool plan_mode, bool lead, const CancelFlag& cancel, const MemoryJobServices& services) {
  if (!lead || plan_mode) return false;
  if (cancel.is_cancelled()) return false;
  if (sleep_memory_disabled_by_env()) return false;
  return services.model && services.model->configured();
}

bool spawn_compaction_memory_job(const RunContext& ctx, bool lead, const CancelFlag& cancel,
                                 const Conversation& conversation, const EventSink& sink,
                                 const MemoryJobServices& services) {
  if (!services.sleep_time || !memory_jobs_allowed(ctx.plan_mode, lead, cancel, services)) return false;
  std::optional<std::string> transcript = summarizer_transcript(conversation);
  if (text::char_count(*transcript) < kMinTranscriptChars) transcript.reset();
  return start_job([root = ctx.project_root, transcript = std::move(transcript), sink,
                    work = services.sleep_time]() mutable {
    std::optional<std::vector<std::string>> changes = work->consolidate_memories(root, std::move(transcript));
    if (!changes) return;
    sink(ev::Notice{dream_notice_text(*changes)});
  });
}

bool spawn_run_end_memory_job(const RunContext& ctx, bool lead, bool edits_made, const CancelFlag& cancel,
                              const Conversation& conversation, const EventSink& sink,
                              const MemoryJobServices& services) {
  if (!edits_made || !services.sleep_time || !memory_jobs_allowed(ctx.plan_mode, lead, cancel, services)) {
    return false;
  }
  std::string transcript = summarizer_transcript(conversation);
  if (text::char_count(transcript) < kMinTranscriptChars) return false;
  return start_job([root = ctx.project_root, transcript = std::move(transcript), sink,
                    work = services.sleep_time]() mutable {
    for (std::string& notice : work->extract_run_knowledge(root, std::move(transcript))) {
      sink(ev::Notice{std::move(notice)});
    }
  });
}

}  // namespace vessarin::agent::context
