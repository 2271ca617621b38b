// Closeout wiring: the automatic type-check of edited files (the project's
// own checker) and the run-end checkpoint commit (the mission checkpoint and
// git snapshot) are the engine's optional services, which the programs hold
// (engine/closeout_services.hpp); each step runs when its service is there.
#include "engine/run_wiring.hpp"

namespace vessarin::engine {

agent::loop::CloseoutSeams closeout_seams(const RunWiring& wiring) {
  agent::loop::CloseoutSeams seams;
  seams.diagnostics = wiring.edit_diagnostics;
  seams.checkpoints = wiring.checkpoints;
  return seams;
}

}  // namespace vessarin::engine
