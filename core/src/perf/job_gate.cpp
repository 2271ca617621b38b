/*
 * Holds background jobs back until a deadline and caps how many work at once, with two atomics in
 * place of a lock; each successful try_enter needs one leave.
 */
#include "perf/job_gate.hpp"

#include <chrono>

namespace vessarin::perf {

namespace {

const std::chrono::steady_clock::time_point& process_start() {
  static const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  return start;
}

// Fixed as the program's statics start, so the clock counts from start-up.
[[maybe_unused]] const auto& kStartFixed = process_start();

}  // namespace

std::uint64_t elapsed_ms_since_start() {
  const auto d = std::chrono::steady_clock::now() - process_start();
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

void JobGate::raise_not_before(std::uint64_t until_ms) {
  std::uint64_t seen = not_before_ms_.load();
  // A failed exchange reloads `seen`, so a later deadline set by another thread ends the loop.
  while (seen < until_ms && !not_before_ms_.compare_exchange_weak(seen, until_ms)) {
  }
}

bool JobGate::try_enter(std::uint64_t now_ms) {
  if (now_ms < not_before_ms_.load()) return false;
  std::uint64_t seen = running_.load();
  if (seen >= kGateMaxRunning) return false;
  // A single attempt: losing a race returns false even when a slot remains.
  return running_.compare_exchange_strong(seen, seen + 1);
}

void JobGate::leave() {
  std::uint64_t seen = running_.load();
  while (seen > 0 && !running_.compare_exchange_weak(seen, seen - 1)) {
  }
}

}  // namespace vessarin::perf
