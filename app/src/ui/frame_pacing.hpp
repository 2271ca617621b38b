// When the window's next frame is due. A frame asked for by input (or by
// events held back for the next frame) is due at once; one asked for only by
// a repaint request (an animation, a worker's news) is due at the request's
// time. Either way frames come at most every 1/60 s, so an animation does not
// spin a core where the swap does not wait for the display. A repaint-only
// frame also waits after the last frame as long as that frame took (up to
// kMaxRepaintGap): where drawing is dear (a software renderer spends tens of
// milliseconds in each swap) an animation then keeps at most half of the UI
// thread and the threads doing the work (the boot worker behind the splash)
// get the processor; where frames are cheap nothing changes.
#pragma once

#include <algorithm>
#include <chrono>
#include <optional>

namespace vessarin::ui {

class FramePacer {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::duration kMinFrameInterval = std::chrono::microseconds(16'666);
  static constexpr Clock::duration kMaxRepaintGap = std::chrono::milliseconds(250);

  // `start`: when the window began; the first frame may be drawn at once.
  explicit FramePacer(Clock::time_point start) : last_start_(start - kMinFrameInterval) {}

  // When the next frame is due, given whether input asks for one (`prompt`)
  // and the earliest repaint asked for; nullopt: nothing asks for one.
  std::optional<Clock::time_point> due(bool prompt, std::optional<Clock::time_point> repaint,
                                       Clock::time_point now) const {
    if (!prompt && !repaint) return std::nullopt;
    Clock::time_point t = std::max(prompt ? now : *repaint, last_start_ + kMinFrameInterval);
    if (!prompt) t = std::max(t, gap_end_);
    return t;
  }
  // Whether a frame may be drawn at `now`.
  bool may_draw(bool prompt, std::optional<Clock::time_point> repaint, Clock::time_point now) const {
    const auto t = due(prompt, repaint, now);
    return t && *t <= now;
  }

  // A frame began at `t` / ended (after its swap and report) at `t`.
  void started(Clock::time_point t) { last_start_ = t; }
  void ended(Clock::time_point t) { gap_end_ = t + std::min<Clock::duration>(t - last_start_, kMaxRepaintGap); }

  Clock::time_point last_start() const { return last_start_; }

 private:
  Clock::time_point last_start_;
  Clock::time_point gap_end_{};  // a repaint-only frame waits until then
};

}  // namespace vessarin::ui
