// Run records for people and agents: what the workspace's finished runs
// cost and how the window performed during them.
//
// What the area holds (core/ARCHITECTURE.md points here):
//   - the one price table (`model_price.hpp`: `lookup_model_price`,
//     `model_pattern_matches` over agent::providers::normalize_model_name),
//     which the run footer's cost and the usage dashboard both use;
//   - the usage dashboard's figures from the run telemetry log
//     (`usage_summary.hpp`: `UsageSummary`, `summarize_run_telemetry`,
//     `load_usage_summary`; the log's line, writer and reader are
//     sessions/run_telemetry.hpp), days in the operator's local calendar;
//   - run performance records (`run_perf_record.hpp`: `RunPerfRecord`,
//     `RunSpan`, `perf_dir`, `next_nonblank_line`, `read_nonblank_lines`,
//     `read_run_perf_records`), filled from the profiler's run window at a
//     run's end (`run_perf_fill.hpp`: `build_run_perf_record`,
//     `is_umbrella_scope`, `hottest_scope`) and written under
//     ".vessarin/perf/runs.lock" (`run_perf_log.hpp`:
//     `write_run_perf_record`; `RunPerfLog`, the owned "vessarin-perf-log"
//     threads, which the Engine holds);
//   - the report agents are shown (`run_perf_report.hpp`:
//     `format_run_perf_report`; `FileRunPerfReport` is the maintenance
//     services' `perf_report`, set by engine::add_brain_services).
#pragma once

#include "brain/telemetry/model_price.hpp"
#include "brain/telemetry/run_perf_fill.hpp"
#include "brain/telemetry/run_perf_log.hpp"
#include "brain/telemetry/run_perf_record.hpp"
#include "brain/telemetry/run_perf_report.hpp"
#include "brain/telemetry/usage_summary.hpp"
