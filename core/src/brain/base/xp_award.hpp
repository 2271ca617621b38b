// One experience award of a completed mission to one of its skills: what a
// mission keeps of its close (quests.json) and a skill keeps of the missions
// that raised it (skills.json).
#pragma once

#include <cstdint>
#include <string>

namespace vessarin::brain {

struct XpAward {
  std::string slug;
  std::uint32_t gained = 0;
  bool leveled_up = false;
  std::uint32_t old_level = 0;
  std::uint32_t new_level = 0;
  // The skill's strength after the award (finite; the writers keep it so).
  float new_strength = 0.0F;
  bool operator==(const XpAward&) const = default;
};

}  // namespace vessarin::brain
