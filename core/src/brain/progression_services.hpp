// What the brain's other parts use of the quest store, skills and
// progression: one services record the engine owns and hands to its users.
// Each member is a std::function; an empty one means the service is not
// there, and each user says what it does instead (the roster counts every
// loadout skill as a fresh record).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vessarin::brain {

// One skill's progression record of skills.json, the fields its readers use.
struct SkillStat {
  std::string slug;
  std::string name;
  std::uint32_t level = 1;
  float reliability = 0;
  float strength = 0;  // 0..1; a fresh record has 0
  std::uint32_t attempts = 0;
  std::uint32_t completions = 0;
  std::uint32_t usage_count = 0;
  std::string last_used_at;  // RFC 3339; empty when never used
  bool operator==(const SkillStat&) const = default;
};

// A fresh record (level 1, reliability 0, no counts) for a slug and name.
inline SkillStat new_skill_stat(std::string_view slug, std::string_view name) {
  SkillStat stat;
  stat.slug = std::string(slug);
  stat.name = std::string(name);
  return stat;
}

struct ProgressionServices {
  // The skill statistics of a workspace's brain, in file order; empty when
  // there are none or they cannot be read.
  std::function<std::vector<SkillStat>(const std::filesystem::path& workspace)> load_skill_stats;
};

}  // namespace vessarin::brain
