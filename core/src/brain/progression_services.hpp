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

#include "util/result.hpp"

namespace vessarin::brain {

// One skill's progression record of skills.json, the fields its readers use.
struct SkillStat {
  std::string slug;
  std::string name;
  std::string description;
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

// An installed skill as the skills folders list it.
struct InstalledSkill {
  std::string slug;
  std::string name;
  std::string description;
  bool team = false;  // from ".vessarin-team/skills" rather than ".vessarin/skills"
  // The workspace paths the skill applies to, as globs relative to the
  // workspace with "/" ("src/**/*.rs"); an edit of a matching file points
  // the model at the skill. Empty: the skill names no paths.
  std::vector<std::string> paths;
  bool operator==(const InstalledSkill&) const = default;
};

// What a skill source holds, read without installing it.
struct SkillSourcePreview {
  std::string name;
  std::string slug;
  std::string description;
  std::string body_excerpt;
  bool operator==(const SkillSourcePreview&) const = default;
};

// A new skill as SkillCreate hands it over.
struct NewSkill {
  std::string slug;
  std::string title;
  std::string description;
  std::string body;
};

struct ProgressionServices {
  // The skill statistics of a workspace's brain, in file order; empty when
  // there are none or they cannot be read.
  std::function<std::vector<SkillStat>(const std::filesystem::path& workspace)> load_skill_stats;
  // The installed skills of the project's and the team's skills folders, a
  // project skill hiding a team skill of the same slug, sorted. Absent: none.
  std::function<std::vector<InstalledSkill>(const std::filesystem::path& workspace)> list_skills;
  // A file of an installed skill ("SKILL.md" or one beside it), read only
  // when its resolved path lies inside ".vessarin/skills/" or
  // ".vessarin-team/skills/"; otherwise the error "Refused: skill path is
  // outside .vessarin/skills/ or .vessarin-team/skills/.". Absent: no skill
  // file can be read.
  std::function<Result<std::string>(const std::filesystem::path& workspace, const InstalledSkill& skill,
                                    std::string_view file_name)>
      read_skill_file;
  // Under the brain write lock, adds the missing statistics of installed
  // skills (refreshing names and descriptions) and returns the merged list;
  // empty when skills.json cannot be read. Absent: no statistics.
  std::function<std::vector<SkillStat>(const std::filesystem::path& workspace)> sync_skill_stats;
  // A skill's strength in 0..1 from its statistics, an extra use count and
  // the current time (ms since the epoch). Absent: every skill has strength 0.
  std::function<float(const SkillStat& stat, std::uint32_t extra_uses, std::int64_t now_ms)> skill_strength;

  // The skill tools' services. Each is absent until the skills subsystem is
  // built; the tool that needs one then answers that skills are not
  // available, and nothing is written.
  //
  // Raises a skill's use count and last-used time (best effort).
  std::function<void(const std::filesystem::path& workspace, std::string_view slug)> record_skill_use;
  // Validates and writes .vessarin/skills/<slug>/SKILL.md; returns the slug or
  // the "SkillCreate: ..." error text.
  std::function<Result<std::string>(const std::filesystem::path& workspace, const NewSkill& skill)> write_new_skill;
  // Fetches a source without installing it.
  std::function<Result<SkillSourcePreview>(const std::string& source)> preview_skill_source;
  // Installs the skill or skills a source holds; returns their slugs.
  std::function<Result<std::vector<std::string>>(const std::filesystem::path& workspace, const std::string& source)>
      install_skills_from_source;
  // Moves .vessarin/skills/<slug> into .vessarin/skills/_archived/; false
  // when no such skill; refuses a team skill with its own error text.
  std::function<Result<bool>(const std::filesystem::path& workspace, std::string_view slug)> archive_skill;
};

}  // namespace vessarin::brain
