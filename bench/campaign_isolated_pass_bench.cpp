// The UI thread's share of an isolated campaign pass that launches two
// missions into worktrees of a 50,000-file repository (aim: under 1 ms):
// taking the pass's copies and posting its job, then the drain making the
// two worker chats and starting their runs (held at the task). The job's
// own time (admission, both worktrees, the claims) is the "job_ms" counter.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "agent_panel/agent_panel.hpp"
#include "agent_panel/hosts/panel_campaign_host.hpp"
#include "campaign_scheduler/campaign_conductor.hpp"
#include "agent_panel/run_start/panel_run.hpp"
#include "brain/campaign/campaign_file.hpp"
#include "brain/missions/mission_engine.hpp"
#include "brain/rpg/quest_store.hpp"
#include "platform/process.hpp"
#include "settings/settings.hpp"
#include "util/blocking_pool.hpp"
#include "util/time.hpp"

namespace {

namespace stdfs = std::filesystem;
using namespace vessarin;
using SteadyClock = std::chrono::steady_clock;

// Builds one git repository on disk, then runs a conductor pass against it three times and times
// only two stretches of each pass. The first is run_campaign_conductor, which posts the job; the
// second is drain_campaign_conductor, which takes up its result. Both work on the same panel
// services, and the job's result travels between them through jobs.conductor_pass, so a round must
// post, wait, drain and then stop the runs, in that order. Clearing the last round's worktrees and
// branches, writing a new campaign and building a panel all happen while the timer is paused.
constexpr int kFiles = 50'000;

// The arguments go to git as separate words with no shell between, so they need no quoting. A
// process that could not be run and a non-zero exit both come back as false.
bool campaign_bench_git(const stdfs::path& cwd, std::vector<std::string> args) {
  platform::ProcessSpec spec;
  spec.argv = {"git"};
  spec.argv.insert(spec.argv.end(), args.begin(), args.end());
  spec.cwd = cwd;
  auto r = platform::run_process(spec);
  return r && r->success();
}

// A committed repository of 50,000 small files, made once.
struct CampaignBenchRepo {
  stdfs::path root = stdfs::temp_directory_path() / "vessarin-isolated-pass-bench";
  bool ok = false;
  CampaignBenchRepo() {
    std::error_code ec;
    // Clears what an interrupted earlier run may have left under this fixed name; with the error
    // code, a missing folder is no failure.
    stdfs::remove_all(root, ec);
    stdfs::create_directories(root / ".vessarin");
    for (int f = 0; f < kFiles; ++f) {
      // Each folder holds 500 files, which makes 100 folders: file 1234 goes to d2/file1234.txt.
      const stdfs::path file = root / ("d" + std::to_string(f / 500)) / ("file" + std::to_string(f) + ".txt");
      // True at the first file of each folder, so the folder exists before anything is written
      // into it.
      if (f % 500 == 0) stdfs::create_directories(file.parent_path());
      std::ofstream(file, std::ios::binary) << "file " << f << "\n";
    }
    // The pattern also matches this .gitignore itself, so git sees nothing under .vessarin, and
    // the stores and worktrees written there later never show up as changes.
    std::ofstream(root / ".vessarin" / ".gitignore") << "*\n";
    // The chain stops at the first failure and leaves ok false. The identity is set in the
    // repository because a commit fails on a machine that has none configured.
    ok = campaign_bench_git(root, {"init", "-q", "-b", "main"}) &&
         campaign_bench_git(root, {"config", "user.name", "Bench"}) &&
         campaign_bench_git(root, {"config", "user.email", "bench@example.invalid"}) &&
         campaign_bench_git(root, {"add", "-A"}) && campaign_bench_git(root, {"commit", "-q", "-m", "files"});
  }
  ~CampaignBenchRepo() {
    std::error_code ec;
    stdfs::remove_all(root, ec);
  }
};

void BM_IsolatedPassTwoWorktrees50kFiles(benchmark::State& state) {
  // Static, so further calls of this function reuse the 50,000 files; they are deleted when the
  // program exits.
  static const CampaignBenchRepo repo;
  if (!repo.ok) {
    state.SkipWithError("could not build the repository (is git installed?)");
    return;
  }
  const Clock& clock = system_clock();
  auto store = std::make_shared<brain::rpg::QuestStore>(brain::rpg::real_quest_files(clock), clock,
                                                        NoticeSink([](const std::string&) {}));
  auto missions = std::make_shared<brain::missions::MissionEngine>(
      brain::missions::MissionEngineServices{store, {}, nullptr, nullptr});
  // Settings and pool live outside the loop because each round's services hold plain pointers to
  // them.
  settings::Settings settings;
  BlockingPool pool{1};
  double job_ms = 0;
  std::int64_t passes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // A fresh campaign each round: its worktrees and branches go first.
    (void)campaign_bench_git(repo.root, {"worktree", "prune"});
    std::error_code ec;
    // Removing the folders alone leaves git's records of the worktrees behind. The prune that
    // follows drops them, and it must come before the branch deletion, since git refuses to delete
    // a branch that a worktree has checked out.
    stdfs::remove_all(repo.root / ".vessarin" / "worktrees", ec);
    stdfs::remove_all(repo.root / ".vessarin" / "brain", ec);
    (void)campaign_bench_git(repo.root, {"worktree", "prune"});
    // In the first round these branches do not exist and git fails, which is why the result is
    // ignored.
    for (const char* b : {"halvicor/campaign-qst-c1", "halvicor/qst-m0-first", "halvicor/qst-m1-second"}) {
      (void)campaign_bench_git(repo.root, {"branch", "-q", "-D", b});
    }
    brain::campaign::Campaign c{.id = "qst_c1", .title = "Bench", .goal = "Go",
                                .status = brain::campaign::CampaignState::Running};
    (void)brain::campaign::save_campaigns(repo.root, {c}, clock, NoticeSink([](const std::string&) {}));
    brain::rpg::QuestStoreFile file;
    // Neither mission depends on the other, so both can start in the same pass.
    for (const auto& [id, name] : {std::pair{"qst_m0", "first"}, std::pair{"qst_m1", "second"}}) {
      brain::rpg::Quest q;
      q.id = id;
      q.name = name;
      q.campaign_id = "qst_c1";
      q.status = brain::rpg::QuestStatus::Active;
      file.quests.push_back(q);
    }
    (void)store->save(repo.root, file);
    ui::Context ctx;
    agent_panel::AgentPanel panel = agent_panel::AgentPanel::create(ctx);
    auto services = std::make_shared<agent_panel::PanelRunServices>();
    services->missions = missions;
    services->start.pool = &pool;
    services->settings = &settings;
    // Takes the request and does nothing, so no worker really runs and the drain's time ends at
    // the hand-over.
    services->run_task = [](agent::run_start::RunStartRequest) {};
    panel.services.run_services = services;
    panel.shown().folder = repo.root;
    panel.visible().project_folder = repo.root;
    panel.services.settings_mirror.worktree_isolation = true;
    // Room for both missions at once, which the channel count below relies on.
    panel.services.settings_mirror.mission_concurrency = 2;
    panel.services.conductor.conductor_campaign = "qst_c1";
    state.ResumeTiming();

    // Taken before the posting call, so job_ms covers that call, any wait for a pool thread and
    // the job itself.
    const auto posted = SteadyClock::now();
    agent_panel::run_campaign_conductor(panel.services, panel.open_sessions(), repo.root, ctx);
    // The wait for the job is kept out of the benchmark's own time and shows only in job_ms.
    state.PauseTiming();
    while (panel.services.jobs.conductor_pass->size() == 0) std::this_thread::yield();
    job_ms += std::chrono::duration<double, std::milli>(SteadyClock::now() - posted).count();
    ++passes;
    agent_panel::PanelCampaignHost host(panel);
    state.ResumeTiming();
    benchmark::DoNotOptimize(agent_panel::drain_campaign_conductor(host));
    state.PauseTiming();
    // Without this check a pass that launched too little would look fast. SkipWithError does not
    // leave the loop body, so the runs are still stopped below.
    if (panel.shown().channels.size() != 2) state.SkipWithError("the pass did not launch two missions");
    agent_panel::stop_panel_runs(panel.services, panel.open_sessions());
    // The timer has to be running again before the next round can pause it.
    state.ResumeTiming();
  }
  if (passes > 0) state.counters["job_ms"] = job_ms / static_cast<double>(passes);
}
// A fixed count keeps the library from adding rounds to fill its minimum time, as the untimed
// setup of each is slow.
BENCHMARK(BM_IsolatedPassTwoWorktrees50kFiles)->Unit(benchmark::kMicrosecond)->Iterations(3);

}  // namespace
