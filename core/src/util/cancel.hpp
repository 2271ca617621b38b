// CancelFlag: a shared stop signal for a run and everything it started.
#pragma once

#include <chrono>
#include <cstdint>
#include <stop_token>

namespace vessarin {

class Clock;

// Copies share one flag. Cancelling is permanent.
class CancelFlag {
 public:
  CancelFlag() = default;
  void cancel() const { source_.request_stop(); }
  bool is_cancelled() const { return source_.stop_requested(); }
  std::stop_token token() const { return source_.get_token(); }

 private:
  mutable std::stop_source source_;
};

// Sleeps `ms` in slices of at most 50 ms on `clock`, waking early on cancel.
// Returns false when the flag was (or became) cancelled.
bool sleep_unless_cancelled(const CancelFlag& flag, std::int64_t ms, const Clock& clock);
bool sleep_unless_cancelled(const CancelFlag& flag, std::int64_t ms);

}  // namespace vessarin
