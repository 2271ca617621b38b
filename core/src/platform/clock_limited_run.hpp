// Runs a process with its time limit read on a Clock and the caller's stop
// flag, for callers whose waits tests drive with a manual clock (the GitHub
// CLI, git lookups of the CI watcher). The process runner itself does the
// running and the whole-tree kill; this only decides when to ask for it.
#pragma once

#include <cstdint>

#include "platform/process.hpp"
#include "util/cancel.hpp"
#include "util/result.hpp"
#include "util/time.hpp"

namespace vessarin::platform {

struct ClockLimitedRun {
  ProcessResult result;
  bool timed_out = false;  // the limit on the clock ended it
  bool stopped = false;    // the stop flag ended it
};

// `spec.timeout` and `spec.cancel` are replaced: the limit counts from the
// start on `clock` (checked about every 10 ms of real time), and a raised
// `stop` ends the run as well. Errors: the runner's start errors.
Result<ClockLimitedRun> run_process_on_clock(ProcessSpec spec, std::int64_t limit_ms, const Clock& clock,
                                             const CancelFlag& stop);

}  // namespace vessarin::platform
