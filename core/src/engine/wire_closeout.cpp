// Closeout wiring. Both steps wait for their parts and stay empty (the loop
// skips them):
// - auto_diagnostics_report: the automatic type-check of edited files needs
//   the editor's language servers (the window's editor issues).
// - commit_workspace_checkpoint: the run-end checkpoint commit belongs to the
//   git/campaign work of the mission issues (#40).
#include "engine/run_wiring.hpp"

namespace vessarin::engine {

agent::loop::CloseoutSeams closeout_seams() { return agent::loop::CloseoutSeams{}; }

}  // namespace vessarin::engine
