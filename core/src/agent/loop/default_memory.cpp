// Default memory wiring: the background memory jobs start under their own
// conditions (they need a maintenance model, which the maintenance subsystem
// reports once it exists); no stored memories yet.
#include "agent/context/memory_jobs.hpp"
#include "agent/loop/run_seams.hpp"

namespace vessarin::agent::loop {

MemorySeams default_memory_seams() {
  MemorySeams seams;
  seams.start_run_end_memory_job = [](const MemoryJobRequest& r) {
    context::spawn_run_end_memory_job(r.ctx, r.lead, r.edits_made, r.ctx.cancel, r.conversation, r.sink,
                                      context::MemoryJobServices{});
  };
  seams.start_compaction_memory_job = [](const MemoryJobRequest& r) {
    context::spawn_compaction_memory_job(r.ctx, r.lead, r.ctx.cancel, r.conversation, r.sink,
                                         context::MemoryJobServices{});
  };
  seams.load_project_memories = [](const std::filesystem::path&) -> Result<std::vector<Json>> {
    return std::vector<Json>{};
  };
  return seams;
}

}  // namespace vessarin::agent::loop
