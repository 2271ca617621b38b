/*
 * Collects timing samples and event counts under one mutex and turns them into text lines once a
 * report interval has passed. Each sample goes into a bounded ring for its span name and, while a
 * run window is open, into that window's own rings as well, until take_run_window hands the window
 * out. After construction the shared data is reached through locked(), which refuses further
 * access once a callback has thrown. A report copies its data under the lock and does the sorting
 * and formatting outside it. Recording and periodic reports do nothing while sampling is off.
 */
#include "perf/perf_recorder.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <exception>
#include <limits>

#include "util/env.hpp"
#include "util/text.hpp"

namespace vessarin::perf {

namespace {

std::atomic<bool> g_perf_ui_active{false};

// The key of IEEE 754's total order: -NaN < -inf < ... < -0 < +0 < ... < +inf < +NaN.
std::int32_t total_order_key(float v) {
  auto bits = std::bit_cast<std::int32_t>(v);
  // For a negative value the shift gives all ones, halved to 0x7FFFFFFF, so the XOR flips every
  // bit but the sign and larger magnitudes sort lower. -0 (0x80000000) becomes -1, just below +0,
  // which stays 0.
  return bits ^ static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 31) >> 1);
}

bool total_less(float a, float b) { return total_order_key(a) < total_order_key(b); }

void add_saturating(std::uint32_t& count) {
  // Sticks at the maximum, since wrapping to 0 would make a very slow stretch look clean.
  if (count < std::numeric_limits<std::uint32_t>::max()) ++count;
}

void count_slow(float ms, std::uint32_t& slow_16, std::uint32_t& slow_33) {
  // Both tests are strict and independent, so a sample above both limits adds to both counters.
  if (ms > kSlow16Ms) add_saturating(slow_16);
  if (ms > kSlow33Ms) add_saturating(slow_33);
}

SampleRing& ring_of(SpanMap& spans, std::string_view name, std::size_t cap) {
  auto it = spans.find(name);
  // `cap` matters only when the name is first seen; an existing ring keeps its capacity.
  if (it == spans.end()) it = spans.emplace(name, SampleRing(cap)).first;
  return it->second;
}

// "{:.1}" of a single-precision value.
std::string one_decimal(float v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  // Room enough for the largest float, which prints 39 digits before the point.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f", static_cast<double>(v));
  return buf;
}

}  // namespace

SamplingMode sampling_mode_from(std::optional<std::string_view> value) {
  if (!value) return SamplingMode::PanelGated;
  const std::string lowered = text::to_lower_ascii(*value);
  // Only these four words, in any letter case, turn sampling off; any other set value, such as
  // "1", means Always.
  if (lowered == "0" || lowered == "false" || lowered == "off" || lowered == "no") return SamplingMode::Off;
  return SamplingMode::Always;
}

SamplingMode sampling_mode() {
  // The variable is read once, at the first call, so later changes to the environment have no
  // effect.
  static const SamplingMode mode = [] {
    const auto value = env::text("VESSARIN_PERF_TRACE");
    return sampling_mode_from(value ? std::optional<std::string_view>(*value) : std::nullopt);
  }();
  return mode;
}

// Relaxed order is enough because the flag stands alone and publishes no other data.
void set_perf_ui_active(bool active) { g_perf_ui_active.store(active, std::memory_order_relaxed); }
bool perf_ui_active() { return g_perf_ui_active.load(std::memory_order_relaxed); }

void SampleRing::push(float sample) {
  if (size_ < cap_) {
    buf_.push_back(sample);
    ++size_;
    return;
  }
  // When full, head_ marks the oldest sample. With capacity 3, head_ 0 and 1, 2, 3 stored, pushing
  // 4 leaves 4, 2, 3 with head_ 1, which to_vector reads back as 2, 3, 4.
  buf_[head_] = sample;
  head_ = (head_ + 1) % cap_;
}

std::vector<float> SampleRing::to_vector() const {
  std::vector<float> out;
  out.reserve(size_);
  for (std::size_t i = 0; i < size_; ++i) out.push_back(buf_[(head_ + i) % size_]);
  return out;
}

float to_sample_ms(std::chrono::nanoseconds elapsed) {
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
  // Whole seconds and the remainder are converted apart, so the float rounds two smaller numbers
  // instead of one large nanosecond count. 1.5 s gives 0.5 + 1, times 1000 = 1500.
  const auto nanos = (elapsed - secs).count();
  return (static_cast<float>(nanos) / 1e9f + static_cast<float>(secs.count())) * 1000.0f;
}

PerfRecorder::PerfRecorder(SamplingMode mode, const std::atomic<bool>* ui_active, Now now)
    : mode_(mode), ui_active_(ui_active), now_(std::move(now)) {
  // `this->` is needed: a plain `now` would name the constructor's parameter, which has already
  // been moved from.
  data_.next_report_at = this->now() + kReportInterval;
}

PerfRecorder& PerfRecorder::global() {
  // One per process, never destroyed: scopes may end on threads that outlive main.
  static PerfRecorder* recorder = new PerfRecorder(sampling_mode(), &g_perf_ui_active);
  return *recorder;
}

// Runs `fn` with the mutex held and tells whether it ran. False means that the lock could not be
// taken or an earlier callback threw, so callers that ignore the result drop their sample
// silently.
template <typename F>
bool PerfRecorder::locked(F&& fn) const {
  std::unique_lock<std::mutex> lock(mu_, std::defer_lock);
  try {
    lock.lock();
  } catch (const std::system_error&) {
    return false;
  }
  if (poisoned_) return false;
  try {
    fn();
  } catch (...) {
    // The data may be half changed, so it is closed to later calls. The first caller still gets
    // the exception, and the lock is released as the stack unwinds.
    poisoned_ = true;
    throw;
  }
  return true;
}

void PerfRecorder::record_span(const char* name, std::chrono::nanoseconds elapsed) {
  if (!sampling_on()) return;
  record_sample(name, to_sample_ms(elapsed));
}

void PerfRecorder::record_sample(const char* name, float ms) {
  if (!sampling_on()) return;
  const std::string_view key(name);
  // Samples under this name also feed the frame ring and the slow-frame counters.
  const bool is_frame = key == "app.ui";
  (void)locked([&] {
    PerfData& d = data_;
    ring_of(d.spans, key, kRecentSamples).push(ms);
    if (is_frame) {
      d.frame_samples.push(ms);
      count_slow(ms, d.slow_16, d.slow_33);
    }
    if (d.run_window) {
      RunWindow& w = *d.run_window;
      ring_of(w.spans, key, kRunWindowSamples).push(ms);
      if (is_frame) {
        w.frame_samples.push(ms);
        count_slow(ms, w.slow_16, w.slow_33);
      }
    }
  });
}

void PerfRecorder::record_count(const char* name, std::uint64_t n) {
  // The counter map's keys are views of `name`, not copies, so the characters must outlive the
  // entry, as those of a string literal do.
  if (n == 0 || !sampling_on()) return;
  (void)locked([&] { data_.counters[std::string_view(name)] += n; });
}

void PerfRecorder::begin_run_window(std::uint64_t run_key, std::string route, std::optional<std::string> task) {
  if (!sampling_on()) return;
  // Read before locking, so a wait for the mutex does not shift the window's start.
  const Instant started = now();
  (void)locked([&] {
    RunWindow window;
    window.run_key = run_key;
    window.route = std::move(route);
    window.task = std::move(task);
    window.started = started;
    // Replaces a window that is still open, whatever its key; its samples are lost, and a later
    // take_run_window with the old key returns nothing.
    data_.run_window = std::move(window);
  });
}

void PerfRecorder::set_run_mission(std::string mission_id) {
  (void)locked([&] {
    if (data_.run_window) data_.run_window->mission = std::move(mission_id);
  });
}

std::optional<RunWindow> PerfRecorder::take_run_window(std::uint64_t run_key) {
  std::optional<RunWindow> taken;
  (void)locked([&] {
    // A caller with another run's key gets nothing and leaves the open window in place.
    if (!data_.run_window || data_.run_window->run_key != run_key) return;
    taken = std::move(data_.run_window);
    // A moved-from optional still holds a value, so without the reset later samples would go on
    // into the emptied window.
    data_.run_window.reset();
  });
  return taken;
}

bool PerfRecorder::read(const std::function<void(const PerfData&)>& read) const {
  // The callback runs with the mutex held, and that mutex is not recursive, so it must not call
  // this recorder's locking methods.
  return locked([&] { read(data_); });
}

std::optional<std::vector<std::string>> PerfRecorder::take_periodic_report(
    const std::function<FrameReportFacts()>& facts) {
  if (!sampling_on()) return std::nullopt;
  const Instant at = now();
  bool due = false;
  std::vector<float> frames;
  std::vector<std::pair<std::string_view, std::vector<float>>> spans;
  std::map<std::string_view, std::uint64_t> counters;
  std::uint32_t slow_16 = 0;
  std::uint32_t slow_33 = 0;
  (void)locked([&] {
    // The deadline is tested and moved under the same lock, so of several callers arriving
    // together only one gets the report.
    if (at < data_.next_report_at) return;
    due = true;
    // The rings are copied and not emptied, so the percentiles cover the latest samples even when
    // some predate this interval. The counters and slow counts below do restart at zero.
    frames = data_.frame_samples.to_vector();
    for (const auto& [name, ring] : data_.spans) {
      if (!ring.empty()) spans.emplace_back(name, ring.to_vector());
    }
    counters.swap(data_.counters);
    slow_16 = std::exchange(data_.slow_16, 0);
    slow_33 = std::exchange(data_.slow_33, 0);
    // Counted from now and not from the old deadline, so a long pause leads to one report, not a
    // burst of overdue ones.
    data_.next_report_at = at + kReportInterval;
  });
  if (!due) return std::nullopt;

  std::vector<std::string> lines;
  // Called only when a report is due and after the lock is released, so the callback may use the
  // recorder itself.
  const FrameReportFacts frame = facts ? facts() : FrameReportFacts{};
  const std::size_t frame_count = frames.size();
  const float p50 = percentile(frames, 0.5);
  const float p95 = percentile(frames, 0.95);
  const float p99 = percentile(frames, 0.99);
  lines.push_back("[perf] 5s frames=" + std::to_string(frame_count) + " p50=" + one_decimal(p50) +
                  "ms p95=" + one_decimal(p95) + "ms p99=" + one_decimal(p99) +
                  "ms slow>16=" + std::to_string(slow_16) + " slow>33=" + std::to_string(slow_33) +
                  " requested_repaint=" + (frame.requested_repaint ? "true" : "false") +
                  " frame=" + std::to_string(frame.frame) + " pass=" + std::to_string(frame.pass) +
                  " causes=[" + format_repaint_causes(frame.causes) + "]");

  struct Hot {
    std::string_view name;
    float p95;
    float max;
    std::size_t count;
  };
  std::vector<Hot> hot;
  hot.reserve(spans.size());
  for (auto& [name, samples] : spans) {
    const std::size_t count = samples.size();
    const float p = percentile(samples, 0.95);  // sorted now: the largest is last
    // back() is valid because empty rings were left out when the spans were copied.
    hot.push_back({name, p, samples.back(), count});
  }
  // The fixed line reads every record, so it is built before the hot line
  // keeps only the twelve costliest.
  std::string fixed;
  for (const std::string_view label : kFixedReportLabels) {
    const auto it = std::find_if(hot.begin(), hot.end(), [&](const Hot& h) { return h.name == label; });
    if (it == hot.end()) continue;
    fixed += ' ';
    fixed.append(label);
    fixed += '=' + one_decimal(it->p95) + "ms/" + std::to_string(it->count);
  }
  // The arguments are swapped to put the costliest first. The total order keeps the comparison
  // valid even for NaN, which a plain < would not.
  std::stable_sort(hot.begin(), hot.end(), [](const Hot& a, const Hot& b) { return total_less(b.p95, a.p95); });
  if (hot.size() > 12) hot.resize(12);
  if (!hot.empty()) {
    std::string line = "[perf] hot p95/max/count";
    for (const Hot& h : hot) {
      line += ' ';
      line.append(h.name);
      line += '=' + one_decimal(h.p95) + '/' + one_decimal(h.max) + "ms/" + std::to_string(h.count);
    }
    lines.push_back(std::move(line));
  }
  if (!fixed.empty()) lines.push_back("[perf] hot p95/count" + fixed);
  if (!counters.empty()) {
    std::string line = "[perf] wake";
    for (const auto& [name, count] : counters) {
      line += ' ';
      line.append(name);
      line += '=' + std::to_string(count);
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

void PerfRecorder::emit_periodic_report(const std::function<FrameReportFacts()>& facts) {
  auto lines = take_periodic_report(facts);
  // The report is taken before the mode is checked, so in the panel-gated mode a due report still
  // resets the counters and moves the deadline, but nothing is printed.
  if (!lines || mode_ != SamplingMode::Always) return;
  std::string out;
  for (const std::string& line : *lines) out += line + '\n';
  std::fputs(out.c_str(), stderr);
}

float percentile(std::vector<float>& values, double p) {
  if (values.empty()) return 0.0f;
  // Sorts the caller's vector in place; the hot line relies on this to find its maximum at the
  // end.
  std::sort(values.begin(), values.end(), total_less);
  const double last = static_cast<double>(values.size() - 1);
  // Picks the nearest stored sample without interpolating: for 10 values and p = 0.95, 0.95 × 9 =
  // 8.55 rounds to index 9, the largest.
  double index = std::round(p * last);
  if (!(index >= 0.0)) index = 0.0;  // a negative or NaN p
  if (index > last) index = last;
  return values[static_cast<std::size_t>(index)];
}

std::string format_repaint_causes(const std::vector<std::string>& causes) {
  if (causes.empty()) return "none";
  std::string out;
  for (const std::string& cause : causes) {
    std::string_view t = text::trim(cause);
    while (!t.empty() && (t.front() == '\'' || t.front() == '"')) t.remove_prefix(1);
    while (!t.empty() && (t.back() == '\'' || t.back() == '"')) t.remove_suffix(1);
    std::string s(t);
    std::replace(s.begin(), s.end(), '\\', '/');
    if (const auto slash = s.rfind('/'); slash != std::string::npos) s.erase(0, slash + 1);
    if (!out.empty()) out += ", ";
    out += s;
  }
  return out;
}

}  // namespace vessarin::perf
