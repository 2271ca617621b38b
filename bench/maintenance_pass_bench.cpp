// The background maintenance pass over a brain of 2000 memories when nothing
// is due: the review report, the tidy check and the queue's load and save
// under the locks, as every pass the window starts pays them.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "brain/consolidate/file_maintenance.hpp"
#include "brain/maintenance/maintenance_jobs.hpp"
#include "brain/scheduler/maintenance_pass.hpp"
#include "memory/store.hpp"
#include "util/time.hpp"

namespace {

using namespace vessarin;

// Measures a maintenance pass that finds no job to run. It saves a store of generated memories,
// wires the maintenance services to a clock that stands still, and runs passes until one reports
// no job. Only then does the timed loop start, repeating the same call on the same folder. The
// records, the store and the services share that one clock, so no time passes between iterations.
const char* const kWords[] = {"deploy", "release", "pipeline", "cache", "token", "schema", "index", "parser",
                              "window", "thread", "socket", "backup", "theme", "audit", "queue", "shader"};

// Ages run from 0 to 19 days before now_ms and recall counts from 0 to 4, both repeating with the
// index. Record 39 is 19 days old with a recall count of 4; record 40 is dated now with a count of
// 0.
std::vector<memory::MemoryRecord> pass_bench_records(int count, std::int64_t now_ms) {
  std::vector<memory::MemoryRecord> records;
  for (int i = 0; i < count; ++i) {
    memory::MemoryRecord r;
    r.id = "mem_" + std::to_string(i);
    r.text = std::string("Note ") + std::to_string(i) + ": the " + kWords[i % 16] + " step touches the " +
             kWords[(i / 16) % 16] + " of " + kWords[(i / 7) % 16];
    r.summary = r.text;
    r.tags = {kWords[i % 16]};
    r.created_at = timefmt::rfc3339_ms(now_ms - static_cast<std::int64_t>(i % 20) * 86'400'000);
    r.updated_at = r.created_at;
    r.recall_count = static_cast<std::uint32_t>(i % 5);
    records.push_back(std::move(r));
  }
  return records;
}

void BM_MaintenancePass2000NoneDue(benchmark::State& state) {
  const ManualClock clock(1'800'000'000'000);
  std::string tmpl = (std::filesystem::temp_directory_path() / "maintenance-pass-bench-XXXXXX").string();
  // mkdtemp writes the chosen name over the six X characters, so it needs the string's own
  // writable buffer.
  const std::filesystem::path root = ::mkdtemp(tmpl.data());
  if (!memory::save_memory_store(root, pass_bench_records(2000, clock.now_ms()), clock)) {
    state.SkipWithError("store not saved");
    return;
  }
  brain::MaintenanceServices services;
  services.maintenance = std::make_shared<brain::consolidate::FileBrainMaintenance>(clock, nullptr, nullptr);
  brain::maintenance::MaintenanceContext ctx;
  // The context keeps a pointer to the local clock, which is declared before the services and so
  // outlives them.
  ctx.clock = &clock;
  ctx.review = services.maintenance;
  services.consolidation = std::make_shared<brain::maintenance::MaintenanceJobs>(std::move(ctx));
  const NoticeSink notices([](const std::string&) {});
  const auto deps = brain::scheduler::maintenance_pass_deps(services, clock, notices);
  // The due work first: the tidy and whatever consolidation the brain needs.
  int settled = 0;
  // Stops at the first pass that reports no job, or after ten passes that did, so a job that keeps
  // coming back cannot hang the setup.
  while (brain::scheduler::run_maintenance_pass(root, deps).kind && ++settled < 10) {
  }
  // Tells the two ways out of the loop apart: if ten passes were not enough, a job found here
  // would be timed as part of an idle pass, so the benchmark is skipped.
  if (brain::scheduler::run_maintenance_pass(root, deps).kind) {
    state.SkipWithError("a job is still due");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(brain::scheduler::run_maintenance_pass(root, deps));
  std::filesystem::remove_all(root);
}
BENCHMARK(BM_MaintenancePass2000NoneDue)->Unit(benchmark::kMillisecond);

}  // namespace
