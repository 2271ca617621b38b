// Memory wiring: the background memory jobs start under their own conditions
// (they need a maintenance model, which the maintenance subsystem reports once
// it exists). The stored memories the closeout reads come from the brain's
// memory store (#32); until it lands, `load_project_memories` stays empty and
// the loop treats the project as having none.
#include "agent/context/memory_jobs.hpp"
#include "engine/run_wiring.hpp"

namespace vessarin::engine {

agent::loop::MemorySeams memory_seams() {
  using agent::loop::MemoryJobRequest;
  agent::loop::MemorySeams seams;
  seams.start_run_end_memory_job = [](const MemoryJobRequest& r) {
    agent::context::spawn_run_end_memory_job(r.ctx, r.lead, r.edits_made, r.ctx.cancel, r.conversation, r.sink,
                                             agent::context::MemoryJobServices{});
  };
  seams.start_compaction_memory_job = [](const MemoryJobRequest& r) {
    agent::context::spawn_compaction_memory_job(r.ctx, r.lead, r.ctx.cancel, r.conversation, r.sink,
                                                agent::context::MemoryJobServices{});
  };
  return seams;
}

}  // namespace vessarin::engine
