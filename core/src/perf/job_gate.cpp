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

std::atomic<std::uint64_t>& gate_not_before_ms() {
  static std::atomic<std::uint64_t> value{0};
  return value;
}

std::atomic<std::uint64_t>& gate_running_jobs() {
  static std::atomic<std::uint64_t> value{0};
  return value;
}

void raise_gate_not_before(std::uint64_t until_ms) {
  auto& gate = gate_not_before_ms();
  std::uint64_t seen = gate.load();
  while (seen < until_ms && !gate.compare_exchange_weak(seen, until_ms)) {
  }
}

bool try_enter_gate(std::uint64_t now_ms) {
  if (now_ms < gate_not_before_ms().load()) return false;
  auto& running = gate_running_jobs();
  std::uint64_t seen = running.load();
  if (seen >= kGateMaxRunning) return false;
  return running.compare_exchange_strong(seen, seen + 1);
}

void leave_gate() {
  auto& running = gate_running_jobs();
  std::uint64_t seen = running.load();
  while (seen > 0 && !running.compare_exchange_weak(seen, seen - 1)) {
  }
}

}  // namespace vessarin::perf
