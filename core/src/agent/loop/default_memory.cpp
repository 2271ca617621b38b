// Default memory wiring: no background memory jobs and no stored memories.
#include "agent/loop/run_seams.hpp"

namespace vessarin::agent::loop {

MemorySeams default_memory_seams() {
  MemorySeams seams;
  seams.start_run_end_memory_job = [](const MemoryJobRequest&) {};
  seams.start_compaction_memory_job = [](const MemoryJobRequest&) {};
  seams.load_project_memories = [](const std::filesystem::path&) -> Result<std::vector<Json>> {
    return std::vector<Json>{};
  };
  return seams;
}

}  // namespace vessarin::agent::loop
