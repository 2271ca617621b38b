#include "brain/index/recency.hpp"

#include <algorithm>
#include <cmath>

#include "util/time.hpp"

namespace vessarin::brain::index {

float recency_weight(std::string_view primary, std::string_view fallback, std::int64_t now_ms,
                     float half_life_days) {
  auto at = timefmt::parse_rfc3339(primary);
  if (!at) at = timefmt::parse_rfc3339(fallback);
  if (!at) return 0.0f;
  // Whole seconds; a time ahead of the clock is as fresh as now.
  const std::int64_t age_secs = now_ms > *at ? (now_ms - *at) / 1000 : 0;
  // NaN fails every comparison, so max() with the NaN second keeps 1 day.
  const float half_life = std::max(1.0f, half_life_days);
  const float days = static_cast<float>(age_secs) / 86400.0f;
  return std::min(1.0f, std::exp2(-days / half_life));
}

}  // namespace vessarin::brain::index
