// Run records. The usage dashboard reads and summarises the whole telemetry
// log whenever it changes: over 100,000 lines (years of runs) the summary
// aims at under 200 ms. Every system prompt build formats the run
// performance report from runs.jsonl (50 records, the most it keeps).
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "brain/telemetry/run_perf_log.hpp"
#include "brain/telemetry/run_perf_report.hpp"
#include "brain/telemetry/usage_summary.hpp"
#include "util/fs.hpp"
#include "util/time.hpp"

namespace {

namespace stdfs = std::filesystem;
using namespace vessarin;

// Holds a temporary folder for the length of one benchmark and removes it afterwards. Both
// benchmarks follow the same path: write generated records under root(), then time only the
// function that reads them back. That function is given nothing but the folder, so the files have
// to be complete before the loop begins.
class BenchWorkspace {
 public:
  BenchWorkspace() {
    std::string pattern = (stdfs::temp_directory_path() / "vessarin-telemetry-bench-XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
  }
  ~BenchWorkspace() {
    std::error_code ec;
    stdfs::remove_all(root_, ec);
  }
  const stdfs::path& root() const { return root_; }

 private:
  stdfs::path root_;
};

const char* const kBenchModels[] = {"claude-sonnet-4-5", "openai/gpt-5.5", "grok-4", "qwen3:8b", "model unknown"};

void BM_LoadUsageSummary(benchmark::State& state) {
  BenchWorkspace ws;
  // Read once, so the records are spaced exactly: record 0 is now, record 144 is one day earlier,
  // and 100,000 records reach back about 694 days.
  const std::int64_t now = system_clock().now_ms();
  std::string log;
  for (std::int64_t i = 0; i < state.range(0); ++i) {
    sessions::RunTelemetry r;
    r.ts = sessions::rfc3339_local(now - i * 600'000);  // one run every ten minutes back from now
    r.stop_reason = "done";
    r.model = kBenchModels[i % 5];
    // Runs from 30,000 to 126,000 ms. The cycles of 5 models, 97 durations and 23 tool counts
    // share no factor, so a combination returns only after 11,155 records.
    r.duration_ms = 30'000 + static_cast<std::uint64_t>(i % 97) * 1000;
    r.tool_calls = static_cast<std::uint32_t>(i % 23);
    r.tokens_total = 40'000;
    r.tokens_in = 35'000;
    r.tokens_out = 5'000;
    r.cache_read = 20'000;
    r.context_total = 30'000;
    // The figures agree with each other: the sections add up to context_total (4,000 + 26,000),
    // and tokens in and out to tokens_total (35,000 + 5,000).
    r.context_sections = {{"system", 4000}, {"history", 26000}};
    r.extra = Json::parse(R"({"tool_result_producers":[{"tool":"Read","calls":6,"tokens":9000},)"
                          R"({"tool":"Grep","calls":3,"tokens":1200},{"tool":"Bash","calls":2,"tokens":800}]})");
    // One record per line, newest first; the text is gathered in memory and written in a single
    // call.
    log += sessions::run_telemetry_to_line(r);
    log += '\n';
  }
  (void)fs::write_file_atomic(sessions::run_telemetry_path(ws.root()), log);
  for (auto _ : state) {
    const auto summary = brain::telemetry::load_usage_summary(ws.root());
    benchmark::DoNotOptimize(summary.runs);
  }
  state.counters["lines"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_LoadUsageSummary)->Arg(100'000)->Unit(benchmark::kMillisecond);

// Writes 50 records through the log's own writer, then times formatting the report from them.
void BM_FormatRunPerfReport(benchmark::State& state) {
  BenchWorkspace ws;
  for (std::uint64_t n = 0; n < 50; ++n) {
    brain::telemetry::RunPerfRecord r;
    // Counts up from a fixed base, one millisecond per record, so timestamps are distinct,
    // ascending and the same in every run.
    r.ts_unix_ms = 1'700'000'000'000 + n;
    r.duration_ms = 60'000 + n * 1000;
    r.stop_reason = "done";
    r.route = "grok:grok-4";
    r.outcome = "success";
    r.build = "release";
    r.frame_count = 1800;
    r.p50_ms = 6.5F;
    r.p95_ms = 14.2F;
    r.p99_ms = 30.1F;
    r.hottest = "agent.transcript";
    // Cycles through 12 to 18 ms, so the hottest scope's figure varies between records while its
    // name stays the same.
    r.hottest_p95_ms = 12.0F + static_cast<float>(n % 7);
    r.prompt_hottest = "prompt.guides";
    r.prompt_hottest_p95_ms = 2.0F;
    // Eight spans per record, 400 in all, with equal figures under different names.
    for (int s = 0; s < 8; ++s) r.spans.push_back({"scope.number" + std::to_string(s), 1800, 1.5F, 4.5F, 9.0F});
    r.verdict = "nominal";
    (void)brain::telemetry::write_run_perf_record(ws.root(), r);
  }
  for (auto _ : state) {
    const std::string report = brain::telemetry::format_run_perf_report(ws.root());
    benchmark::DoNotOptimize(report.data());
  }
}
BENCHMARK(BM_FormatRunPerfReport)->Unit(benchmark::kMicrosecond);

}  // namespace
