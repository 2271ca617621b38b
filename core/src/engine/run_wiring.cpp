/*
 * Assembles a run's seams by passing the same wiring to one builder per part.
 */
#include "engine/run_wiring.hpp"

namespace vessarin::engine {

// Absent services are not checked here: without `sleep_time`, `memory` simply carries no job
// starters.
agent::loop::RunSeams default_run_seams(const RunWiring& wiring) {
  agent::loop::RunSeams seams;
  seams.tool_phase = tool_phase_seams(wiring);
  seams.catalogue = catalogue_seams(wiring);
  seams.context = context_seams(wiring);
  seams.hooks = hook_seams(wiring);
  seams.missions = mission_seams(wiring);
  seams.closeout = closeout_seams(wiring);
  seams.memory = memory_seams(wiring);
  return seams;
}

}  // namespace vessarin::engine
