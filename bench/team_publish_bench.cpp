// Publishing 200 staged team files as one commit (one hash-object each,
// through the private index), without delivery. Each iteration stages new
// bytes for every file first, outside the timing.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "brain/team/outbox.hpp"
#include "brain/team/publish.hpp"
#include "platform/process.hpp"
#include "util/fs.hpp"

namespace {

namespace stdfs = std::filesystem;
using namespace vessarin;

// Makes a temporary git repository with one base commit, then repeatedly stages this many
// proposals and times publish_to_team alone. The same constant sets how many files are staged and
// how many the report must show as committed, so a partial publish ends the run with an error
// instead of giving a time.
constexpr int kTeamProposals = 200;

// Runs git with `args` in `dir`; true only if the process could be run and also succeeded.
bool team_bench_git(const stdfs::path& dir, std::vector<std::string> args) {
  platform::ProcessSpec spec;
  spec.argv = {"git"};
  spec.argv.insert(spec.argv.end(), args.begin(), args.end());
  spec.cwd = dir;
  // Global and system git settings are shut out, so a machine's own signing or hook settings can't
  // change the setup.
  spec.env.set["GIT_CONFIG_GLOBAL"] = "/dev/null";
  spec.env.set["GIT_CONFIG_NOSYSTEM"] = "1";
  auto ran = platform::run_process(spec);
  return ran && ran->success();
}

void BM_PublishTwoHundredProposals(benchmark::State& state) {
  ::setenv("GIT_CONFIG_GLOBAL", "/dev/null", 1);
  ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
  std::string tmpl = (stdfs::temp_directory_path() / "vessarin-team-bench-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const stdfs::path ws = tmpl;
  // The && chain stops at the first failure. Its order is needed: the identity must be set before
  // the commit because no global one is read, and README.md must be added before it can be
  // committed.
  const bool ready = team_bench_git(ws, {"init", "-q", "-b", "main"}) &&
                     team_bench_git(ws, {"config", "user.name", "Bench"}) &&
                     team_bench_git(ws, {"config", "user.email", "bench@example.invalid"}) &&
                     fs::write_file_atomic(ws / "README.md", "bench\n").ok() &&
                     team_bench_git(ws, {"add", "README.md"}) && team_bench_git(ws, {"commit", "-q", "-m", "base"});
  if (!ready) {
    state.SkipWithError("git is not available");
    stdfs::remove_all(ws);
    return;
  }
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // The round number goes into each file's text, as in "# skill 7 round 2", so every file
    // differs from what the previous round committed.
    ++round;
    for (int i = 0; i < kTeamProposals; ++i) {
      const std::string rel = ".vessarin-team/skills/s" + std::to_string(i) + "/SKILL.md";
      (void)fs::write_file_atomic(ws / rel, "# skill " + std::to_string(i) + " round " + std::to_string(round) + "\n");
      (void)team::stage_team_proposal(ws, "skill:s" + std::to_string(i), rel, "skill");
    }
    state.ResumeTiming();
    team::PublishOptions options;
    options.deliver = false;
    auto report = team::publish_to_team(ws, std::nullopt, options);
    // A failed publish and a short count both end the loop; the message is the error's text for
    // the first and the report's summary for the second.
    if (!report || report->files_committed != kTeamProposals) {
      state.SkipWithError(report ? report->summary.c_str() : report.error().message.c_str());
      break;
    }
  }
  stdfs::remove_all(ws);
}
BENCHMARK(BM_PublishTwoHundredProposals)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
