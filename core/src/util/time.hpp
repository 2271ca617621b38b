// Time: milliseconds since the epoch (saturating), RFC 3339 text, and the
// injectable Clock that every long limit reads so tests run them quickly.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace vessarin {

class Clock {
 public:
  virtual ~Clock() = default;
  // Wall time, ms since the Unix epoch (negative before it).
  virtual std::int64_t now_ms() const = 0;
  // Monotonic time for deadlines, in ms from an arbitrary origin.
  virtual std::int64_t monotonic_ms() const = 0;
  // Sleeps (or, for a test clock, advances time) by `ms`.
  virtual void sleep_ms(std::int64_t ms) const = 0;
};

class SystemClock final : public Clock {
 public:
  std::int64_t now_ms() const override;
  std::int64_t monotonic_ms() const override;
  void sleep_ms(std::int64_t ms) const override;
};

// The process-wide real clock.
const Clock& system_clock();

// A clock for tests: time moves only when told, and sleep_ms advances it at
// once (optionally also yielding a little real time so other threads progress).
class ManualClock final : public Clock {
 public:
  explicit ManualClock(std::int64_t start_ms = 1'700'000'000'000, std::int64_t real_sleep_ms = 0)
      : now_(start_ms), mono_(0), real_sleep_ms_(real_sleep_ms) {}
  std::int64_t now_ms() const override;
  std::int64_t monotonic_ms() const override;
  void sleep_ms(std::int64_t ms) const override;
  void advance_ms(std::int64_t ms);
  void set_now_ms(std::int64_t ms);

 private:
  mutable std::mutex mu_;
  mutable std::int64_t now_;
  mutable std::int64_t mono_;
  std::int64_t real_sleep_ms_;
};

namespace timefmt {

// ms since epoch for a system_clock time point, saturating at the int64 range.
std::int64_t to_epoch_ms(std::chrono::system_clock::time_point tp);
std::int64_t saturating_add(std::int64_t a, std::int64_t b);
std::int64_t saturating_mul(std::int64_t a, std::int64_t b);

// "2026-12-16T20:05:25.123Z" (UTC, always milliseconds). Works before 1970.
std::string rfc3339_ms(std::int64_t epoch_ms);
// Seconds form without fraction: "2026-12-16T20:05:25Z".
std::string rfc3339_s(std::int64_t epoch_ms);
// Parses RFC 3339 ("T" or " " separator, any fraction length, "Z" or ±hh:mm).
std::optional<std::int64_t> parse_rfc3339(std::string_view text);
// Local-time "YYYY-MM-DD HH:MM:SS" for log lines.
std::string local_timestamp(std::int64_t epoch_ms);

}  // namespace timefmt
}  // namespace vessarin
