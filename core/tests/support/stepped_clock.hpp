// A clock for code that enforces a limit by reading the time in a loop (an
// HTTP transfer's header and stall limits, a poll's deadline): every reading
// moves time on by one step, so a 90-second limit passes after 90 s / step
// readings however fast or loaded the machine is, and no real time needs to
// pass. sleep_ms moves time on by what was asked and only yields. A step of 0
// stands time still until set_step starts it (say, once a reply's head came),
// so a limit that must not fire before some event cannot.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "util/time.hpp"

namespace vessarin::testing {

class SteppedClock final : public Clock {
 public:
  explicit SteppedClock(std::int64_t step_ms, std::int64_t start_ms = 1'700'000'000'000)
      : step_ms_(step_ms), start_ms_(start_ms) {}

  // Both readings step; the wall time is the start plus the monotonic time.
  std::int64_t now_ms() const override { return start_ms_ + step(); }
  std::int64_t monotonic_ms() const override { return step(); }
  void sleep_ms(std::int64_t ms) const override {
    if (ms > 0) elapsed_ms_.fetch_add(ms);
    std::this_thread::yield();
  }

  void set_step(std::int64_t step_ms) { step_ms_.store(step_ms); }
  // Moves time on by hand (with a step of 0, the only way it moves).
  void advance_ms(std::int64_t ms) {
    if (ms > 0) elapsed_ms_.fetch_add(ms);
  }

  // How often the time was read.
  std::int64_t readings() const { return readings_.load(); }

 private:
  std::int64_t step() const {
    readings_.fetch_add(1);
    const std::int64_t step = step_ms_.load();
    return elapsed_ms_.fetch_add(step) + step;
  }

  std::atomic<std::int64_t> step_ms_;
  const std::int64_t start_ms_;
  mutable std::atomic<std::int64_t> elapsed_ms_{0};
  mutable std::atomic<std::int64_t> readings_{0};
};

}  // namespace vessarin::testing
