// The performance panel's figures, without drawing: frame-rate statistics
// over the window's frame-interval history, the panel's copy of the span
// recorder (refreshed at most every 500 ms), the memory size text and the
// compact report the panel copies.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "perf/perf_recorder.hpp"

namespace vessarin::perf_panel {

struct FrameRateStats {
  float fps = 0;
  float frame_ms = 0;
  float worst_ms = 0;
};

struct HistoryPercentiles {
  float p50 = 0;
  float p95 = 0;
  float p99 = 0;
};

// Mean interval m: fps 1/m, frame m × 1000, worst the largest × 1000; all 0
// for an empty history.
FrameRateStats frame_rate_stats(const std::deque<float>& history);
// The history in milliseconds, p50/p95/p99 by the recorder's percentile rule.
HistoryPercentiles history_percentiles(const std::deque<float>& history);

struct SpanRow {
  std::string name;
  std::uint64_t count = 0;
  float p50 = 0;
  float p95 = 0;
  float max = 0;
};

struct CounterRow {
  std::string name;
  std::uint64_t count = 0;
};

// The panel's copy of the recorder; it changes only through refresh.
struct PerfSnapshot {
  std::vector<SpanRow> span_rows;        // hottest p95 first, name order among equals
  std::vector<CounterRow> counter_rows;  // highest count first, name order among equals
  std::uint64_t frames = 0;
  float trace_p50 = 0, trace_p95 = 0, trace_p99 = 0;
  std::uint32_t slow16 = 0, slow33 = 0;
  bool trace_enabled = false;
  bool session_only = false;
  // No build of this program samples every frame on its own.
  bool debug_always = false;
  std::optional<perf::Instant> refreshed_at;
};

inline constexpr auto kSnapshotInterval = std::chrono::milliseconds(500);

// Rebuilds `snap` from `recorder` when sampling is on and the last rebuild is
// at least 500 ms old (the recorder's clock); a lock the recorder cannot give
// leaves an empty snapshot with `trace_enabled` false. True when rebuilt.
bool refresh_perf_snapshot(PerfSnapshot& snap, const perf::PerfRecorder& recorder);

// "n/a" for none; KB below 1 MiB, MB below 1 GiB, GB with one decimal above.
std::string format_memory_size(std::optional<std::uint64_t> bytes);

// Everything one frame of the panel shows.
struct PerfFigures {
  PerfSnapshot snapshot;
  FrameRateStats rate;
  HistoryPercentiles history;
  float ui_build_ms = 0;
  bool run_active = false;
  std::optional<std::uint64_t> memory;
  bool repaint_requested = false;
  std::uint64_t frame = 0;
  std::uint64_t pass = 0;
  std::string causes;  // already formatted: "a.cpp:1, b.cpp:2" or "none"
  bool focused = false;
  bool minimized = false;
  bool occluded = false;
  // The "Retained state" rows the views wrote, in drawing order.
  std::vector<std::string> retained;
};

// The sampling badge's text.
std::string sampling_badge(const PerfSnapshot& snap);

// The text "Copy report" puts on the clipboard.
std::string build_compact_report(const PerfFigures& f);

}  // namespace vessarin::perf_panel
