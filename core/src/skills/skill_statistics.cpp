/*
 * Merges the skills found on disk into the saved skill records, and puts that merge, loading,
 * scoring and use recording behind one engine interface. The free function does the merge: under
 * the write lock it loads the records, walks the installed skills and saves only when a record was
 * added or altered. The class holds the clock, the notice sink and the quest store, and passes
 * them to the functions that do the work.
 */
#include "skills/skill_statistics.hpp"

#include <algorithm>
#include <string>

#include "brain/base/write_lock.hpp"
#include "brain/rpg/quest_store.hpp"
#include "brain/rpg/skill_stats.hpp"
#include "skills/skills_library.hpp"

namespace vessarin::skills {

std::vector<brain::SkillStat> sync_skill_stats(const stdfs::path& workspace, const Clock& clock,
                                               const NoticeSink& notices) {
  // Held in a local until the function returns, so that the load, the merge and the save count as
  // one change among writers that take the same lock.
  auto lock = brain::BrainWriteLock::acquire(workspace, clock);
  if (!lock) return {};
  auto loaded = brain::rpg::load_skill_stats_for_change(workspace, clock, notices);
  // A file that cannot be read is not replaced: the installed skills are
  // answered as fresh records and nothing is saved.
  const bool may_save = static_cast<bool>(loaded);
  std::vector<brain::SkillStat> stats = may_save ? std::move(*loaded) : std::vector<brain::SkillStat>{};
  bool changed = false;
  for (const brain::InstalledSkill& skill : list_skills(workspace)) {
    auto it = std::find_if(stats.begin(), stats.end(), [&](const brain::SkillStat& s) { return s.slug == skill.slug; });
    if (it == stats.end()) {
      brain::SkillStat fresh = brain::new_skill_stat(skill.slug, skill.name);
      fresh.description = skill.description;
      stats.push_back(std::move(fresh));
      changed = true;
      continue;
    }
    // Each field is compared before it is copied, so a run that finds nothing new leaves `changed`
    // false and the file unwritten.
    if (it->description != skill.description) {
      it->description = skill.description;
      changed = true;
    }
    if (it->name != skill.name) {
      it->name = skill.name;
      changed = true;
    }
    if (it->archived) {
      it->archived = false;
      changed = true;
    }
  }
  if (changed && may_save) (void)brain::rpg::save_skill_stats(workspace, stats, clock);
  return stats;
}

SkillStatsFiles::SkillStatsFiles(std::shared_ptr<brain::rpg::QuestStore> quests, const Clock& clock,
                                 NoticeSink notices)
    : quests_(std::move(quests)), clock_(clock), notices_(std::move(notices)) {}

std::vector<brain::SkillStat> SkillStatsFiles::load_skill_stats(const stdfs::path& workspace) {
  return brain::rpg::load_skill_stats(workspace, clock_);
}

std::vector<brain::SkillStat> SkillStatsFiles::sync_skill_stats(const stdfs::path& workspace) {
  // The qualifier is needed: inside the class the plain name finds this member, not the free
  // function.
  return skills::sync_skill_stats(workspace, clock_, notices_);
}

float SkillStatsFiles::skill_strength(const brain::SkillStat& stat, std::uint32_t bonus, std::int64_t now_ms) {
  return brain::rpg::skill_strength_score(stat, bonus, now_ms);
}

void SkillStatsFiles::record_skill_use(const stdfs::path& workspace, std::string_view slug) {
  // The recorder takes a pointer and a count of strings, so the view is copied into a named string
  // that outlives the call.
  const std::string one(slug);
  brain::rpg::record_skill_use(workspace, {&one, 1}, *quests_, clock_, notices_);
}

}  // namespace vessarin::skills
