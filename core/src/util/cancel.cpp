#include "util/cancel.hpp"

#include <algorithm>

#include "util/time.hpp"

namespace vessarin {

namespace {
// Short enough that a cancelled run stops well inside its 200 ms budget.
constexpr std::int64_t kSliceMs = 50;
}  // namespace

bool sleep_unless_cancelled(const CancelFlag& flag, std::int64_t ms, const Clock& clock) {
  if (flag.is_cancelled()) return false;
  const std::int64_t start = clock.monotonic_ms();
  // Saturate so a huge request cannot wrap the deadline into the past.
  const std::int64_t deadline = ms > 0 ? timefmt::saturating_add(start, ms) : start;
  for (;;) {
    if (flag.is_cancelled()) return false;
    const std::int64_t left = deadline - clock.monotonic_ms();
    if (left <= 0) break;
    clock.sleep_ms(std::min(left, kSliceMs));
  }
  return !flag.is_cancelled();
}

bool sleep_unless_cancelled(const CancelFlag& flag, std::int64_t ms) {
  return sleep_unless_cancelled(flag, ms, system_clock());
}

}  // namespace vessarin
