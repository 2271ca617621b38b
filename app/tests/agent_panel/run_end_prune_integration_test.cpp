// A run end never waits on git: an isolated chat's run ends and hands its
// worktree back while a git on PATH holds every command until the test's
// word. The frames go on meanwhile (each one marked as the window's, so a
// git run inside one would be reported), and once git may go on the
// worktree the chat left is pruned.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "agent/events.hpp"
#include "agent_panel/apply_events.hpp"
#include "support/conductor_fixture.hpp"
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
  const std::filesystem::path bin = repo.parent_path() / "slow-bin";
  const std::filesystem::path gate = repo.parent_path() / "release-git";
  std::filesystem::create_directories(bin);
  const char* path_env = std::getenv("PATH");
  const std::string old_path = path_env ? path_env : "";
  std::string real_git;
  for (std::size_t at = 0; at <= old_path.size();) {
    const std::size_t end = std::min(old_path.find(':', at), old_path.size());
    const std::filesystem::path candidate = std::filesystem::path(old_path.substr(at, end - at)) / "git";
    if (real_git.empty() && std::filesystem::exists(candidate)) real_git = candidate.string();
    at = end + 1;
  }
  ASSERT_FALSE(real_git.empty());
  {
    std::ofstream script(bin / "git");
    script << "#!/bin/sh\nwhile [ ! -e '" << gate.string() << "' ]; do sleep 0.02; done\nexec '" << real_git
           << "' \"$@\"\n";
  }
  std::filesystem::permissions(bin / "git", std::filesystem::perms::owner_all);
  setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);
  struct Restore {
    std::string path;
    std::filesystem::path gate;
    ~Restore() {
      std::ofstream(gate) << "go";
      setenv("PATH", path.c_str(), 1);
    }
  } restore{old_path, gate};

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
  std::ofstream(gate) << "go";
  EXPECT_TRUE(vessarin::testing::wait_until([&] {
    step();
    return !std::filesystem::exists(admin);
  }));
}

}  // namespace
}  // namespace vessarin::app::testing
