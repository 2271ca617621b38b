// What the brain's other parts use of skills and their progression: a few
// typed services the engine holds and hands to their users, each absent
// (null) until it is built. Each user says what it does without one (the
// roster counts every loadout skill as a fresh record); the engine withholds
// the tools that cannot work without one (engine/capabilities.hpp).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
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

// The installed skills: the project's and the team's skills folders.
// Production: the folders themselves (brain/skills_folder.hpp).
class SkillsStore {
 public:
  virtual ~SkillsStore() = default;
  // A project skill hiding a team skill of the same slug, sorted.
  virtual std::vector<InstalledSkill> list_skills(const std::filesystem::path& workspace) = 0;
  // A file of an installed skill ("SKILL.md" or one beside it), read only
  // when its resolved path lies inside ".vessarin/skills/" or
  // ".vessarin-team/skills/"; otherwise the error "Refused: skill path is
  // outside .vessarin/skills/ or .vessarin-team/skills/.".
  virtual Result<std::string> read_skill_file(const std::filesystem::path& workspace, const InstalledSkill& skill,
                                              std::string_view file_name) = 0;
};

// The skill statistics of a workspace's brain (skills.json). Absent: no
// statistics, every skill has strength 0, and uses are not counted.
class SkillStats {
 public:
  virtual ~SkillStats() = default;
  // In file order; empty when there are none or they cannot be read.
  virtual std::vector<SkillStat> load_skill_stats(const std::filesystem::path& workspace) = 0;
  // Under the brain write lock, adds the missing statistics of installed
  // skills (refreshing names and descriptions) and returns the merged list;
  // empty when skills.json cannot be read.
  virtual std::vector<SkillStat> sync_skill_stats(const std::filesystem::path& workspace) = 0;
  // A skill's strength in 0..1 from its statistics, an extra use count and
  // the current time (ms since the epoch).
  virtual float skill_strength(const SkillStat& stat, std::uint32_t extra_uses, std::int64_t now_ms) = 0;
  // Raises a skill's use count and last-used time (best effort).
  virtual void record_skill_use(const std::filesystem::path& workspace, std::string_view slug) = 0;
};

// New skills and their retirement. Absent: the engine withholds SkillCreate
// and SkillDeprecate.
class SkillLibrary {
 public:
  virtual ~SkillLibrary() = default;
  // Validates and writes .vessarin/skills/<slug>/SKILL.md; returns the slug
  // or the "SkillCreate: ..." error text.
  virtual Result<std::string> write_new_skill(const std::filesystem::path& workspace, const NewSkill& skill) = 0;
  // Moves .vessarin/skills/<slug> into .vessarin/skills/_archived/; false
  // when no such skill; refuses a team skill with its own error text.
  virtual Result<bool> archive_skill(const std::filesystem::path& workspace, std::string_view slug) = 0;
};

// Skills from outside sources. Absent: the engine withholds SkillPreview and
// SkillInstall.
class SkillInstaller {
 public:
  virtual ~SkillInstaller() = default;
  // Fetches a source without installing it.
  virtual Result<SkillSourcePreview> preview_skill_source(const std::string& source) = 0;
  // Installs the skill or skills a source holds; returns their slugs.
  virtual Result<std::vector<std::string>> install_skills_from_source(const std::filesystem::path& workspace,
                                                                      const std::string& source) = 0;
};

// The skill services an engine holds; each null when absent.
struct ProgressionServices {
  std::shared_ptr<SkillsStore> skills;
  std::shared_ptr<SkillStats> stats;
  std::shared_ptr<SkillLibrary> library;
  std::shared_ptr<SkillInstaller> installer;
};

}  // namespace vessarin::brain
