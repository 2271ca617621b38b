// The level curve and the one rule every XP award goes through.
#include <algorithm>
#include <cmath>
#include <limits>

#include "brain/rpg/mission_credit.hpp"
#include "util/time.hpp"

namespace vessarin::brain::rpg {

namespace {

constexpr double kCurveBase = 100.0;
constexpr double kCurveFactor = 1.5;
constexpr double kCurveCap = 100000.0;
constexpr float kLevelUpPull = 0.15F;

}  // namespace

std::uint32_t xp_to_next_level(std::uint32_t level) {
  const double exponent = static_cast<double>(level) - 1.0;
  const double raw = std::min(kCurveBase * std::pow(kCurveFactor, exponent), kCurveCap);
  const double rounded = std::round(raw);  // half away from zero: 337.5 -> 338
  if (!(rounded > 0.0)) return 0;
  constexpr double kMax = static_cast<double>(std::numeric_limits<std::uint32_t>::max());
  return rounded >= kMax ? std::numeric_limits<std::uint32_t>::max() : static_cast<std::uint32_t>(rounded);
}

XpAward award_skill_xp(SkillStat& stat, std::uint32_t amount, const Clock& clock) {
  const std::uint32_t old_level = stat.level;
  // The sum is kept wide: a large award on top of collected XP must not wrap.
  std::uint64_t xp = static_cast<std::uint64_t>(stat.xp) + amount;
  // A stored record with no requirement would loop forever; it gets the curve's.
  if (stat.xp_to_next == 0) stat.xp_to_next = xp_to_next_level(stat.level);
  while (stat.xp_to_next > 0 && xp >= stat.xp_to_next && stat.level < std::numeric_limits<std::uint32_t>::max()) {
    xp -= stat.xp_to_next;
    stat.level += 1;
    stat.xp_to_next = xp_to_next_level(stat.level);
    stat.strength = stat.strength + (1.0F - stat.strength) * kLevelUpPull;
  }
  stat.xp = static_cast<std::uint32_t>(std::min<std::uint64_t>(xp, std::numeric_limits<std::uint32_t>::max()));
  stat.last_used_at = timefmt::rfc3339_ms(clock.now_ms());
  return XpAward{stat.slug, amount, stat.level > old_level, old_level, stat.level, stat.strength};
}

}  // namespace vessarin::brain::rpg
