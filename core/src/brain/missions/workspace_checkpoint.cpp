#include "brain/missions/workspace_checkpoint.hpp"

#include <optional>
#include <system_error>

#include "git/base/git_runner.hpp"
#include "platform/paths.hpp"
#include "platform/process_memory.hpp"
#include "relaunch/mission_board.hpp"
#include "util/private_temp_folder.hpp"
#include "util/text.hpp"

namespace vessarin::brain::missions {

namespace {

namespace stdfs = std::filesystem;

std::optional<std::string> checkpoint_git(const stdfs::path& root, const std::vector<std::string>& args,
                                          const std::optional<stdfs::path>& index = std::nullopt) {
  auto out = git::run_git_capture(root, args, index);
  if (!out) return std::nullopt;
  return std::move(*out);
}

// The snapshot tree through the private index: HEAD's tree with every change
// of the working tree staged on top.
std::optional<std::string> snapshot_tree(const stdfs::path& root, std::uint64_t snapshot_number) {
  // The index lives in a folder of its own: the shared temporary folder
  // would let another local user plant a file or link at its name.
  PrivateTempFolder folder;
  if (folder.create("halvicor-ckpt-")) return std::nullopt;
  const stdfs::path index =
      folder.path() / ("halvicor-ckpt-" + std::to_string(platform::current_process_id()) + "-" +
                       std::to_string(snapshot_number) + ".index");
  if (!checkpoint_git(root, {"read-tree", "HEAD"}, index)) return std::nullopt;
  if (!checkpoint_git(root, {"add", "-A"}, index)) return std::nullopt;
  // Never the program's own folder (run logs, the brain): a worktree's copy
  // is not ignored the way the primary checkout's is. Unstaged after the add,
  // as git refuses an exclusion that names an ignored folder.
  if (!checkpoint_git(root, {"reset", "-q", "--", std::string(":(top)") + platform::kProjectFolder}, index)) {
    return std::nullopt;
  }
  return checkpoint_git(root, {"write-tree"}, index);
}

}  // namespace

std::string checkpoint_summary(std::string_view final_text) {
  const std::string collapsed = text::collapse_white_space(final_text);
  if (collapsed.empty()) return std::string(kDefaultCheckpointSummary);
  return std::string(text::take_chars(collapsed, kCheckpointSummaryChars));
}

std::string checkpoint_commit_message(std::string_view summary) {
  return "checkpoint: " + std::string(summary);
}

void WorkspaceCheckpointer::commit_workspace_checkpoint(const WorkspaceCheckpointRequest& request) {
  relaunch::MissionBoard& board = board_;
  if (!request.edits_made || request.session_id.empty()) return;
  // The claim and its event live on the project's board; a campaign
  // worktree (the workspace root of a mission run there) has none.
  const stdfs::path& board_root = request.project_root.empty() ? request.workspace_root : request.project_root;
  const std::optional<std::string> mission = board.find_claimed_mission(board_root, request.session_id);
  if (!mission) return;

  const std::string summary = checkpoint_summary(request.final_text);
  // The edited paths travel in the snapshot, not as evidence: evidence
  // would read as proof of a finished mission.
  (void)board.checkpoint_mission(board_root, *mission, summary, "", {});

  const stdfs::path& root = request.workspace_root;
  const auto status = checkpoint_git(root, {"status", "--porcelain"});
  if (!status || status->empty()) return;

  std::optional<std::string> parent = checkpoint_git(root, {"rev-parse", "--verify", "--quiet", std::string(kCheckpointRef)});
  if (!parent || parent->empty()) parent = checkpoint_git(root, {"rev-parse", "HEAD"});
  if (!parent || parent->empty()) return;

  const std::optional<std::string> tree = snapshot_tree(root, snapshots_.fetch_add(1) + 1);
  if (!tree || tree->empty()) return;
  const std::string parent_tree = checkpoint_git(root, {"rev-parse", *parent + "^{tree}"}).value_or("");
  if (parent_tree == *tree) return;

  const auto commit =
      checkpoint_git(root, {"commit-tree", *tree, "-p", *parent, "-m", checkpoint_commit_message(summary)});
  if (!commit || commit->empty()) return;
  (void)checkpoint_git(root, {"update-ref", std::string(kCheckpointRef), *commit});
}

}  // namespace vessarin::brain::missions
