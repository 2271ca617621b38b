// The completion of a mission with its rewards, in a fixed order under the
// brain write lock, and the retirement of its handoff memories.
#include "brain/rpg/mission_credit.hpp"

#include <algorithm>
#include <cstdio>

#include "brain/base/write_lock.hpp"
#include "brain/rpg/quest_store.hpp"
#include "brain/rpg/retrospective.hpp"
#include "brain/rpg/skill_stats.hpp"
#include "memory/store.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace vessarin::brain::rpg {

namespace {

// Strength is shown with two decimals. A fresh skill that crosses one level goes from strength 0
// to 0.15, which reads "<slug> reached level 2 (mastery 0.15)".
std::string credit_level_up_message(const XpAward& award) {
  char strength[32];
  std::snprintf(strength, sizeof strength, "%.2f", static_cast<double>(award.new_strength));
  return award.slug + " reached level " + std::to_string(award.new_level) + " (mastery " + strength + ")";
}

// A handoff the completed mission owns and that asked to go with it.
bool retires_with_mission(const memory::MemoryRecord& r, std::string_view mission_id) {
  if (r.kind != memory::MemoryKind::Handoff || r.status != memory::MemoryStatus::Active) return false;
  if (r.invalidated_at) return false;
  // An absent salience counts as 0 and an absent scope as "project"; a handoff with any other
  // value stays active when its mission ends.
  if (r.salience && *r.salience != 0) return false;
  if (r.scope && !(r.scope->is_string() && r.scope->get<std::string>() == "project")) return false;
  if (!r.mission_ownership) return false;
  const memory::MissionMemoryOwnership& own = *r.mission_ownership;
  return own.mission_id == mission_id && own.retire_on_completion && (!own.retired_at || own.retired_at->empty());
}

}  // namespace

// Acts only on a mission the quest file already records as completed; an open or unknown one
// yields an empty list, not an error. That makes it repeatable: archived records no longer pass
// the filter, so a second run finds only what is left.
Result<std::vector<std::string>> retire_mission_handoffs(const stdfs::path& workspace, std::string_view mission_id,
                                                         const MissionCreditServices& services) {
  QuestStore& store = *services.store;
  const Clock& clock = store.clock();
  auto lock = BrainWriteLock::acquire(workspace, clock);
  if (!lock) return lock.error();
  const QuestStoreFile file = store.load(workspace);
  const bool completed = std::any_of(file.quests.begin(), file.quests.end(), [&](const Quest& q) {
    return q.id == mission_id && q.status == QuestStatus::Completed;
  });
  if (!completed) return std::vector<std::string>{};
  auto records = memory::load_memory_store(workspace);
  if (!records) return records.error();
  const std::string now = timefmt::rfc3339_ms(clock.now_ms());
  std::vector<std::string> retired;
  for (memory::MemoryRecord& r : *records) {
    if (!retires_with_mission(r, mission_id)) continue;
    r.mission_ownership->retired_at = now;
    r.invalidated_at = now;
    r.updated_at = now;
    r.status = memory::MemoryStatus::Archived;
    retired.push_back(r.id);
  }
  // Nothing to retire means no rewrite of the memory store and no consolidation pass.
  if (retired.empty()) return retired;
  if (auto st = memory::save_memory_store(workspace, *records, clock); !st) {
    // The quest was saved as completed before this point, so a repeat enters the already-completed
    // branch of assign_mission_credit, which runs this retirement again and skips the rewards.
    return Error(st.error().kind, "Mission " + std::string(mission_id) +
                                      " is durably completed, but handoff archival failed: " + st.error().message +
                                      ". Retry completion to retry cleanup; no XP will be awarded again.");
  }
  consolidate_memories_quietly(services.maintenance, workspace);
  return retired;
}

// The order of steps carries the recovery: skill statistics, memory credit, retrospective, quest
// file, then handoffs. An error in an earlier step returns with the quest still open on disk, and
// the markers left by finished steps keep a repeat from paying twice.
Result<std::vector<XpAward>> assign_mission_credit(const stdfs::path& workspace, std::string_view mission_id,
                                                   const MissionCreditServices& services) {
  QuestStore& store = *services.store;
  const Clock& clock = store.clock();
  auto lock = BrainWriteLock::acquire(workspace, clock);
  if (!lock) return lock.error();

  QuestStoreFile file = store.load(workspace);
  const auto found =
      std::find_if(file.quests.begin(), file.quests.end(), [&](const Quest& q) { return q.id == mission_id; });
  if (found == file.quests.end()) return Error(ErrorKind::NotFound, "Quest not found.");
  if (found->status == QuestStatus::Completed) {
    auto retired = retire_mission_handoffs(workspace, mission_id, services);
    if (!retired) return retired.error();
    return std::vector<XpAward>{};
  }

  // Marked in memory only; the quest file is saved last, so a failure
  // before then leaves the mission open for a repeat.
  const std::string now = timefmt::rfc3339_ms(clock.now_ms());
  Quest quest = *found;
  quest.status = QuestStatus::Completed;
  quest.progress = quest.target;
  quest.completed_at = now;
  for (TodoItem& todo : quest.todos) todo.status = TodoStatus::Done;

  std::vector<AdventureEvent> log;
  std::vector<XpAward> awards;
  if (!quest.skill_slugs.empty()) {
    auto stats = load_skill_stats_for_change(workspace, clock, store.notices());
    if (!stats) return stats.error();
    bool fresh = false;
    for (const std::string& slug : quest.skill_slugs) {
      auto stat = std::find_if(stats->begin(), stats->end(), [&](const SkillStat& s) { return s.slug == slug; });
      if (stat == stats->end()) {
        // Adding to the vector can move its elements and invalidates the iterator, so it is
        // fetched again from the end.
        stats->push_back(new_skill_stat(slug, slug));
        stat = std::prev(stats->end());
      }
      XpAward award;
      // The award stored under this quest's id marks the skill as paid. A repeated run, or a slug
      // listed twice in the quest, reuses that award and leaves XP and counters alone.
      if (const auto given = stat->mission_awards.find(quest.id); given != stat->mission_awards.end()) {
        award = given->second;
      } else {
        stat->attempts += 1;
        stat->completions += 1;
        // The casts keep the fraction, which integer division would drop: 3 completions of 4
        // attempts become 4 of 5, so 0.8.
        stat->reliability = static_cast<float>(stat->completions) / static_cast<float>(stat->attempts);
        award = award_skill_xp(*stat, quest.xp_reward, clock);
        stat->mission_awards[quest.id] = award;
        fresh = true;
      }
      if (award.leveled_up) log.push_back(AdventureEvent{now, "level-up", credit_level_up_message(award)});
      // Reused awards are logged as well: these entries reach the quest file only with the final
      // save, so a run that stopped earlier left none there.
      log.push_back(AdventureEvent{now, "xp-award",
                                   slug + " +" + std::to_string(quest.xp_reward) + " XP from \u201c" + quest.name +
                                       "\u201d"});
      awards.push_back(std::move(award));
    }
    if (fresh) {
      // XP and its marker are saved in the same write, so neither can be on disk without the
      // other. When every award was reused, there is nothing to save.
      if (auto st = save_skill_stats(workspace, *stats, clock); !st) return st.error();
    }
  }

  if (auto st = credit_mission_memories(workspace, quest.id, quest.name, quest.linked_memories, clock); !st) {
    return st.error();
  }

  // Needs the finished awards and log entries, so it must run before the entries are moved into
  // the quest file's log below.
  auto retro = record_mission_retrospective(workspace, quest, awards, log, clock, store.notices(), services.maintenance);
  if (!retro) return retro.error();
  quest.retro_artifact = *retro;

  // The quest is read again: the steps above may have taken a while, and
  // only this mission's record is ours to replace.
  QuestStoreFile latest = store.load(workspace);
  const auto again =
      std::find_if(latest.quests.begin(), latest.quests.end(), [&](const Quest& q) { return q.id == quest.id; });
  if (again == latest.quests.end()) return Error(ErrorKind::NotFound, "Quest not found.");
  quest.xp_awards = awards;
  *again = quest;
  for (AdventureEvent& e : log) latest.log.push_back(std::move(e));
  latest.log.push_back(AdventureEvent{now, "quest-completed", "Quest completed: " + quest.name});
  // From this save on the mission counts as completed, with its awards and log entries stored in
  // the same write.
  if (auto st = store.save(workspace, latest); !st) return st.error();

  // Must follow the save, since the retirement reads the quest file and does nothing for an open
  // mission. If it fails, the caller gets an error although the mission is completed and its
  // rewards are stored.
  auto retired = retire_mission_handoffs(workspace, quest.id, services);
  if (!retired) return retired.error();
  return awards;
}

}  // namespace vessarin::brain::rpg
