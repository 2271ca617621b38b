// The closeout's run-end checks as the engine's services: the project's own
// type-check of a run's edited files, and the checkpoint commit of a run
// under a claimed mission.
#pragma once

#include <memory>

#include "agent/loop/run_seams.hpp"

namespace vessarin::relaunch {
class MissionBoard;
}

namespace vessarin::engine {

// The marker-chosen checker (shell/auto_diagnostics.hpp), stopped with the run.
std::shared_ptr<agent::loop::EditDiagnostics> project_type_check();

// The mission checkpoint and git snapshot (brain/missions/workspace_checkpoint.hpp)
// on `board`; null without a board.
std::shared_ptr<agent::loop::CheckpointCommitter> workspace_checkpoints(std::shared_ptr<relaunch::MissionBoard> board);

}  // namespace vessarin::engine
