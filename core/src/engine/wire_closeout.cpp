// Closeout wiring: the automatic type-check of edited files (the editor's
// language servers) and the run-end checkpoint commit (the git and campaign
// work of the mission engine) are the engine's optional services; each step
// runs when its service is there.
#include "engine/run_wiring.hpp"

namespace vessarin::engine {

agent::loop::CloseoutSeams closeout_seams(const RunWiring& wiring) {
  agent::loop::CloseoutSeams seams;
  seams.diagnostics = wiring.edit_diagnostics;
  seams.checkpoints = wiring.checkpoints;
  return seams;
}

}  // namespace vessarin::engine
