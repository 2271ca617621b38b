/*
 * Collects timed start-up steps from whichever thread ran them and turns them into a text table.
 * Durations and one-off moments both end in one append under the mutex, and each row's end time is
 * counted from the trace's origin. Readers copy or scan the rows under the same mutex. Marking the
 * workspace ready is what may print the table.
 */
#include "perf/startup_trace.hpp"

#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vessarin::perf {

namespace {

// Made during static initialisation, before main: the trace's origin.
const StartupTrace::Clock::time_point kProcessStart = StartupTrace::Clock::now();

std::string thread_name() {
  char name[32] = {};
  if (pthread_getname_np(pthread_self(), name, sizeof name) != 0 || name[0] == '\0') return "?";
  return name;
}

double ms_between(StartupTrace::Clock::time_point a, StartupTrace::Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

}  // namespace

StartupTrace& StartupTrace::global() {
  static StartupTrace trace(kProcessStart);
  return trace;
}

StartupTrace::StartupTrace(Clock::time_point origin) : origin_(origin) {}

void StartupTrace::push(std::string_view step, double ms, Clock::time_point end) {
  // Built before the lock is taken, so the name lookup and string copies don't hold up other
  // threads; the thread named is the caller's.
  StartupRow row{std::string(step), ms, ms_between(origin_, end), thread_name()};
  std::lock_guard lock(mu_);
  rows_.push_back(std::move(row));
}

void StartupTrace::record(std::string_view step, Clock::time_point began) {
  const Clock::time_point end = Clock::now();
  // A step running from 120 ms to 150 ms after the origin gets ms 30 and at_ms 150.
  push(step, ms_between(began, end), end);
}

bool StartupTrace::mark_once(std::string_view step) {
  {
    std::lock_guard lock(mu_);
    // Rows added by record() count too, so a timed step of the same name also makes this return
    // false.
    if (std::any_of(rows_.begin(), rows_.end(), [&](const StartupRow& r) { return r.step == step; })) return false;
  }
  push(step, 0, Clock::now());
  return true;
}

std::vector<StartupRow> StartupTrace::rows() const {
  std::lock_guard lock(mu_);
  return rows_;
}

std::optional<double> StartupTrace::at_ms(std::string_view step) const {
  std::lock_guard lock(mu_);
  for (const StartupRow& r : rows_) {
    if (r.step == step) return r.at_ms;
  }
  return std::nullopt;
}

std::string StartupTrace::table() const {
  // Sorting a copy leaves rows_ in insertion order, which at_ms() relies on for its first match.
  std::vector<StartupRow> rows = this->rows();
  // In the order the steps ended: the table reads as the start-up went.
  std::stable_sort(rows.begin(), rows.end(), [](const StartupRow& a, const StartupRow& b) { return a.at_ms < b.at_ms; });
  // Starts at the length of the "step" heading, so short names still line up under it.
  std::size_t width = 4;
  for (const StartupRow& r : rows) width = std::max(width, r.step.size());
  std::string out;
  char line[256];
  std::snprintf(line, sizeof line, "%-*s %9s %9s  %s\n", static_cast<int>(width), "step", "ms", "at ms", "thread");
  out += line;
  for (const StartupRow& r : rows) {
    std::snprintf(line, sizeof line, "%-*s %9.1f %9.1f  %s\n", static_cast<int>(width), r.step.c_str(), r.ms, r.at_ms,
                  r.thread.c_str());
    out += line;
  }
  return out;
}

void StartupTrace::workspace_ready() {
  // Marked before the variable is tested, so the row exists even when nothing is printed, and the
  // table includes it.
  if (!mark_once("workspace ready")) return;
  const char* v = std::getenv("VESSARIN_STARTUP_TRACE");
  if (v == nullptr || std::strcmp(v, "1") != 0) return;
  const std::string text = "[startup]\n" + table();
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace vessarin::perf
