// Profiling scopes and the span recorder. A scope measures the wall-clock time
// of a named region and hands it to the process-wide recorder, which keeps a
// short ring of recent samples per name, counters of wake causes and tallies,
// the slow-frame counts, and, while an agent run is going on, a longer run
// window that becomes the run's performance record. Sampling is cheap to
// switch off: with it off a scope tests the mode once at each end and reads
// no clock.
//
// The scopes end on the UI thread, on the agent runtime's workers and on the
// blocking pool, so the recorder is behind one mutex; every operation holds it
// only for its own pushes or copies.
//
// What the area holds (core/ARCHITECTURE.md points here):
// Profiling scopes and the span recorder (`perf/perf_recorder.hpp`): `SamplingMode` from `VESSARIN_PERF_TRACE`
// (unset: panel-gated by `perf_ui_active`; "0", "false", "off", "no": off; else always, with the 5-second "[perf]"
// report on standard error), `PerfScope` (one mode test and no clock read when off), `PerfRecorder` (rings of 240
// per name and of `app.ui` frames, counters and slow counts reset by each report, the agent run's window of 1800,
// `read` for copies under the lock, a failed holder making it a no-op), `percentile` (total order), `kFixedReportLabels` (the report's fixed line, in list order),
// `format_repaint_causes`; no UI types: the window hands the report its frame facts.
// Also: the quiet-time gate of background jobs (`job_gate.hpp`: `perf::JobGate`) and the start-up steps
// (`startup_trace.hpp`: `perf::StartupStep`, VESSARIN_STARTUP_TRACE=1 prints the table).
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vessarin::perf {

// How the recorder decides whether to sample, fixed per process by
// VESSARIN_PERF_TRACE at its first use.
enum class SamplingMode : std::uint8_t {
  PanelGated,  // unset: sample only while the performance UI is active
  Off,         // "0", "false", "off", "no" (any ASCII case): never sample
  Always,      // any other value, the empty one included: sample and print the 5-second report
};

// The mode a value of VESSARIN_PERF_TRACE gives (nullopt: the variable is unset).
SamplingMode sampling_mode_from(std::optional<std::string_view> value);
// The process's mode, read from the environment once.
SamplingMode sampling_mode();

// The gate of the panel-gated mode: set by the UI thread in every frame in
// which the performance dock is laid out (true once the panel has been shown).
void set_perf_ui_active(bool active);
bool perf_ui_active();

using Instant = std::chrono::steady_clock::time_point;

// A bounded list of samples: a push into a full ring drops the oldest.
class SampleRing {
 public:
  explicit SampleRing(std::size_t cap) : cap_(cap == 0 ? 1 : cap) {}
  void push(float sample);
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::size_t capacity() const { return cap_; }
  // The samples oldest first (a copy: percentiles sort it).
  std::vector<float> to_vector() const;

 private:
  std::vector<float> buf_;
  std::size_t cap_;
  std::size_t head_ = 0;  // index of the oldest sample once the ring is full
  std::size_t size_ = 0;
};

inline constexpr std::size_t kRecentSamples = 240;
inline constexpr std::size_t kRunWindowSamples = 1800;
inline constexpr float kSlow16Ms = 16.6f;
inline constexpr float kSlow33Ms = 33.3f;
inline constexpr auto kReportInterval = std::chrono::seconds(5);

// The scopes an operator watches from report to report: the report's fixed
// line lists those with samples in this order, whatever their cost, so the
// same scope sits at the same place in every report.
inline constexpr std::array<std::string_view, 50> kFixedReportLabels = {
    "app.logic",
    "app.ui",
    "main.status_bar",
    "main.commands",
    "agent.drain",
    "agent.ui",
    "agent.transcript",
    "agent.codec_stats",
    "agent.live_campaign_ids",
    "codec.ui",
    "prompt.build",
    "prompt.mission",
    "prompt.system",
    "prompt.brief",
    "prompt.brief.compose",
    "prompt.brief.index",
    "prompt.brief.recall",
    "prompt.brief.recall_search",
    "prompt.brief.recall_hydrate",
    "prompt.brief.artifacts",
    "prompt.brief.skills_reconcile",
    "prompt.brief.skills_select",
    "prompt.brief.skills",
    "prompt.brief.render",
    "prompt.brief.trace",
    "prompt.guides",
    "prompt.recall",
    "prompt.usage",
    "prompt.board",
    "editor.ui",
    "markdown.preview",
    "file_tree.ui",
    "scm.drain",
    "scm.sidebar",
    "scm.diff",
    "memory.ui",
    "memory.ensure_loaded",
    "memory.scorecard",
    "memory.cleanup",
    "memory.center",
    "board.blueprint",
    "board.blueprint.model",
    "board.blueprint.geometry",
    "board.blueprint.paint",
    "board.campaign_sidebar",
    "graph.show",
    "graph.step",
    "terminal.ui_attached",
    "terminal.ui_detached",
    "terminal.drain",
};

// Keys are the scopes' static names (the reference is kept, never a copy);
// string_view orders them byte-wise.
using SpanMap = std::map<std::string_view, SampleRing>;

// The recorder's view of one agent run.
struct RunWindow {
  // The run this window belongs to: only that run's end takes it.
  std::uint64_t run_key = 0;
  SampleRing frame_samples{kRunWindowSamples};
  std::string route;
  std::optional<std::string> task;
  std::optional<std::string> mission;  // the mission the run's prompt was built for
  Instant started{};
  SpanMap spans;
  std::uint32_t slow_16 = 0;
  std::uint32_t slow_33 = 0;
};

// Everything the recorder keeps, as its readers see it under the lock.
struct PerfData {
  SampleRing frame_samples{kRecentSamples};
  std::optional<RunWindow> run_window;
  Instant next_report_at{};
  SpanMap spans;
  std::map<std::string_view, std::uint64_t> counters;
  std::uint32_t slow_16 = 0;
  std::uint32_t slow_33 = 0;
};

// What the UI toolkit tells the report about the current frame.
struct FrameReportFacts {
  bool requested_repaint = false;
  std::uint64_t frame = 0;
  std::uint64_t pass = 0;
  // The current frame's repaint causes, each printed as "file:line[ reason]".
  std::vector<std::string> causes;
};

class PerfRecorder {
 public:
  using Now = std::function<Instant()>;
  // `ui_active` is the gate of the panel-gated mode (null: never active).
  // `now` is the monotonic clock (empty: the steady clock).
  PerfRecorder(SamplingMode mode, const std::atomic<bool>* ui_active, Now now = {});
  PerfRecorder(const PerfRecorder&) = delete;
  PerfRecorder& operator=(const PerfRecorder&) = delete;

  // The process's recorder: the environment's mode and the perf_ui_active gate.
  static PerfRecorder& global();

  SamplingMode mode() const { return mode_; }
  bool sampling_on() const {
    return mode_ == SamplingMode::Always ||
           (mode_ == SamplingMode::PanelGated && ui_active_ && ui_active_->load(std::memory_order_relaxed));
  }
  Instant now() const { return now_ ? now_() : std::chrono::steady_clock::now(); }

  // A scope's duration; any thread. Nothing when sampling is off now.
  void record_span(const char* name, std::chrono::nanoseconds elapsed);
  // The same for a duration already in milliseconds.
  void record_sample(const char* name, float ms);
  // Adds `n` to the counter `name` (a wake cause or a tally); any thread.
  void record_count(const char* name, std::uint64_t n = 1);
  // A key no other run of this recorder has had (never 0).
  std::uint64_t new_run_key() { return next_run_key_.fetch_add(1, std::memory_order_relaxed); }
  // Starts the window of the agent run `run_key` (replacing any earlier
  // run's window: runs that overlap leave only the later one's).
  void begin_run_window(std::uint64_t run_key, std::string route, std::optional<std::string> task);
  // The window of run `run_key`; none when the open window is another run's
  // (it stays open for that run) or none is open.
  std::optional<RunWindow> take_run_window(std::uint64_t run_key);
  // Records the mission of the open run window; nothing when none is open.
  void set_run_mission(std::string mission_id);

  // Calls `read` with the data under the lock; readers copy what they need
  // and compute after. False (not called) when the lock is unusable.
  bool read(const std::function<void(const PerfData&)>& read) const;

  // The 5-second report when it is due: the lines in order (frames, hot,
  // the fixed list's, wake), after which the counters and the slow counts start again. Nothing
  // when sampling is off or the report is not due. `facts` is asked only
  // when the report is due.
  std::optional<std::vector<std::string>> take_periodic_report(const std::function<FrameReportFacts()>& facts);
  // Called by the UI pass once per frame after its `app.ui` scope ended:
  // writes the due report's lines to standard error in the Always mode (the
  // panel-gated mode discards them; the reset happens in both).
  void emit_periodic_report(const std::function<FrameReportFacts()>& facts);

 private:
  // Runs `fn` under the lock. A holder that failed while holding it leaves
  // the recorder unusable: every later operation does nothing.
  template <typename F>
  bool locked(F&& fn) const;

  const SamplingMode mode_;
  const std::atomic<bool>* ui_active_;
  Now now_;
  mutable std::mutex mu_;
  mutable bool poisoned_ = false;  // guarded by mu_
  std::atomic<std::uint64_t> next_run_key_{1};
  PerfData data_;
};

// The guard: measures from its start to its end (the destructor or end()).
class PerfScope {
 public:
  explicit PerfScope(const char* name) : PerfScope(PerfRecorder::global(), name) {}
  PerfScope(PerfRecorder& recorder, const char* name) : recorder_(recorder), name_(name) {
    if (recorder.sampling_on()) start_ = recorder.now();
  }
  PerfScope(const PerfScope&) = delete;
  PerfScope& operator=(const PerfScope&) = delete;
  ~PerfScope() { end(); }
  // Ends the scope early; a second end records nothing.
  void end() {
    if (!start_) return;
    const Instant start = *start_;
    start_.reset();
    if (!recorder_.sampling_on()) return;
    recorder_.record_span(name_, recorder_.now() - start);
  }

 private:
  PerfRecorder& recorder_;
  const char* name_;
  std::optional<Instant> start_;
};

// The element at round(p × (n − 1)) of the values sorted ascending by the
// total order of floats (halves away from zero, capped at n − 1); 0 for none.
// Sorts `values` in place.
float percentile(std::vector<float>& values, double p);

// The UI toolkit's repaint causes as short "file:line" texts joined by ", "
// ("none" for no cause): each trimmed of white space and quotes, backslashes
// made slashes, only the text after the last slash kept.
std::string format_repaint_causes(const std::vector<std::string>& causes);

// A duration as a sample: milliseconds in single precision.
float to_sample_ms(std::chrono::nanoseconds elapsed);

}  // namespace vessarin::perf
