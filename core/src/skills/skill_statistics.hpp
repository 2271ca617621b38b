// The skill statistics as the engine holds them: skills.json of each
// workspace (brain/rpg/skill_stats.hpp) kept in line with the installed
// skills (skills/skills_library.hpp), the strength rule, and the recording
// of a use with its quest-log line.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "brain/base/progression_services.hpp"
#include "util/notice_sink.hpp"

namespace vessarin {
class Clock;
}

namespace vessarin::brain::rpg {
class QuestStore;
}

namespace vessarin::skills {

namespace stdfs = std::filesystem;

// Under the brain write lock: each installed skill, in list order, gets a
// fresh record (with its description) when none has its slug, or has its
// name and description copied where they differ and `archived` cleared; a
// changed list is saved (a failed save ignored). Returns the whole list,
// records of skills no longer installed included, in file order; empty when
// the lock cannot be taken. A damaged file is moved aside first (told on
// `notices`); one that cannot be read is left as it is and not saved over.
std::vector<brain::SkillStat> sync_skill_stats(const stdfs::path& workspace, const Clock& clock,
                                               const NoticeSink& notices);

// The engine's skill statistics: skills.json over the skills folders, each
// use logged in the workspace's quest log through `quests`.
class SkillStatsFiles final : public brain::SkillStats {
 public:
  SkillStatsFiles(std::shared_ptr<brain::rpg::QuestStore> quests, const Clock& clock, NoticeSink notices);

  std::vector<brain::SkillStat> load_skill_stats(const stdfs::path& workspace) override;
  std::vector<brain::SkillStat> sync_skill_stats(const stdfs::path& workspace) override;
  float skill_strength(const brain::SkillStat& stat, std::uint32_t bonus, std::int64_t now_ms) override;
  void record_skill_use(const stdfs::path& workspace, std::string_view slug) override;

 private:
  std::shared_ptr<brain::rpg::QuestStore> quests_;
  const Clock& clock_;
  NoticeSink notices_;
};

}  // namespace vessarin::skills
