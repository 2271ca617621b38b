#include "brain/telemetry/run_perf_fill.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cstring>

#include "util/text.hpp"

namespace vessarin::brain::telemetry {

namespace {

constexpr std::array<std::string_view, 10> kUmbrellaScopes = {
    "app.ui",       "app.logic",     "agent.ui",     "board.blueprint",      "prompt.build",
    "prompt.system", "prompt.brief", "prompt.brief.compose", "prompt.brief.skills", "prompt.brief.recall",
};

// The IEEE total order (-NaN < -inf < ... < -0 < +0 < ... < +inf < +NaN) as
// an integer key.
std::int32_t fill_total_key(float f) {
  const auto bits = std::bit_cast<std::int32_t>(f);
  return bits < 0 ? static_cast<std::int32_t>(bits ^ 0x7fffffff) : bits;
}

// The walk both hottest choices share: the span of `sorted` that `keep`
// accepts with the highest p95, the later one on a tie.
template <typename Keep>
std::optional<RunSpan> fill_hottest_walk(const std::vector<RunSpan>& sorted, Keep keep) {
  const RunSpan* best = nullptr;
  for (const RunSpan& s : sorted) {
    if (!keep(s)) continue;
    if (best == nullptr || fill_total_key(s.p95_ms) >= fill_total_key(best->p95_ms)) best = &s;
  }
  if (best == nullptr) return std::nullopt;
  return *best;
}

bool fill_is_prompt_scope(const RunSpan& s) { return std::string_view(s.name).starts_with("prompt."); }

RunSpan fill_span(std::string_view name, const perf::SampleRing& ring) {
  std::vector<float> samples = ring.to_vector();
  RunSpan s;
  s.name = std::string(name);
  s.count = samples.size();
  s.p50_ms = perf::percentile(samples, 0.5);  // sorts the samples
  s.p95_ms = perf::percentile(samples, 0.95);
  s.max_ms = samples.empty() ? 0.0F : samples.back();
  return s;
}

}  // namespace

std::string_view build_profile() {
#ifdef NDEBUG
  return "release";
#else
  return "debug";
#endif
}

bool is_umbrella_scope(std::string_view name) {
  return std::find(kUmbrellaScopes.begin(), kUmbrellaScopes.end(), name) != kUmbrellaScopes.end();
}

std::optional<RunSpan> hottest_scope(const std::vector<RunSpan>& sorted) {
  if (auto leaf = fill_hottest_walk(sorted, [](const RunSpan& s) { return !is_umbrella_scope(s.name); })) {
    return leaf;
  }
  return fill_hottest_walk(sorted, [](const RunSpan&) { return true; });
}

std::optional<RunSpan> hottest_prompt_scope(const std::vector<RunSpan>& sorted) {
  if (auto leaf = fill_hottest_walk(
          sorted, [](const RunSpan& s) { return fill_is_prompt_scope(s) && !is_umbrella_scope(s.name); })) {
    return leaf;
  }
  const auto first = std::find_if(sorted.begin(), sorted.end(), fill_is_prompt_scope);
  if (first == sorted.end()) return std::nullopt;
  return *first;
}

std::string_view run_perf_verdict(float hottest_p95_ms) {
  if (hottest_p95_ms > perf::kSlow33Ms) return "hot";
  if (hottest_p95_ms > perf::kSlow16Ms) return "watch";
  return "nominal";
}

std::string_view run_outcome(std::string_view stop_reason) {
  const std::string reason = text::to_lower_ascii(text::trim(stop_reason));
  if (reason == "done" || reason == "end_turn" || reason == "endturn" || reason == "completed") return "success";
  if (reason == "stop" || reason == "canceled" || reason == "cancelled" || reason == "stop-requested") {
    return "cancelled";
  }
  return "failure";
}

bool run_end_leaves_perf_record(std::string_view stop_reason) {
  return stop_reason != "parked-on-bg" && stop_reason != "handed-off" && stop_reason != "idle";
}

std::optional<RunPerfRecord> build_run_perf_record(const perf::RunWindow& window, std::string_view stop_reason,
                                                   std::int64_t now_unix_ms, perf::Instant now) {
  const bool any_timing = std::any_of(window.spans.begin(), window.spans.end(),
                                      [](const auto& entry) { return !entry.second.empty(); });
  if (window.frame_samples.empty() && !any_timing) return std::nullopt;

  RunPerfRecord r;
  r.ts_unix_ms = now_unix_ms > 0 ? static_cast<std::uint64_t>(now_unix_ms) : 0;
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - window.started).count();
  r.duration_ms = elapsed > 0 ? static_cast<std::uint64_t>(elapsed) : 0;
  r.stop_reason = std::string(stop_reason);
  if (!window.route.empty()) r.route = window.route;
  r.task = window.task;
  r.outcome = std::string(run_outcome(stop_reason));
  r.build = std::string(build_profile());

  // Spans in the recorder's order of names, then by p95 (stable, total order).
  std::vector<RunSpan> spans;
  spans.reserve(window.spans.size());
  for (const auto& [name, ring] : window.spans) {
    if (!ring.empty()) spans.push_back(fill_span(name, ring));
  }
  std::stable_sort(spans.begin(), spans.end(), [](const RunSpan& a, const RunSpan& b) {
    return fill_total_key(a.p95_ms) > fill_total_key(b.p95_ms);
  });
  if (const auto hot = hottest_scope(spans)) {
    r.hottest = hot->name;
    r.hottest_p95_ms = hot->p95_ms;
  }
  if (const auto prompt = hottest_prompt_scope(spans)) {
    r.prompt_hottest = prompt->name;
    r.prompt_hottest_p95_ms = prompt->p95_ms;
  }
  r.verdict = std::string(run_perf_verdict(r.hottest_p95_ms));
  if (spans.size() > kRecordSpans) spans.resize(kRecordSpans);
  r.spans = std::move(spans);

  std::vector<float> frames = window.frame_samples.to_vector();
  r.frame_count = frames.size();
  r.p50_ms = perf::percentile(frames, 0.5);
  r.p95_ms = perf::percentile(frames, 0.95);
  r.p99_ms = perf::percentile(frames, 0.99);
  r.slow_16 = window.slow_16;
  r.slow_33 = window.slow_33;
  return r;
}

}  // namespace vessarin::brain::telemetry
