// The start-up trace: how long each step of getting the window on screen
// took, on which thread, and when the first splash frame and the ready
// workspace came, counted from the process's start. Steps are recorded
// always (a clock read at each end of a step that runs once), and printed as
// one table on standard error when VESSARIN_STARTUP_TRACE=1, once the
// workspace is ready. No UI types: the window names its own steps.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vessarin::perf {

struct StartupRow {
  std::string step;
  double ms = 0;       // the step's own duration (0 for a moment such as "first frame")
  double at_ms = 0;    // when it ended, from the process's start
  std::string thread;  // the thread's name
};

class StartupTrace {
 public:
  using Clock = std::chrono::steady_clock;

  // The process's trace; its origin is the process's start (the moment the
  // program's static objects were made, before main).
  static StartupTrace& global();

  explicit StartupTrace(Clock::time_point origin = Clock::now());

  // A step that began at `began` and ends now, on the calling thread.
  void record(std::string_view step, Clock::time_point began);
  // A moment, once: the first call for `step` is kept, later ones are not.
  // Returns whether this call was the first.
  bool mark_once(std::string_view step);
  std::vector<StartupRow> rows() const;
  std::optional<double> at_ms(std::string_view step) const;

  // The rows as a table: step, ms, thread (and the time from start).
  std::string table() const;
  // The workspace is ready: marks it, and the first time prints the table
  // to standard error when VESSARIN_STARTUP_TRACE is "1".
  void workspace_ready();

 private:
  void push(std::string_view step, double ms, Clock::time_point end);

  Clock::time_point origin_;
  mutable std::mutex mu_;
  std::vector<StartupRow> rows_;
};

// Records the enclosing scope as one start-up step of the process's trace.
class StartupStep {
 public:
  explicit StartupStep(std::string_view step, StartupTrace& trace = StartupTrace::global())
      : trace_(trace), step_(step), began_(StartupTrace::Clock::now()) {}
  ~StartupStep() { trace_.record(step_, began_); }
  StartupStep(const StartupStep&) = delete;
  StartupStep& operator=(const StartupStep&) = delete;

 private:
  StartupTrace& trace_;
  std::string step_;
  StartupTrace::Clock::time_point began_;
};

// Consecutive steps of one stretch of code: each `next` ends the step before
// it; the last ends with the object.
class StartupSteps {
 public:
  explicit StartupSteps(StartupTrace& trace = StartupTrace::global()) : trace_(trace) {}
  ~StartupSteps() { end(); }
  StartupSteps(const StartupSteps&) = delete;
  StartupSteps& operator=(const StartupSteps&) = delete;
  void next(std::string_view step) {
    end();
    step_ = std::string(step);
    began_ = StartupTrace::Clock::now();
  }
  void end() {
    if (step_) trace_.record(*step_, began_);
    step_.reset();
  }

 private:
  StartupTrace& trace_;
  std::optional<std::string> step_;
  StartupTrace::Clock::time_point began_;
};

}  // namespace vessarin::perf
