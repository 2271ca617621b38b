// One run-end checkpoint of a 20,000-file repository with 1,000 changed
// files (aim: under 3 s): the checkpoint event on the claimed mission, then
// the snapshot through the private index (status, read-tree, add -A,
// write-tree, commit-tree, update-ref) on real git.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "brain/missions/quest_board.hpp"
#include "brain/missions/workspace_checkpoint.hpp"
#include "platform/process.hpp"
#include "support/bench_board.hpp"

namespace {

namespace stdfs = std::filesystem;
using namespace vessarin;

constexpr int kRepositoryFiles = 20'000;
constexpr int kChangedFiles = 1'000;

// The -c settings go before the subcommand, where git expects them. False covers both a git that
// could not be run and one that ended in failure.
bool checkpoint_bench_git(const stdfs::path& repo, std::vector<std::string> args) {
  platform::ProcessSpec spec;
  spec.argv = {"git", "-c", "init.defaultBranch=main", "-c", "commit.gpgsign=false"};
  spec.argv.insert(spec.argv.end(), args.begin(), args.end());
  spec.cwd = repo;
  auto ran = platform::run_process(spec);
  return ran && ran->success();
}

void write_checkpoint_bench_file(const stdfs::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
}

// The 20,000 files spread over 200 folders, 100 in each: file 4321 lands in dir121, as 4321 % 200
// is 121.
stdfs::path checkpoint_bench_file(const stdfs::path& root, int i) {
  return root / ("dir" + std::to_string(i % 200)) / ("file" + std::to_string(i) + ".txt");
}

void BM_CheckpointOf20000FilesWith1000Changed(benchmark::State& state) {
  ::setenv("GIT_CONFIG_GLOBAL", "/dev/null", 1);
  ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
  // With the global and system configuration switched off, git has no identity to commit under, so
  // these variables supply one.
  for (const char* name : {"GIT_AUTHOR_NAME", "GIT_COMMITTER_NAME"}) ::setenv(name, "Bench", 1);
  for (const char* name : {"GIT_AUTHOR_EMAIL", "GIT_COMMITTER_EMAIL"}) ::setenv(name, "bench@example.invalid", 1);

  vessarin::bench::BenchBoard board("vessarin-checkpoint-bench", 1,
                                    [](int, brain::rpg::Quest& q, const brain::rpg::QuestStoreFile&) {
                                      q.name = "Snapshot the big tree";
                                      // The claim names the same session as request.session_id
                                      // below, which ties the checkpoint to this mission.
                                      q.claim = brain::rpg::MissionClaim{"ses-bench", "operator", "Operator",
                                                                         q.created_at, "2099-01-01T00:00:00.000Z"};
                                    });
  if (!board.engine) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const stdfs::path& root = board.root;
  for (int d = 0; d < 200; ++d) stdfs::create_directories(root / ("dir" + std::to_string(d)));
  for (int i = 0; i < kRepositoryFiles; ++i) write_checkpoint_bench_file(checkpoint_bench_file(root, i), "v0\n");
  // Keeps the .vessarin folder out of what `add -A` stages, both in the base commit and later.
  write_checkpoint_bench_file(root / ".gitignore", ".vessarin/\n");
  // The base commit holds every file as "v0", so afterwards the rewritten files are what differs
  // from it.
  if (!checkpoint_bench_git(root, {"init", "-q"}) || !checkpoint_bench_git(root, {"add", "-A"}) ||
      !checkpoint_bench_git(root, {"commit", "-q", "-m", "base"})) {
    state.SkipWithError("git could not set up the repository");
    return;
  }

  brain::missions::QuestBoard quest_board(board.store);
  brain::missions::WorkspaceCheckpointer checkpointer(quest_board);
  brain::missions::WorkspaceCheckpointRequest request;
  request.workspace_root = root;
  request.project_root = root;
  request.session_id = "ses-bench";
  request.edits_made = true;
  request.final_text = "Changed a thousand files.";
  // Every twentieth file, from 0 to 19,980. Since i * 20 % 200 takes ten values, these are all the
  // files of ten folders (dir0, dir20 and so on to dir180).
  for (int i = 0; i < kChangedFiles; ++i) request.edited_files.push_back(checkpoint_bench_file(root, i * 20).string());

  int round = 0;
  for (auto _ : state) {
    // Rewriting the files is preparation, so the clock stops for it.
    state.PauseTiming();
    // Raised before the writing, so the first round writes "v1" and already differs from the base.
    // Each later round differs from the one before it as well.
    ++round;
    for (int i = 0; i < kChangedFiles; ++i) {
      write_checkpoint_bench_file(checkpoint_bench_file(root, i * 20), "v" + std::to_string(round) + "\n");
    }
    state.ResumeTiming();
    checkpointer.commit_workspace_checkpoint(request);
  }
}
// A fixed count spares the library its trial runs with growing iteration counts, each of which
// would build the whole repository again.
BENCHMARK(BM_CheckpointOf20000FilesWith1000Changed)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
