// The quiet-time gate of background work: the window raises its deadline
// while the operator types, clicks, holds a button or scrolls (and for 180 ms
// after), and gated jobs wait until that time has passed and fewer than two
// gated jobs are working. The window's input activity deadline and the
// background-work gate are this one value. The window owns one gate and
// hands it to the jobs it starts.
#pragma once

#include <atomic>
#include <cstdint>

namespace vessarin::perf {

// Milliseconds since the process started (a steady clock; the first call
// fixes the start when nothing asked earlier).
std::uint64_t elapsed_ms_since_start();

inline constexpr std::uint64_t kGateMaxRunning = 2;
// How long input keeps gated work back.
inline constexpr std::uint64_t kInputQuietMs = 180;

// Safe from any thread.
class JobGate {
 public:
  // A gated job may not start its work before this time (elapsed_ms_since_start).
  std::uint64_t not_before_ms() const { return not_before_ms_.load(); }
  // The gated jobs working now; at most kGateMaxRunning.
  std::uint64_t running_jobs() const { return running_.load(); }

  // Raises the deadline to at least `until_ms`; never lowers it.
  void raise_not_before(std::uint64_t until_ms);
  // Takes a working slot when the gate is open at `now_ms` and a slot is free
  // (compare-and-swap); false when the job must wait.
  bool try_enter(std::uint64_t now_ms);
  // Returns a slot taken with try_enter.
  void leave();

 private:
  std::atomic<std::uint64_t> not_before_ms_{0};
  std::atomic<std::uint64_t> running_{0};
};

// Gives a slot taken with try_enter back when it goes out of scope, whatever
// road the job leaves by.
class JobGateSlot {
 public:
  explicit JobGateSlot(JobGate& gate) : gate_(gate) {}
  ~JobGateSlot() { gate_.leave(); }
  JobGateSlot(const JobGateSlot&) = delete;
  JobGateSlot& operator=(const JobGateSlot&) = delete;

 private:
  JobGate& gate_;
};

}  // namespace vessarin::perf
