// Frames while a run end's git waits: an isolated chat's run ends and
// hands its worktree back, and the `git worktree prune` that follows takes
// two seconds (a git on PATH that sleeps before that one command). The run
// end's telemetry line and checkpoint lookup go to the project's brain lane
// beside it. The frames after the End read how long the window's thread
// spent on each while the prune still waited.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "agent/model/events.hpp"
#include "agent_panel/agent_panel.hpp"
#include "chat_parts/run_services.hpp"
#include "frame_stall/frame_stall.hpp"
#include "main/agent_side/agent_side.hpp"
#include "main/app.hpp"

namespace {

// A git that sleeps `seconds` before a worktree prune and runs the real
// git for everything else, first on PATH from here on.
void install_slow_prune_git(const std::filesystem::path& home, int seconds) {
  const std::filesystem::path bin = home / "slow-git-bin";
  std::filesystem::create_directories(bin);
  const std::filesystem::path git = bin / "git";
  {
    std::ofstream out(git);
    out << "#!/bin/sh\n"
        << "case \"$*\" in *\"worktree prune\"*) sleep " << seconds << " ;; esac\n"
        << "exec /usr/bin/git \"$@\"\n";
  }
  std::filesystem::permissions(git, std::filesystem::perms::owner_all);
  const char* path = std::getenv("PATH");
  ::setenv("PATH", (bin.string() + ":" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
}

void BM_FrameStallRunEndPruneWaitsOnGit(benchmark::State& state) {
  const auto home = frame_stall::bench_home("vessarin-frame-stall-run-end");
  const std::filesystem::path project = home / "proj";
  (void)std::system(("git -C '" + project.string() + "' init -q").c_str());
  install_slow_prune_git(home, 2);
  frame_stall::FrameTimes times;
  for (auto _ : state) {
    frame_stall::FrameLoop loop;
    loop.project = project;
    loop.max_frames = 180;
    loop.before_frame = [&](vessarin::app::App& app, int frame) {
      if (frame != 30) return;
      // The chat's run ends as a provider's End would end it.
      vessarin::agent_panel::ChatChannel& chat = app.agent_side().panel().visible();
      chat.run.running = true;
      chat.worktree_folder = project;
      chat.worktree_return_repo = project;
      chat.isolation_worktree = project / ".vessarin" / "worktrees" / "chat-bench";
      chat.transcript.entries.push_back(
          vessarin::agent_panel::new_transcript_entry(vessarin::sessions::EntryRole::User, "do it"));
      (void)chat.events->send(vessarin::agent::AgentEvent{vessarin::agent::ev::End{"EndTurn"}});
    };
    times = frame_stall::run_frames(loop);
  }
  frame_stall::report(state, times);
}
BENCHMARK(BM_FrameStallRunEndPruneWaitsOnGit)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
