// Memory wiring: the background memory jobs run the brain's sleep-time memory
// work and need its maintenance model; both are the engine's optional
// services, and without either no job is attempted. The stored memories the
// closeout reads come from the brain's memory store; a store that cannot be
// read is reported to the loop as an error (it then treats the project as
// having none).
#include <nlohmann/json.hpp>

#include "agent/context/memory_jobs.hpp"
#include "engine/run_wiring.hpp"
#include "memory/store.hpp"

namespace vessarin::engine {

agent::loop::MemorySeams memory_seams(const RunWiring& wiring) {
  using agent::loop::MemoryJobRequest;
  agent::loop::MemorySeams seams;
  if (wiring.maintenance_model && wiring.sleep_time) {
    const agent::context::MemoryJobServices jobs{wiring.maintenance_model, wiring.sleep_time};
    seams.start_run_end_memory_job = [jobs](const MemoryJobRequest& r) {
      agent::context::spawn_run_end_memory_job(r.ctx, r.lead, r.edits_made, r.ctx.cancel, r.conversation, r.sink,
                                               jobs);
    };
    seams.start_compaction_memory_job = [jobs](const MemoryJobRequest& r) {
      agent::context::spawn_compaction_memory_job(r.ctx, r.lead, r.ctx.cancel, r.conversation, r.sink, jobs);
    };
  }
  seams.load_project_memories = [](const std::filesystem::path& workspace_root) -> Result<std::vector<Json>> {
    auto records = memory::load_memory_store(workspace_root);
    if (!records) return records.error();
    std::vector<Json> out;
    out.reserve(records->size());
    for (const auto& record : *records) out.push_back(memory::record_to_json(record));
    return out;
  };
  return seams;
}

}  // namespace vessarin::engine
