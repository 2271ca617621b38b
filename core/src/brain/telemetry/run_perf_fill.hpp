// Filling a run's performance record from the profiler's run window when
// the run ends: the spans, the hottest scopes, the verdict and the outcome.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brain/telemetry/run_perf_record.hpp"
#include "perf/perf_recorder.hpp"

namespace vessarin::brain::telemetry {

inline constexpr std::size_t kRecordSpans = 8;

// What a record says the program was built as: "release" for an optimised
// build (the shipped program), "debug" for one with assertions.
std::string_view build_profile();

// Scopes that only contain other measured scopes (the frame's passes and
// the prompt build's stages); the hottest scope is looked for below them.
bool is_umbrella_scope(std::string_view name);

// The hottest scope of spans sorted by p95, highest first: the leaf with
// the highest p95, else (only umbrella scopes) the scope with the highest
// p95; ties go to the later span. None without spans.
std::optional<RunSpan> hottest_scope(const std::vector<RunSpan>& sorted);
// Among the "prompt." scopes: the leaf with the highest p95 (ties to the
// later one), else the first of them. None without any.
std::optional<RunSpan> hottest_prompt_scope(const std::vector<RunSpan>& sorted);

// "hot" above 33.3 ms, "watch" above 16.6 ms, else "nominal".
std::string_view run_perf_verdict(float hottest_p95_ms);
// The stop reason trimmed and lower-cased (ASCII): "done", "end_turn",
// "endturn", "completed" give "success"; "stop", "canceled", "cancelled",
// "stop-requested" give "cancelled"; anything else, empty included, "failure".
std::string_view run_outcome(std::string_view stop_reason);

// Whether a run that ended with `stop_reason` leaves a record: not when it
// was parked on a background job, handed off or idle.
bool run_end_leaves_perf_record(std::string_view stop_reason);

// The record of a run window: `ts_unix_ms` the wall clock now (0 before
// 1970), `now` the recorder's monotonic now for the duration. None when the
// window holds neither frame times nor scope timings.
std::optional<RunPerfRecord> build_run_perf_record(const perf::RunWindow& window, std::string_view stop_reason,
                                                   std::int64_t now_unix_ms, perf::Instant now);

}  // namespace vessarin::brain::telemetry
