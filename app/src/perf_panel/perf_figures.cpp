/*
 * Turns raw timing samples into the figures and texts of the performance panel, without drawing
 * anything. The frame history is given in seconds and reported in milliseconds. The span recorder
 * is copied into a snapshot at a limited rate, and the badge and the report read that snapshot
 * instead of the recorder, so they agree with each other between two refreshes.
 */
#include "perf_panel/perf_figures.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>

namespace vessarin::perf_panel {

namespace {

// Floats compared by their total order (NaN sorts after everything) so a
// stray NaN sample cannot break the sort.
bool perf_total_greater(float a, float b) {
  // Two NaNs compare as equal and one NaN beats any number, which keeps the strict weak ordering
  // that the sort algorithms require.
  const bool an = std::isnan(a), bn = std::isnan(b);
  if (an || bn) return an && !bn;
  return a > b;
}

std::string perf_fmt(const char* fmt, double a) {
  char buf[64];
  std::snprintf(buf, sizeof buf, fmt, a);
  return buf;
}

const char* perf_bool(bool b) { return b ? "true" : "false"; }

}  // namespace

FrameRateStats frame_rate_stats(const std::deque<float>& history) {
  FrameRateStats s;
  if (history.empty()) return s;
  // Intervals of 0.010 and 0.030 s have the mean 0.020 s: 50 fps, a frame of 20 ms and a worst of
  // 30 ms.
  const double sum = std::accumulate(history.begin(), history.end(), 0.0);
  const float m = static_cast<float>(sum / static_cast<double>(history.size()));
  // A history of zeros would otherwise divide by zero.
  s.fps = m > 0 ? 1.0f / m : 0.0f;
  s.frame_ms = m * 1000.0f;
  s.worst_ms = *std::max_element(history.begin(), history.end()) * 1000.0f;
  return s;
}

HistoryPercentiles history_percentiles(const std::deque<float>& history) {
  std::vector<float> ms;
  ms.reserve(history.size());
  for (float v : history) ms.push_back(v * 1000.0f);
  HistoryPercentiles p;
  p.p50 = perf::percentile(ms, 0.5);
  p.p95 = perf::percentile(ms, 0.95);
  p.p99 = perf::percentile(ms, 0.99);
  return p;
}

bool refresh_perf_snapshot(PerfSnapshot& snap, const perf::PerfRecorder& recorder) {
  if (!recorder.sampling_on()) return false;
  const perf::Instant now = recorder.now();
  // A snapshot taken at 1000 ms is kept at 1499 ms and rebuilt at 1500 ms. The first call has no
  // time to compare and goes straight on.
  if (snap.refreshed_at && now - *snap.refreshed_at < kSnapshotInterval) return false;
  std::vector<float> frames;
  std::vector<std::pair<std::string, std::vector<float>>> spans;
  std::vector<CounterRow> counters;
  // Only copies are made inside the callback; the sorting and the percentiles wait until the
  // recorder's data has been let go. Names become owned strings so that the rows can outlive the
  // read.
  const bool read = recorder.read([&](const perf::PerfData& d) {
    frames = d.frame_samples.to_vector();
    for (const auto& [name, ring] : d.spans) spans.emplace_back(std::string(name), ring.to_vector());
    for (const auto& [name, count] : d.counters) counters.push_back({std::string(name), count});
  });
  PerfSnapshot next;
  if (read) {
    for (auto& [name, samples] : spans) {
      SpanRow row;
      row.name = name;
      row.count = samples.size();
      // The arguments are swapped to turn "greater" into "less" for max_element. A NaN sample
      // therefore comes out as the maximum.
      row.max = samples.empty() ? 0.0f : *std::max_element(samples.begin(), samples.end(), [](float a, float b) {
        return perf_total_greater(b, a);
      });
      row.p50 = perf::percentile(samples, 0.5);
      row.p95 = perf::percentile(samples, 0.95);
      next.span_rows.push_back(std::move(row));
    }
    // Descending, with NaN first: p95 values of 4, NaN and 9 come out as NaN, 9, 4. The stable
    // sort leaves equal rows in the order the recorder gave them.
    std::stable_sort(next.span_rows.begin(), next.span_rows.end(),
                     [](const SpanRow& a, const SpanRow& b) { return perf_total_greater(a.p95, b.p95); });
    next.counter_rows = std::move(counters);
    std::stable_sort(next.counter_rows.begin(), next.counter_rows.end(),
                     [](const CounterRow& a, const CounterRow& b) { return a.count > b.count; });
    next.frames = frames.size();
    for (float v : frames) {
      // The two counts overlap: a sample above both limits is counted in both.
      if (v > perf::kSlow16Ms) ++next.slow16;
      if (v > perf::kSlow33Ms) ++next.slow33;
    }
    next.trace_p50 = perf::percentile(frames, 0.5);
    next.trace_p95 = perf::percentile(frames, 0.95);
    next.trace_p99 = perf::percentile(frames, 0.99);
    // Mode Always outranks the open panel, so the badge then reads "trace env".
    next.session_only = recorder.mode() != perf::SamplingMode::Always && perf::perf_ui_active();
    next.trace_enabled = true;
  }
  next.debug_always = false;
  // Stamped even when the read failed, so the next try also waits for the full interval.
  next.refreshed_at = now;
  snap = std::move(next);
  return true;
}

std::string format_memory_size(std::optional<std::uint64_t> bytes) {
  if (!bytes) return "n/a";
  const double b = static_cast<double>(*bytes);
  // The limits are tested on the whole byte count, before rounding: 1048575 bytes still prints as
  // "1024 KB", one byte more as "1 MB", and 1610612736 bytes as "1.5 GB".
  if (*bytes < 1048576ull) return perf_fmt("%.0f KB", b / 1024.0);
  if (*bytes < 1073741824ull) return perf_fmt("%.0f MB", b / 1048576.0);
  return perf_fmt("%.1f GB", b / 1073741824.0);
}

std::string sampling_badge(const PerfSnapshot& snap) {
  if (!snap.trace_enabled) return "sampling off";
  if (snap.debug_always) return "debug always-on";
  if (snap.session_only) return "sampling (panel)";
  return "trace env";
}

std::string build_compact_report(const PerfFigures& f) {
  const PerfSnapshot& s = f.snapshot;
  std::string wake;
  // The rows are already sorted, so these are the eight highest counts.
  for (std::size_t i = 0; i < s.counter_rows.size() && i < 8; ++i) {
    if (i > 0) wake += ", ";
    wake += s.counter_rows[i].name + "=" + std::to_string(s.counter_rows[i].count);
  }
  if (wake.empty()) wake = "none";
  std::string hot;
  for (std::size_t i = 0; i < s.span_rows.size() && i < 10; ++i) {
    const SpanRow& r = s.span_rows[i];
    char line[256];
    // A very long span name is cut at the buffer's end and can push the figures off the line.
    std::snprintf(line, sizeof line, "%s p50 %.1f p95 %.1f max %.1f ms n=%llu", r.name.c_str(),
                  static_cast<double>(r.p50), static_cast<double>(r.p95), static_cast<double>(r.max),
                  static_cast<unsigned long long>(r.count));
    if (i > 0) hot += "\n";
    hot += line;
  }
  if (hot.empty()) hot = s.trace_enabled ? "(waiting for samples — keep the panel open a second)" : "(sampling off)";
  char head[1024];
  std::snprintf(head, sizeof head,
                "Vessarin performance\nbuild optimized\nactive run %s\nFPS %.1f\nframe %.2f ms (worst %.1f)\n"
                "p50/p95/p99 %.1f/%.1f/%.1f ms\nUI build %.2f ms\nmemory %s\n",
                f.run_active ? "yes" : "no", static_cast<double>(f.rate.fps), static_cast<double>(f.rate.frame_ms),
                static_cast<double>(f.rate.worst_ms), static_cast<double>(f.history.p50),
                static_cast<double>(f.history.p95), static_cast<double>(f.history.p99),
                static_cast<double>(f.ui_build_ms), format_memory_size(f.memory).c_str());
  char tail[512];
  std::snprintf(tail, sizeof tail,
                "viewport focused=%s minimized=%s occluded=%s\n"
                "trace enabled=%s debug_always=%s session_only=%s frames=%llu slow16=%u slow33=%u\nhot spans:\n",
                perf_bool(f.focused), perf_bool(f.minimized), perf_bool(f.occluded), perf_bool(s.trace_enabled),
                perf_bool(s.debug_always), perf_bool(s.session_only), static_cast<unsigned long long>(s.frames),
                s.slow16, s.slow33);
  // The causes and wake events have no fixed length, so they are joined as strings and stay out of
  // the bounded buffers.
  return std::string(head) + "repaint causes: [" + f.causes + "]\nwake events: " + wake + "\n" + tail + hot;
}

}  // namespace vessarin::perf_panel
