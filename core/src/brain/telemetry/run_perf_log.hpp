// Writing run performance records: `write_run_perf_record` keeps the last
// 50 lines of runs.jsonl and rewrites latest.json, under the lock file
// ".vessarin/perf/runs.lock" so that two runs ending together (parallel
// missions in one window, or two programs on one workspace) both keep their
// record. `RunPerfLog` runs each write off the caller's thread.
#pragma once

#include <atomic>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "brain/telemetry/run_perf_record.hpp"

namespace vessarin::brain::telemetry {

inline constexpr std::size_t kKeptRunPerfLines = 50;

// Under the lock: the file's old lines kept as text (readable or not), the
// record's line appended, the oldest dropped past 50, the whole file
// replaced atomically; only then latest.json. False when runs.jsonl was not
// written (the workspace is gone, the perf folder cannot be made, the lock
// cannot be taken, the write failed); nothing is reported: the records are
// best effort.
bool write_run_perf_record(const std::filesystem::path& workspace, const RunPerfRecord& record);

// The background writer of a program's run ends: each record gets a thread
// of its own named "vessarin-perf-log" (the kernel keeps "vessarin-perf-l"),
// which owns its copy of the record. Threads that have finished are joined
// at the next write; `finish` and the destructor join the rest.
class RunPerfLog {
 public:
  RunPerfLog() = default;
  ~RunPerfLog();
  RunPerfLog(const RunPerfLog&) = delete;
  RunPerfLog& operator=(const RunPerfLog&) = delete;

  // Starts the record's write and returns at once. A thread that cannot be
  // started is dropped with its record.
  void write(std::filesystem::path workspace, RunPerfRecord record);
  // Waits for every write started so far.
  void finish();

 private:
  struct Writer {
    std::shared_ptr<std::atomic<bool>> done;
    std::jthread thread;
  };
  std::mutex mu_;
  std::list<Writer> writers_;  // guarded by mu_
};

}  // namespace vessarin::brain::telemetry
