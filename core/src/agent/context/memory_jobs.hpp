// The background memory jobs a lead run starts: memory consolidation after a
// local compaction and knowledge extraction at the end of a run that changed
// files. Each job runs on the process-wide blocking pool (which starts a
// worker for it when none is idle, so a long model call cannot starve tool
// calls) and reports only through the run's event sink; the run neither waits
// for nor stops it.
// What the jobs do with the transcript belongs to brain maintenance: its
// maintenance model and its sleep-time memory work, each absent until built;
// without either, no job is attempted.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent/model/chat_message.hpp"
#include "agent/model/events.hpp"
#include "agent/model/run_context.hpp"
#include "brain/base/maintenance_services.hpp"
#include "util/cancel.hpp"

namespace vessarin::agent::context {

// The on/off switch of the memory jobs (on when unset), read at every call,
// and the notice after a consolidation: the brain's, shared with its jobs.
using brain::dream_notice_text;
using brain::kSleepMemoryEnv;
using brain::sleep_memory_disabled_by_env;

// A transcript shorter than this (in characters) is not worth a job.
inline constexpr std::size_t kMinTranscriptChars = 40;

struct MemoryJobServices {
  // Whether a maintenance model is configured; null: none, so no job starts.
  std::shared_ptr<brain::MaintenanceModel> model;
  // Consolidation and extraction; null: no job starts.
  std::shared_ptr<brain::SleepTimeMemory> sleep_time;
};

// False for a sub-run or plan mode, after a stop, when switched off by the
// environment, or without a configured maintenance model.
bool memory_jobs_allowed(bool plan_mode, bool lead, const CancelFlag& cancel, const MemoryJobServices& services);

// After a local compaction that removed messages. Returns true when a job
// was started.
bool spawn_compaction_memory_job(const RunContext& ctx, bool lead, const CancelFlag& cancel,
                                 const Conversation& conversation, const EventSink& sink,
                                 const MemoryJobServices& services);

// Once at the end of a run (final answer or turn limit). Returns true when a
// job was started.
bool spawn_run_end_memory_job(const RunContext& ctx, bool lead, bool edits_made, const CancelFlag& cancel,
                              const Conversation& conversation, const EventSink& sink,
                              const MemoryJobServices& services);

}  // namespace vessarin::agent::context
