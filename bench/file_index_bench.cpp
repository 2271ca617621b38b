// The file index over 20,000 tracked files: the whole listing with real git
// (rev-parse and ls-files), the parse of git's output alone, and installing
// a 20,000-entry result in the logic pass (apply_results: the list and the
// unique-name table; aim under 5 ms).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "git/base/file_index.hpp"
#include "main/projects/file_index.hpp"
#include "platform/process.hpp"

namespace {

namespace stdfs = std::filesystem;
using namespace vessarin;

constexpr int kFiles = 20'000;

std::string file_name(int i) { return "src/d" + std::to_string(i % 97) + "/file_" + std::to_string(i) + ".rs"; }

bool git(const stdfs::path& dir, std::vector<std::string> args) {
  platform::ProcessSpec spec;
  spec.argv = {"git", "-c", "user.name=Bench", "-c", "user.email=bench@example.invalid", "-c", "commit.gpgsign=false"};
  spec.argv.insert(spec.argv.end(), args.begin(), args.end());
  spec.cwd = dir;
  spec.env.set["GIT_CONFIG_GLOBAL"] = "/dev/null";
  spec.env.set["GIT_CONFIG_NOSYSTEM"] = "1";
  auto run = platform::run_process(spec);
  return run.ok() && run->success();
}

// A repository of kFiles empty files, made once for the whole program.
struct BenchRepo {
  stdfs::path root = stdfs::temp_directory_path() / ("vessarin-file-index-bench-" + std::to_string(::getpid()));
  bool ok = false;
  BenchRepo() {
    stdfs::remove_all(root);
    stdfs::create_directories(root);
    for (int i = 0; i < kFiles; ++i) {
      const stdfs::path f = root / file_name(i);
      stdfs::create_directories(f.parent_path());
      std::ofstream(f).put('\n');
    }
    ok = git(root, {"init", "-q"}) && git(root, {"add", "-A"}) && git(root, {"commit", "-q", "-m", "files"});
  }
  ~BenchRepo() {
    std::error_code ec;
    stdfs::remove_all(root, ec);
  }
};

BenchRepo& bench_repo() {
  static BenchRepo repo;
  return repo;
}

std::string ls_files_output() {
  std::string out;
  for (int i = 0; i < kFiles; ++i) {
    out += file_name(i);
    out += '\0';
  }
  return out;
}

void BM_ListTrackedFilesWithGit(benchmark::State& state) {
  BenchRepo& repo = bench_repo();
  if (!repo.ok) {
    state.SkipWithError("git could not make the repository");
    return;
  }
  const git::GitRunner run = [](const stdfs::path& folder, const std::vector<std::string>& args) {
    return git::run_git_retrying_on_index_lock(folder, args);
  };
  for (auto _ : state) {
    git::TrackedFiles listed = git::list_tracked_files(repo.root, run);
    benchmark::DoNotOptimize(listed.entries.data());
  }
}
BENCHMARK(BM_ListTrackedFilesWithGit)->Unit(benchmark::kMillisecond);

void BM_ParseTrackedFiles(benchmark::State& state) {
  const std::string out = ls_files_output();
  for (auto _ : state) {
    auto entries = git::parse_tracked_files(out, "/repo");
    benchmark::DoNotOptimize(entries.data());
  }
}
BENCHMARK(BM_ParseTrackedFiles)->Unit(benchmark::kMillisecond);

// Scripted git that answers with kFiles paths; what the index posts (its
// jobs, the lists it lets go of) waits in `pending` for the untimed part.
app::FileIndexServices inline_services(const std::string& out, std::vector<std::function<void()>>& pending) {
  app::FileIndexServices services;
  services.gate = std::make_shared<perf::JobGate>();
  services.now_ms = [] { return std::uint64_t{1}; };
  services.pause = [] {};
  services.run_git = [&out](const stdfs::path&, const std::vector<std::string>& args) {
    return args.front() == "rev-parse" ? git::GitOutput{"/repo\n", "", 0} : git::GitOutput{out, "", 0};
  };
  services.post = [&pending](std::function<void()> job) { pending.push_back(std::move(job)); };
  return services;
}

void run_all(std::vector<std::function<void()>>& pending) {
  for (std::size_t i = 0; i < pending.size(); ++i) pending[i]();
  pending.clear();
}

// The first result of a workspace: nothing to replace.
void BM_ApplyFirstResult(benchmark::State& state) {
  const std::string out = ls_files_output();
  std::vector<std::function<void()>> pending;
  const app::FileIndexServices services = inline_services(out, pending);
  for (auto _ : state) {
    state.PauseTiming();
    auto index = std::make_unique<app::FileIndex>();
    index->open_workspace("/repo", services);
    run_all(pending);
    state.ResumeTiming();
    benchmark::DoNotOptimize(index->apply_results());
    state.PauseTiming();
    index.reset();
    run_all(pending);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ApplyFirstResult)->Unit(benchmark::kMillisecond)->Iterations(40);

// A restart's result: the previous 20,000 entries and their names are let go
// (freed later, where the jobs run).
void BM_ApplyReplacingResult(benchmark::State& state) {
  const std::string out = ls_files_output();
  std::vector<std::function<void()>> pending;
  const app::FileIndexServices services = inline_services(out, pending);
  app::FileIndex index;
  index.open_workspace("/repo", services);
  run_all(pending);
  (void)index.apply_results();
  for (auto _ : state) {
    state.PauseTiming();
    index.start(services);
    run_all(pending);  // the job, and the list the last apply let go of
    state.ResumeTiming();
    benchmark::DoNotOptimize(index.apply_results());
  }
  state.counters["entries"] = static_cast<double>(index.entries().size());
}
BENCHMARK(BM_ApplyReplacingResult)->Unit(benchmark::kMillisecond)->Iterations(40);

}  // namespace
