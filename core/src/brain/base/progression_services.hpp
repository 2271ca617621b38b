// What the brain's other parts use of skills and their progression: a few
// typed services the engine holds and hands to their users, each absent
// (null) until it is built. Each user says what it does without one (the
// roster counts every loadout skill as a fresh record); the engine withholds
// the tools that cannot work without one (engine/capabilities.hpp).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "brain/base/xp_award.hpp"
#include "util/cancel.hpp"
#include "util/result.hpp"

namespace vessarin::brain {

// One skill's progression record of skills.json (brain/rpg/skill_stats.hpp
// reads and writes the file), its fields in the file's key order.
struct SkillStat {
  std::string slug;  // the skill's folder name; unique within the file
  std::string name;
  std::uint32_t level = 1;
  std::uint32_t xp = 0;           // towards the next level, not a lifetime total
  std::uint32_t xp_to_next = 100;  // what the current level requires
  float strength = 0;             // 0..1; a fresh record has 0
  float reliability = 0;          // completions / attempts
  std::uint32_t attempts = 0;
  std::uint32_t completions = 0;
  std::string last_used_at;  // RFC 3339 UTC with milliseconds; empty when never used
  std::string description;
  std::uint32_t usage_count = 0;
  bool archived = false;  // deprecated; a use or a sync that finds it installed clears it
  // The award each mission gave this skill, by mission id (byte order).
  std::map<std::string, XpAward> mission_awards;
  bool operator==(const SkillStat&) const = default;
};

// A fresh record: level 1, xp 0 of 100, strength and reliability 0, no counts.
inline SkillStat new_skill_stat(std::string_view slug, std::string_view name) {
  SkillStat stat;
  stat.slug = std::string(slug);
  stat.name = std::string(name);
  return stat;
}

// An installed skill as the skills folders list it.
struct InstalledSkill {
  std::string slug;  // the folder name
  // The front matter's name, else the file's first heading, else the slug.
  std::string name;
  std::filesystem::path path;  // its SKILL.md
  std::string description;
  // The workspace paths the skill applies to, as globs relative to the
  // workspace with "/" ("src/**/*.rs"); an edit of a matching file points
  // the model at the skill. Empty: the skill names no paths.
  std::vector<std::string> globs;
  bool team = false;  // from ".vessarin-team/skills" rather than ".vessarin/skills"
  bool operator==(const InstalledSkill&) const = default;
};

// What reading a skill's file gives: the name its first heading holds (else
// its folder's name) and the text after its front matter, trimmed.
struct SkillText {
  std::string name;
  std::string body;
  bool operator==(const SkillText&) const = default;
};

// What a skill source holds, read without installing it.
struct SkillSourcePreview {
  std::string name;
  std::string slug;
  std::string description;
  std::string body_excerpt;
  std::string kind;  // "git" for a repository, "url" for a fetched document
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
// Production: the skills library (skills/skills_library.hpp).
class SkillsStore {
 public:
  virtual ~SkillsStore() = default;
  // The project's skills and the team's, a project skill hiding a team
  // skill of the same slug, sorted by name (byte order, stable).
  virtual std::vector<InstalledSkill> list_skills(const std::filesystem::path& workspace) = 0;
  // A skill file, read only when `path` lies inside ".vessarin/skills/" or
  // ".vessarin-team/skills/" and does not lead out of its skill's folder;
  // otherwise the error "Refused: skill path is outside .vessarin/skills/
  // or .vessarin-team/skills/.".
  virtual Result<SkillText> read_skill_file(const std::filesystem::path& workspace,
                                            const std::filesystem::path& path) = 0;
};

// The text of the first listed skill whose name is `name`, or whose name's
// slug form is `name`'s; else "No skill named \"<name>\". Call SkillsList to
// see the available skills.". SkillRead and the briefing read skills by it.
Result<SkillText> read_skill_by_name(SkillsStore& store, const std::filesystem::path& workspace,
                                     std::string_view name);
// That error, for a lookup that finds no skill named `name`.
Error no_skill_named(std::string_view name);

// The skill statistics of a workspace's brain (skills.json). Absent: no
// statistics, every skill has strength 0, and uses are not counted.
class SkillStats {
 public:
  virtual ~SkillStats() = default;
  // In file order; empty when there are none or they cannot be read.
  virtual std::vector<SkillStat> load_skill_stats(const std::filesystem::path& workspace) = 0;
  // Under the brain write lock, adds a record for each installed skill that
  // has none, refreshes names and descriptions, clears `archived` of the
  // installed ones and returns the whole list; empty when the lock cannot
  // be taken.
  virtual std::vector<SkillStat> sync_skill_stats(const std::filesystem::path& workspace) = 0;
  // A skill's strength in 0..1 from its statistics, a bonus count (links,
  // evidence; 0 for none) and the current time (ms since the epoch).
  virtual float skill_strength(const SkillStat& stat, std::uint32_t bonus, std::int64_t now_ms) = 0;
  // Counts a use of the skill and logs it (best effort, nothing reported).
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
  // Fetches a source without installing it. A clone under way ends when
  // `stop` is raised.
  virtual Result<SkillSourcePreview> preview_skill_source(const std::string& source, const CancelFlag& stop) = 0;
  // Installs the skill or skills a source holds; returns their slugs.
  virtual Result<std::vector<std::string>> install_skills_from_source(const std::filesystem::path& workspace,
                                                                      const std::string& source,
                                                                      const CancelFlag& stop) = 0;
};

// The skill services an engine holds; each null when absent.
struct ProgressionServices {
  std::shared_ptr<SkillsStore> skills;
  std::shared_ptr<SkillStats> stats;
  std::shared_ptr<SkillLibrary> library;
  std::shared_ptr<SkillInstaller> installer;
};

}  // namespace vessarin::brain
