/*
 * Runs a process on the calling thread while a second thread polls the given clock and the
 * caller's stop flag, raising a private flag to end the run. Once the runner returns, `done` is
 * set under the mutex and the watcher is joined, so both outcome flags are final before they are
 * read.
 */
#include "platform/clock_limited_run.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace vessarin::platform {

Result<ClockLimitedRun> run_process_on_clock(ProcessSpec spec, std::int64_t limit_ms, const Clock& clock,
                                             const CancelFlag& stop) {
  ClockLimitedRun out;
  if (stop.is_cancelled()) {
    out.stopped = true;
    out.result.cancelled = true;
    return out;
  }
  const CancelFlag end;
  spec.cancel = end;
  spec.timeout.reset();

  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  std::atomic<bool> timed_out{false}, stopped{false};
  // A negative limit counts as zero, so the first deadline check already finds it reached. The
  // saturating sum keeps a huge limit from wrapping into the past.
  const std::int64_t deadline = timefmt::saturating_add(clock.monotonic_ms(), std::max<std::int64_t>(limit_ms, 0));

  // The watcher raises the runner's own flag when the limit passes on the
  // clock or the caller stops; the runner then ends the whole tree.
  std::thread watcher([&] {
    std::unique_lock lock(mu);
    while (!done) {
      // Stop is tested before the limit, and each branch returns, so at most one outcome flag is
      // set.
      if (stop.is_cancelled()) {
        stopped = true;
        end.cancel();
        return;
      }
      if (clock.monotonic_ms() >= deadline) {
        timed_out = true;
        end.cancel();
        return;
      }
      cv.wait_for(lock, std::chrono::milliseconds(10));
    }
  });

  auto run = run_process(spec);
  {
    std::lock_guard lock(mu);
    done = true;
  }
  cv.notify_all();
  watcher.join();
  if (!run) return std::move(run).error();
  out.result = std::move(*run);
  out.timed_out = timed_out.load();
  out.stopped = stopped.load();
  return out;
}

}  // namespace vessarin::platform
