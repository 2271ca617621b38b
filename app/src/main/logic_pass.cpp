/*
 * Gathers per-frame facts from the toolkit context and turns them into a trace line, a performance
 * report and change flags. The trace and the report share one conversion of repaint causes to
 * text. StampPoll divides its work between the frame, which collects answers and posts reads, and
 * a pool job, which does the reading; they meet in a mutex-guarded slot.
 */
#include "main/logic_pass.hpp"

#include <cstdio>
#include <string_view>
#include <system_error>
#include <utility>

#include "agent/roster/roster.hpp"
#include "platform/paths.hpp"
#include "util/blocking_pool.hpp"
#include "util/fs.hpp"

namespace vessarin::app {

namespace {

std::string optional_flag(const std::optional<bool>& v) {
  if (!v) return "None";
  return *v ? "Some(true)" : "Some(false)";
}

}  // namespace

std::vector<std::string> repaint_cause_texts(const ui::Context& ctx) {
  std::vector<std::string> out;
  for (const ui::RepaintCause& cause : ctx.repaint_causes()) out.push_back(cause.text());
  return out;
}

perf::FrameReportFacts frame_report_facts(const ui::Context& ctx) {
  return {ctx.repaint_requested(), ctx.frame_number(), ctx.pass_number(), repaint_cause_texts(ctx)};
}

std::optional<std::string> idle_trace_tick(IdleTraceCounters& counters, const ui::Context& ctx) {
  const double t = ctx.time();
  // Zero marks an unarmed trace, so the first call only sets a deadline. Armed at 5.0, it stays
  // silent at 5.9 and prints from 6.0 on.
  if (counters.next_print_at == 0) {
    counters.next_print_at = t + 1.0;
    return std::nullopt;
  }
  if (t < counters.next_print_at) return std::nullopt;
  const ui::ViewportInfo& vp = ctx.viewport();
  // Stays absent when the toolkit did not report `minimized` and the window is not occluded, so
  // the line shows None instead of a guess.
  std::optional<bool> visible;
  if (vp.minimized.value_or(false) || vp.occluded) {
    visible = false;
  } else if (vp.minimized.has_value()) {
    visible = true;  // both reported, neither true
  }
  std::string line = "[idle-trace] logic_ticks=" + std::to_string(counters.logic_ticks) +
                     " ui_frames=" + std::to_string(counters.ui_frames) +
                     " requested_repaint=" + (ctx.repaint_requested() ? "true" : "false") +
                     " frame=" + std::to_string(ctx.frame_number()) + " pass=" + std::to_string(ctx.pass_number()) +
                     " viewport={focused=" + optional_flag(vp.focused) + ", minimized=" + optional_flag(vp.minimized) +
                     ", maximized=" + optional_flag(vp.maximized) + ", occluded=" + (vp.occluded ? "true" : "false") +
                     ", visible=" + optional_flag(visible) + "} causes=" +
                     perf::format_repaint_causes(repaint_cause_texts(ctx));
  std::fprintf(stderr, "%s\n", line.c_str());
  counters.logic_ticks = 0;
  counters.ui_frames = 0;
  // Counted from the present time, not from the old deadline, so a long pause yields one line and
  // no burst of overdue ones.
  counters.next_print_at = t + 1.0;
  return line;
}

// A comparison with NaN is false, so testing for `>= 1` sends NaN to the fallback along with 0.4;
// 2.5 passes through.
float effective_scroll_speed(float setting) { return setting >= 1.0f ? setting : 1.0f; }

bool take_stamp_change(std::optional<std::uint64_t>& stored, std::optional<std::uint64_t> now) {
  if (stored == now) return false;
  stored = now;
  return true;
}

bool StampPoll::step(double now, const std::optional<stdfs::path>& workspace, Read read, const ui::Context& ctx) {
  bool changed = false;
  std::optional<Answer> answer;
  {
    std::lock_guard lock(slot_->mu);
    answer = std::move(slot_->answer);
    // Moving from an optional leaves it engaged, so without this reset the next frame would take
    // the same answer again.
    slot_->answer.reset();
  }
  if (answer) {
    running_ = false;
    ++answers_;
    // An answer for a workspace that has since changed is dropped, but it still ends the running
    // job above so that a new read can start.
    if (answer->workspace == workspace) changed = take_stamp_change(stored_, answer->stamp);
  }
  if (running_) return changed;
  // A clock that went backwards counts as due; otherwise polling would stall until it caught up.
  // With a last read at 10.0, 10.9 waits and 11.0 reads.
  const bool due = !last_read_at_ || now < *last_read_at_ || now - *last_read_at_ >= 1.0 || read_for_ != workspace;
  if (!due) return changed;
  running_ = true;
  last_read_at_ = now;
  read_for_ = workspace;
  // The job holds its own reference to the slot and copies of the rest, so it does not touch the
  // StampPoll, which may be gone by then.
  BlockingPool::global().post([slot = slot_, read, workspace, known = stored_, ctx]() mutable {
    Answer found{workspace, read(workspace)};
    const bool moved = found.stamp != known;
    {
      std::lock_guard lock(slot->mu);
      slot->answer = std::move(found);
    }
    // Requested after the answer is in the slot and the lock released, so the frame it brings
    // finds the answer there.
    if (moved) ctx.request_repaint("stamp moved");
  });
  return changed;
}

std::optional<std::uint64_t> agents_stamp(const std::optional<stdfs::path>& workspace) {
  if (!workspace) return std::nullopt;
  return fs::modified_ticks(platform::WorkspacePaths{*workspace}.brain() / agent::roster::kAgentsFileName);
}

}  // namespace vessarin::app
