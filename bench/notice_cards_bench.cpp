// The background wait banner's per-frame work with 200 background jobs in a
// real job table (150 of the panel's workspace, a third of them labelled
// through a symlink to it, and 50 of five other workspaces): the window's one
// snapshot of the table cut to the workspace (list, then the path test with
// its per-frame cache of job folders) and the banner's reading of it; then
// the same with the banner drawn. Aim: well under 1 ms a frame.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "chat_view/transcript/notice_cards.hpp"
#include "jobs/job_table.hpp"
#include "support/window_frames.hpp"

namespace {

namespace fs = std::filesystem;
namespace nt = vessarin::agent_panel::transcript;
namespace jobs = vessarin::jobs;

constexpr int kJobs = 200;

// The table and its folders, made once for every benchmark of the program;
// the table ends its jobs when the program exits.
struct TwoHundredJobs {
  fs::path root;
  fs::path ws;
  jobs::JobTable table;

  TwoHundredJobs() {
    std::string tmpl = (fs::temp_directory_path() / "notice-cards-bench-XXXXXX").string();
    root = ::mkdtemp(tmpl.data());
    ws = root / "project";
    fs::create_directories(ws);
    fs::create_directory_symlink(ws, root / "link");
    for (int i = 0; i < 5; ++i) fs::create_directories(root / ("other" + std::to_string(i)));
    for (int i = 0; i < kJobs; ++i) {
      jobs::SpawnRequest r;
      fs::path label = i < 100 ? ws : i < 150 ? root / "link" : root / ("other" + std::to_string(i % 5));
      r.working_folder = label;
      r.workspace = label;
      r.owner = "chat-" + std::to_string(i % 3);
      r.command = "sleep 600";
      if (!table.spawn(r)) std::abort();
    }
  }
  ~TwoHundredJobs() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

TwoHundredJobs& two_hundred_jobs() {
  static TwoHundredJobs jobs;
  return jobs;
}

// One frame's snapshot and the banner's reading of it.
void BM_BackgroundWaitSnapshot200Jobs(benchmark::State& state) {
  TwoHundredJobs& j = two_hundred_jobs();
  nt::BackgroundJobsView view(&j.table);
  const std::optional<fs::path> ws = j.ws;
  std::uint64_t frame = 0;
  for (auto _ : state) {
    const auto mine = view.jobs_of(ws, ++frame);
    const nt::BackgroundWaitView banner = nt::derive_background_wait(mine);
    benchmark::DoNotOptimize(banner.running.size());
  }
  state.counters["jobs_shown"] = static_cast<double>(view.jobs_of(ws, frame).size());
}
BENCHMARK(BM_BackgroundWaitSnapshot200Jobs)->Unit(benchmark::kMicrosecond);

// The same with the banner of a wait note drawn from the snapshot, through
// the window's view of the table.
void BM_BackgroundWaitBannerFrame200Jobs(benchmark::State& state) {
  TwoHundredJobs& j = two_hundred_jobs();
  vessarin::bench::WindowFrames ui;
  const std::optional<fs::path> ws = j.ws;
  const std::string note = std::string(nt::kBackgroundWaitPrefix) + " to finish.";
  for (auto _ : state) {
    ui.frame([&](vessarin::ui::Context& ctx) {
      const auto mine = nt::background_jobs_view(ctx, &j.table).jobs_of(ws, ctx.frame_number());
      nt::draw_plain_note(ctx, 7, note, mine);
    });
  }
}
BENCHMARK(BM_BackgroundWaitBannerFrame200Jobs)->Unit(benchmark::kMicrosecond);

}  // namespace
