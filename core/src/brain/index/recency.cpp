#include "brain/index/recency.hpp"
#include <algorithm>
#include <cmath>
#include "util/time.hpp"
namespace vessarin::brain::index {
float recency_weight(std::string_view primary, std::string_view fallback, std::int64_t now_ms, float half_life_days) {
  auto t = timefmt::parse_rfc3339(primary);
  if (!t) t = timefmt::parse_rfc3339(fallback);
  if (!t) return 0.0F;
  const std::int64_t age = std::max<std::int64_t>(0, (now_ms - *t) / 1000);
  return std::min(1.0F, static_cast<float>(std::exp2(-static_cast<double>(age) / 86400.0 / std::max(half_life_days, 1.0F))));
}
}
