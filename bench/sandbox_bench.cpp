// Background jobs and the OS sandbox: a job printing 300 MB (the readers keep
// up and the kept output stays bounded), and the start latency of one
// contained command compared with the plain host shell.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "jobs/job_table.hpp"
#include "sandbox/bwrap_sandbox.hpp"
#include "shell/shell_runner.hpp"

namespace {

using namespace vessarin;

// Measures a job that floods its output through the job table, and the start of a `true` command
// in the host shell and in the sandbox. The two start benchmarks pass the same folder kind,
// command and limit, so the gap between them is the cost of containment. Memory growth comes from
// /proc/self/status, read before and after the jobs; a missing file or field gives -1. Each
// benchmark works in a BenchDir of its own.
long status_kb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    // rfind at position 0 is a prefix test. stol skips the blanks and stops at the unit, so
    // "VmRSS:  5120 kB" gives 5120.
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
  }
  return -1;
}

// Owns a temporary folder for the length of one benchmark; the job table, declared inside the
// loop, is gone before it.
class BenchDir {
 public:
  BenchDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vessarin-sandbox-bench-XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
  }
  ~BenchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

void BM_BackgroundJob300MB(benchmark::State& state) {
  BenchDir dir;
  constexpr std::uint64_t kBytes = 300ULL * 1000 * 1000;
  const long rss_before = status_kb("VmRSS:");
  std::size_t kept = 0;
  for (auto _ : state) {
    jobs::JobTable table;
    jobs::SpawnRequest request;
    request.working_folder = dir.path();
    request.workspace = dir.path();
    // tr turns the zero bytes into letters one for one, so the job prints exactly kBytes
    // characters.
    request.command = "head -c " + std::to_string(kBytes) + " /dev/zero | tr '\\0' 'x'";
    auto id = table.spawn(request);
    if (!id) {
      state.SkipWithError(id.error().message.c_str());
      return;
    }
    // Polls until an exit code shows up or the job is no longer found. The 2 ms sleep bounds how
    // late the end is noticed.
    while (true) {
      auto snap = table.snapshot(*id);
      if (!snap || snap->exit_code) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    kept = table.command_and_output(*id)->second.size();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
  // Size kept by the last pass, to be read against the 300,000,000 bytes printed.
  state.counters["kept_bytes"] = static_cast<double>(kept);
  state.counters["rss_growth_kb"] = static_cast<double>(status_kb("VmRSS:") - rss_before);
}
// Wall time, because the work is done in child processes and other threads, which this thread's
// CPU time would miss.
BENCHMARK(BM_BackgroundJob300MB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_HostShellStart(benchmark::State& state) {
  BenchDir dir;
  for (auto _ : state) {
    auto r = shell::run_shell_command(dir.path(), "true", 10000, shell::SandboxMode::Off, {});
    if (!r) state.SkipWithError(r.error().message.c_str());
  }
}
BENCHMARK(BM_HostShellStart)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SandboxStart(benchmark::State& state) {
  BenchDir dir;
  // No grant record: a benchmark leaves the operator's records alone.
  sandbox::OsSandbox contained(std::nullopt);
  // The first command probes bubblewrap once per sandbox; leave it out.
  auto first = contained.run(dir.path(), "true", 10000);
  if (!first) {
    state.SkipWithError(first.error().message.c_str());
    return;
  }
  for (auto _ : state) {
    auto r = contained.run(dir.path(), "true", 10000);
    if (!r) state.SkipWithError(r.error().message.c_str());
  }
}
BENCHMARK(BM_SandboxStart)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
