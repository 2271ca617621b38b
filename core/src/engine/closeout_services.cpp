/*
 * Adapts two services to the run-end interfaces of the agent loop: one type-checks a run's edited
 * files, the other hands a run's details to a checkpointer working on the mission board. Both
 * classes stay private here and are reached through the two factory functions.
 */
#include "engine/closeout_services.hpp"

#include "agent/model/run.hpp"
#include "brain/missions/workspace_checkpoint.hpp"
#include "relaunch/mission_board.hpp"
#include "shell/auto_diagnostics.hpp"

namespace vessarin::engine {

namespace {

class ProjectTypeCheck final : public agent::loop::EditDiagnostics {
 public:
  std::optional<std::string> report(const agent::Run& run) override {
    // The run's stop flag ends the check with the run: Stop never waits for
    // a slow build.
    return shell::auto_diagnostics_report(run.ctx.workspace_root, run.edited_files, run.ctx.cancel);
  }
};

class WorkspaceCheckpoints final : public agent::loop::CheckpointCommitter {
 public:
  // checkpointer_ is built from *board_, not from the parameter, which has been moved from by
  // then. It works because board_ is declared first and so initialised first.
  explicit WorkspaceCheckpoints(std::shared_ptr<relaunch::MissionBoard> board)
      : board_(std::move(board)), checkpointer_(*board_) {}
  void commit(const agent::Run& run, std::string_view final_text) override {
    brain::missions::WorkspaceCheckpointRequest request;
    request.workspace_root = run.ctx.workspace_root;
    request.project_root = run.ctx.project_root;
    request.session_id = run.ctx.session_id;
    request.edits_made = run.edits_made;
    request.edited_files = run.edited_files;
    request.final_text = std::string(final_text);
    checkpointer_.commit_workspace_checkpoint(request);
  }

 private:
  std::shared_ptr<relaunch::MissionBoard> board_;
  brain::missions::WorkspaceCheckpointer checkpointer_;
};

}  // namespace

std::shared_ptr<agent::loop::EditDiagnostics> project_type_check() { return std::make_shared<ProjectTypeCheck>(); }

std::shared_ptr<agent::loop::CheckpointCommitter> workspace_checkpoints(std::shared_ptr<relaunch::MissionBoard> board) {
  // Stops a null board here, since the constructor dereferences it unchecked.
  if (!board) return nullptr;
  return std::make_shared<WorkspaceCheckpoints>(std::move(board));
}

}  // namespace vessarin::engine
