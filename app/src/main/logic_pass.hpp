// The pieces of the per-frame logic pass (App::logic) that stand on their
// own: the idle trace, the agents-file stamp, the scroll speed,
// the frame facts the "[perf]" report reads, and the binary-document test.
// Where each later subsystem's step joins the pass is listed in
// app/ARCHITECTURE.md.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "perf/perf_recorder.hpp"
#include "ui/context.hpp"

namespace vessarin::app {

namespace stdfs = std::filesystem;

// The idle trace's counters (VESSARIN_IDLE_TRACE present at start-up).
struct IdleTraceCounters {
  double next_print_at = 0;  // toolkit input-clock seconds; 0: not armed yet
  std::uint32_t logic_ticks = 0;
  std::uint32_t ui_frames = 0;
};

// Arms the trace on its first call; afterwards, at most once a second of the
// frame clock, prints one "[idle-trace]" line to standard error and starts the
// counters again. Returns the line printed.
std::optional<std::string> idle_trace_tick(IdleTraceCounters& counters, const ui::Context& ctx);

// The current frame's repaint causes as the toolkit prints them.
std::vector<std::string> repaint_cause_texts(const ui::Context& ctx);
// What the "[perf]" report reads of the toolkit for the current frame.
perf::FrameReportFacts frame_report_facts(const ui::Context& ctx);

// The setting `scroll_speed` as the wheel speed: at least 1 (NaN: 1).
float effective_scroll_speed(float setting);

// The modification time of the workspace brain's "agents.json"; absent
// without a workspace or when it cannot be read.
std::optional<std::uint64_t> agents_stamp(const std::optional<stdfs::path>& workspace);

// Stores `now` in `stored` and tells whether it differed (in presence or
// value): a stamp that becomes absent (the workspace closed) is a change.
bool take_stamp_change(std::optional<std::uint64_t>& stored, std::optional<std::uint64_t> now);

// A file's stamp read by a pool job at most once a second, so the frame never
// asks the disk: step() takes the last job's answer and tells whether the
// stamp moved (as take_stamp_change does) for the workspace it was read for,
// then starts the next read once a second has passed, or at once for another
// workspace. The job asks for a frame only when it found a change.
class StampPoll {
 public:
  using Read = std::optional<std::uint64_t> (*)(const std::optional<stdfs::path>&);
  bool step(double now, const std::optional<stdfs::path>& workspace, Read read, const ui::Context& ctx);
  // Answers taken so far (tests count them).
  std::uint64_t answers() const { return answers_; }

 private:
  struct Answer {
    std::optional<stdfs::path> workspace;
    std::optional<std::uint64_t> stamp;
  };
  struct Slot {
    std::mutex mu;
    std::optional<Answer> answer;
  };
  std::shared_ptr<Slot> slot_ = std::make_shared<Slot>();
  bool running_ = false;
  std::optional<double> last_read_at_;
  std::optional<stdfs::path> read_for_;
  std::optional<std::uint64_t> stored_;
  std::uint64_t answers_ = 0;
};

// The timers and stamps of the logic pass, fields of the application state.
struct LogicPassState {
  bool first_pass_done = false;
  std::optional<IdleTraceCounters> idle_trace;  // present: VESSARIN_IDLE_TRACE was set
  StampPoll agents_stamp;
};

}  // namespace vessarin::app
