// A run end never waits on git: an isolated chat's run ends and hands its
// worktree back while a git on PATH holds every command until the test's
// word. The frames go on meanwhile (each one marked as the window's, so a
// git run inside one would be reported), and once git may go on the
// worktree the chat left is pruned.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "agent/model/events.hpp"
#include "agent_panel/runs/apply_events.hpp"
#include "support/conductor_fixture.hpp"
#include "support/held_git.hpp"
#include "support/wait.hpp"

namespace vessarin::app::testing {
namespace {

class RunEndPrune : public ConductorRepoTest {};

TEST_F(RunEndPrune, FramesGoOnWhileThePruneWaitsForGitThenTheWorktreeIsPruned) {
  install_run_services();
  // The chat's worktree, its folder gone: git still lists it until a prune.
  const std::filesystem::path tree = repo.parent_path() / "chat-tree";
  git::testing::git_ok(repo, {"worktree", "add", "-q", "-b", "chat-tree", tree.string()});
  std::filesystem::remove_all(tree);
  const std::filesystem::path admin = repo / ".git" / "worktrees" / "chat-tree";
  ASSERT_TRUE(std::filesystem::exists(admin));

  // A git that waits for the test's word before doing the real work.
  vessarin::testing::HeldGit held(repo.parent_path());
  ASSERT_TRUE(held.ok());
  const vessarin::testing::HeldGitOnPath on_path(held);

  agent_panel::ChatChannel& chat = panel.visible();
  chat.session_key = "ses-run-end";
  chat.run.running = true;
  chat.worktree_folder = repo;
  chat.worktree_return_repo = repo;
  chat.isolation_worktree = tree;
  chat.transcript.entries.push_back(agent_panel::new_transcript_entry(sessions::EntryRole::User, "do it"));
  ASSERT_TRUE(chat.events->send(agent::AgentEvent{agent::ev::End{"EndTurn"}}));
  auto step = [&] {
    ui_.frame([&](ui::Context& ctx) {
      agent_panel::apply_events(panel.services, *panel.commands, panel.open_sessions(), ctx, repo, true);
    });
  };
  step();
  // The run ended in that frame; its worktree waits for git.
  EXPECT_FALSE(chat.run.running);
  ASSERT_FALSE(chat.transcript.entries.empty());
  EXPECT_EQ(chat.transcript.entries.back().role, sessions::EntryRole::Summary);
  EXPECT_FALSE(chat.isolation_worktree);
  for (int i = 0; i < 20; ++i) step();
  EXPECT_TRUE(std::filesystem::exists(admin));
  held.release();
  EXPECT_TRUE(vessarin::testing::wait_until([&] {
    step();
    return !std::filesystem::exists(admin);
  }));
}

}  // namespace
}  // namespace vessarin::app::testing
