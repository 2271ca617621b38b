// The profiler's own costs: a scope with sampling off, record_span from eight
// threads, and the 5-second report over 60 names of full rings.
#include <benchmark/benchmark.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "perf/perf_recorder.hpp"

namespace {

using namespace vessarin::perf;

void BM_ScopeSamplingOff(benchmark::State& state) {
  // Static, so the repeated calls by which the library settles its iteration count share one
  // recorder and its construction is not timed.
  static PerfRecorder recorder(SamplingMode::Off, nullptr);
  for (auto _ : state) {
    PerfScope scope(recorder, "app.ui");
    benchmark::DoNotOptimize(&scope);
  }
}
BENCHMARK(BM_ScopeSamplingOff);

void BM_RecordSpanEightThreads(benchmark::State& state) {
  // All eight threads run this function at once; the static gives them one recorder, so contention
  // between them is part of the result.
  static PerfRecorder recorder(SamplingMode::Always, nullptr);
  for (auto _ : state) {
    recorder.record_span("bench.span", std::chrono::nanoseconds(1500));
  }
}
BENCHMARK(BM_RecordSpanEightThreads)->Threads(8);

std::vector<std::string>& names() {
  static std::vector<std::string> all = [] {
    std::vector<std::string> v;
    for (int i = 0; i < 60; ++i) v.push_back("bench.name." + std::to_string(i));
    return v;
  }();
  return all;
}

void BM_ReportSixtyNames(benchmark::State& state) {
  // A hand-moved clock. It is declared before the recorder, whose callback refers to it, and thus
  // outlives it.
  vessarin::perf::Instant t{};
  PerfRecorder recorder(SamplingMode::Always, nullptr, [&t] { return t; });
  for (const std::string& name : names()) {
    for (int i = 0; i < 240; ++i) recorder.record_sample(name.c_str(), static_cast<float>(i % 37));
  }
  for (auto _ : state) {
    // Moving the clock five seconds makes the next report due without any waiting.
    t += std::chrono::seconds(5);
    auto lines = recorder.take_periodic_report({});
    benchmark::DoNotOptimize(lines);
  }
}
BENCHMARK(BM_ReportSixtyNames);

}  // namespace
