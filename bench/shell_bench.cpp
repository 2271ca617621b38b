// Command execution costs: the output window under a 1 GB stream (memory
// must stay fixed), spawn overhead of trivial commands through the shell
// runner, compiler-output condensing, and the pre-run text checks.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/process_tree.hpp"
#include "shell/command_allowlist.hpp"
#include "shell/command_risk.hpp"
#include "shell/condense.hpp"
#include "shell/output_window.hpp"
#include "shell/shell_runner.hpp"

namespace {

using namespace vessarin::shell;

// Resident set size now and at its peak, in KiB.
long status_kb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
  }
  return -1;
}

constexpr std::size_t kGigabyte = 1ULL << 30;

void BM_OutputWindow1GB(benchmark::State& state) {
  const std::size_t chunk_size = static_cast<std::size_t>(state.range(0));
  std::string chunk(chunk_size, 'x');
  for (std::size_t i = 0; i < chunk.size(); i += 61) chunk[i] = '\n';
  const long rss_before = status_kb("VmRSS:");
  std::size_t text_size = 0;
  for (auto _ : state) {
    OutputWindow window(kStdoutCaptureBytes);
    for (std::size_t sent = 0; sent < kGigabyte; sent += chunk.size()) window.push(chunk);
    const std::string text = window.text();
    text_size = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kGigabyte));
  state.counters["rss_growth_kb"] = static_cast<double>(status_kb("VmRSS:") - rss_before);
  state.counters["text_bytes"] = static_cast<double>(text_size);
}
BENCHMARK(BM_OutputWindow1GB)->Arg(8192)->Arg(65536)->Unit(benchmark::kMillisecond);

// The same gigabyte from a real child through the runner: peak memory of the
// whole process grows by the window and the pipe buffers only.
void BM_ShellRunner1GB(benchmark::State& state) {
  const auto cwd = std::filesystem::temp_directory_path();
  const long peak_before = status_kb("VmHWM:");
  for (auto _ : state) {
    auto out = run_shell_command(cwd, "head -c 1073741824 /dev/zero | tr '\\0' x", 600000, SandboxMode::Off, {});
    if (!out || !out->exited) state.SkipWithError("command failed");
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kGigabyte));
  state.counters["peak_rss_growth_kb"] = static_cast<double>(status_kb("VmHWM:") - peak_before);
}
BENCHMARK(BM_ShellRunner1GB)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_HundredTrivialCommands(benchmark::State& state) {
  const auto cwd = std::filesystem::temp_directory_path();
  for (auto _ : state) {
    for (int i = 0; i < 100; ++i) {
      auto out = run_shell_command(cwd, "true", 10000, SandboxMode::Off, {});
      if (!out || !out->exited) state.SkipWithError("command failed");
    }
  }
  // Seconds per command (shown with an SI prefix, e.g. "2.5m" = 2.5 ms).
  state.counters["per_command"] = benchmark::Counter(static_cast<double>(state.iterations()) * 100,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_HundredTrivialCommands)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The sweep after every run that ends leftovers of the command's tree: one
// scan of /proc when nothing is left (the usual case).
void BM_LeftoverSweep(benchmark::State& state) {
  for (auto _ : state) {
    const vessarin::platform::TreeTag tag;
    vessarin::platform::finish_tree(-1, tag.token());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_LeftoverSweep)->Unit(benchmark::kMicrosecond);

// About 10 MB of a failing C++ and Rust build: progress lines, warnings,
// error blocks with their notes, and closing summaries.
std::string compiler_output(std::size_t bytes) {
  std::string out;
  out.reserve(bytes + 4096);
  int n = 0;
  while (out.size() < bytes) {
    ++n;
    const std::string file = "src/module_" + std::to_string(n % 97) + ".cpp";
    out += "[" + std::to_string(n) + "/90000] Building CXX object CMakeFiles/core.dir/" + file + ".o\n";
    if (n % 7 == 0) {
      out += file + ":" + std::to_string(n % 400) + ":12: warning: unused variable 'tmp' [-Wunused-variable]\n";
      out += "  " + std::to_string(n % 400) + " |   int tmp = 0;\n      |       ^~~\n";
    }
    if (n % 50 == 0) {
      out += file + ":" + std::to_string(n % 300) + ":5: error: 'frobnicate' was not declared in this scope\n";
      for (int k = 0; k < 20; ++k) out += "  note: candidate " + std::to_string(k) + " here\n";
    }
    if (n % 500 == 0) out += "error[E0425]: cannot find value `x` in this scope\n  --> src/lib.rs:3:5\n";
  }
  out += "error: could not compile `core` due to 3 previous errors\nninja: build stopped: subcommand failed.\n";
  return out;
}

void BM_Condense10MB(benchmark::State& state) {
  const std::string input = compiler_output(10 << 20);
  std::size_t out_size = 0;
  for (auto _ : state) {
    const std::string out = condense_compiler_output(input);
    out_size = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
  state.counters["output_bytes"] = static_cast<double>(out_size);
}
BENCHMARK(BM_Condense10MB)->Unit(benchmark::kMillisecond);

void BM_Condense10MBWithoutErrors(benchmark::State& state) {
  std::string input;
  while (input.size() < (10u << 20)) input += "[1/2] Building CXX object CMakeFiles/core.dir/src/a.cpp.o\n";
  for (auto _ : state) benchmark::DoNotOptimize(condense_compiler_output(input));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}
BENCHMARK(BM_Condense10MBWithoutErrors)->Unit(benchmark::kMillisecond);

// The checks run before every Bash call and approval decision.
void BM_PreRunChecks(benchmark::State& state) {
  const std::string command =
      "cd build && FOO=1 cmake --build . -j8 2>&1 | tee log.txt; ctest --output-on-failure && git status";
  const std::vector<std::string> entries = {"cmake --build", "ctest", "git status", "cd", "tee"};
  for (auto _ : state) {
    benchmark::DoNotOptimize(catastrophic_reason(command));
    benchmark::DoNotOptimize(classify_command_risk(command));
    benchmark::DoNotOptimize(command_allowlisted(command, entries));
  }
}
BENCHMARK(BM_PreRunChecks);

}  // namespace
