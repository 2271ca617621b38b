// The run-end trace of an agent run that edited files under a claimed
// mission: a checkpoint event on the mission, and a snapshot of the whole
// working tree committed on the side branch "halvicor/checkpoint". The
// snapshot is built through a private index, so the operator's index, HEAD,
// branch and working tree are never touched. Best effort throughout: any
// failing step ends it silently.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vessarin::relaunch {
class MissionBoard;
}

namespace vessarin::brain::missions {

inline constexpr std::string_view kCheckpointRef = "refs/heads/halvicor/checkpoint";
inline constexpr std::string_view kDefaultCheckpointSummary = "Agent run made workspace changes";
inline constexpr std::size_t kCheckpointSummaryChars = 140;

struct WorkspaceCheckpointRequest {
  // Where git runs: the folder the run worked in (a campaign worktree for a
  // mission run there).
  std::filesystem::path workspace_root;
  // The project whose board holds the session's claim and the checkpoint
  // event (a worktree has no board of its own).
  std::filesystem::path project_root;
  std::string session_id;
  bool edits_made = false;
  std::vector<std::string> edited_files;  // first-edit order
  std::string final_text;
};

// The run's final text with white space collapsed, cut to 140 characters;
// the fixed text when that leaves nothing.
std::string checkpoint_summary(std::string_view final_text);

// "checkpoint: {summary}".
std::string checkpoint_commit_message(std::string_view summary);

// The checkpoints of one engine's runs on its mission board. Runs may end at
// once: each snapshot's private index gets a name of its own from the
// counter.
class WorkspaceCheckpointer {
 public:
  explicit WorkspaceCheckpointer(relaunch::MissionBoard& board) : board_(board) {}
  WorkspaceCheckpointer(const WorkspaceCheckpointer&) = delete;
  WorkspaceCheckpointer& operator=(const WorkspaceCheckpointer&) = delete;

  // Records the checkpoint and takes the snapshot. Never fails: nothing is
  // logged, shown or returned.
  void commit_workspace_checkpoint(const WorkspaceCheckpointRequest& request);

 private:
  relaunch::MissionBoard& board_;
  std::atomic<std::uint64_t> snapshots_{0};
};

}  // namespace vessarin::brain::missions
