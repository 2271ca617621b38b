// The editor's files on disk at the sizes a person works with. Aims: the
// periodic step over 20 open 5 MB files costs the UI thread below 0.2 ms per
// step (the copy of what the job needs and the applying of its results; the
// reading and hashing run on the blocking pool, whose time and rate are
// recorded as counters); a whole read with its hash above 500 MB/s; saving a
// 100k-line file (the disk comparison, the atomic write with its syncs)
// below 30 ms, of which the atomic write's syncs take what the disk needs.
// The same step over settled files that nothing changed reads none of them:
// its job costs 20 look-ups of the files' identities.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <list>
#include <mutex>
#include <string>
#include <vector>

#include "editor/base/disk_step.hpp"
#include "editor/base/file_tab.hpp"
#include "util/blocking_pool.hpp"
#include "util/time.hpp"

namespace {

namespace stdfs = std::filesystem;
using namespace vessarin;
using namespace vessarin::editor;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kFiveMegabytes = 5 * 1000 * 1000;

struct Folder {
  Folder() {
    char tmpl[] = "/tmp/vessarin-editor-files-bench-XXXXXX";
    path = ::mkdtemp(tmpl);
  }
  ~Folder() {
    std::error_code ec;
    stdfs::remove_all(path, ec);
  }
  stdfs::path path;
};

void write_file(const stdfs::path& p, const std::string& bytes) { (void)write_file_atomic(p, bytes); }

std::string lines_of_code(std::size_t lines) {
  std::string t;
  for (std::size_t i = 0; i < lines; ++i) {
    t += "    let value_" + std::to_string(i) + " = compute(" + std::to_string(i % 1000) + ", \"text\"); // line\n";
  }
  return t;
}

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// `settled`: the step's wall time a minute past the files' writes, so once
// read their identities vouch for them and later steps only look them up.
void periodic_step_over_twenty_files(benchmark::State& state, bool settled) {
  Folder folder;
  std::list<EditorTab> tabs;
  std::vector<EditorTab*> pointers;
  std::string body = lines_of_code(kFiveMegabytes / 60);
  body.resize(kFiveMegabytes, 'x');
  for (int i = 0; i < 20; ++i) {
    const stdfs::path p = folder.path / ("file" + std::to_string(i) + ".rs");
    write_file(p, body);
    tabs.push_back(load_tab(p));
    pointers.push_back(&tabs.back());
  }
  ManualClock clock;
  if (settled) clock.set_now_ms(vessarin::system_clock().now_ms() + 60'000);
  std::mutex mutex;
  std::condition_variable done;
  bool woken = false;
  PeriodicDiskStep step(clock, BlockingPool::global(), [&] {
    std::lock_guard lock(mutex);
    woken = true;
    done.notify_all();
  });
  const std::optional<stdfs::path> root = folder.path;
  double ui_ms = 0;
  double job_ms = 0;
  for (auto _ : state) {
    clock.advance_ms(kDiskStepCadenceMs);
    {
      std::lock_guard lock(mutex);
      woken = false;
    }
    const auto start = Clock::now();
    const DiskStepReport started = step.frame(pointers, root);
    const double start_ms = ms_since(start);
    if (!started.started) state.SkipWithError("no step started");
    const auto job = Clock::now();
    {
      std::unique_lock lock(mutex);
      done.wait(lock, [&] { return woken; });
    }
    job_ms += ms_since(job);
    const auto apply = Clock::now();
    const DiskStepReport applied = step.frame(pointers, root);
    const double frame_ms = start_ms + ms_since(apply);
    benchmark::DoNotOptimize(applied);
    ui_ms += frame_ms;
    state.SetIterationTime(frame_ms / 1000.0);
  }
  const double steps = static_cast<double>(state.iterations());
  state.counters["ui_ms_per_step"] = ui_ms / steps;
  state.counters["job_ms_per_step"] = job_ms / steps;
  state.counters["hash_MB_per_s"] = 20.0 * kFiveMegabytes / 1e6 / (job_ms / steps / 1000.0);
}

void BM_PeriodicStepOverTwentyFiveMegabyteFiles(benchmark::State& state) {
  periodic_step_over_twenty_files(state, false);
}
// The idle case: nothing moved on disk since the first read (aim: the job
// well under 1 ms a step, nothing read).
void BM_PeriodicStepOverTwentySettledFiles(benchmark::State& state) { periodic_step_over_twenty_files(state, true); }

void BM_WholeReadAndHashOfFiveMegabytes(benchmark::State& state) {
  Folder folder;
  const stdfs::path p = folder.path / "five.txt";
  write_file(p, std::string(kFiveMegabytes, 'h'));
  for (auto _ : state) benchmark::DoNotOptimize(read_disk_state(p));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kFiveMegabytes));
}

// The floor under a save: the atomic write with its two syncs alone.
void BM_AtomicWriteOfFiveMegabytes(benchmark::State& state) {
  Folder folder;
  const std::string bytes(kFiveMegabytes, 'w');
  for (auto _ : state) {
    if (!write_file_atomic(folder.path / "five.txt", bytes)) state.SkipWithError("the write failed");
  }
}

void BM_SaveHundredThousandLines(benchmark::State& state) {
  Folder folder;
  const stdfs::path p = folder.path / "big.rs";
  write_file(p, lines_of_code(100000));
  EditorTab tab = load_tab(p);
  const std::optional<stdfs::path> root = folder.path;
  std::size_t pos = tab.document.size() / 2;
  for (auto _ : state) {
    tab.document.insert(pos++, std::string_view("x"));
    if (!save_tab(tab, false, root)) state.SkipWithError("the save was refused");
  }
  state.counters["bytes"] = static_cast<double>(tab.document.text().byte_size());
}

}  // namespace

BENCHMARK(BM_PeriodicStepOverTwentyFiveMegabyteFiles)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(20);
BENCHMARK(BM_PeriodicStepOverTwentySettledFiles)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(20);
BENCHMARK(BM_WholeReadAndHashOfFiveMegabytes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AtomicWriteOfFiveMegabytes)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_SaveHundredThousandLines)->Unit(benchmark::kMillisecond)->Iterations(20);
