/*
 * Derives achievements from what a workspace has recorded. progression_facts gathers counts from
 * the change records, the quest log, the skill statistics and the memories; tier_state measures
 * one such count against the thresholds of a catalogue entry. progression_stats only reads and
 * reports, while evaluate_achievements compares the tiers reached with the earned file under the
 * brain write lock, stores what is new and returns it as unlocks. The earned file holds one entry
 * per achievement with its highest tier as a zero-based index, whereas tiers_reached is a count,
 * so the two differ by one.
 */
#include "brain/progress/progression.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <set>

#include "brain/base/layout.hpp"
#include "brain/base/write_lock.hpp"
#include "brain/missions/change_records.hpp"
#include "brain/progress/brain_graph.hpp"
#include "brain/rpg/quest_store.hpp"
#include "brain/rpg/skill_stats.hpp"
#include "memory/ops.hpp"
#include "util/fs.hpp"
#include "util/json.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace vessarin::brain::progress {

namespace {

constexpr std::uint64_t kOneTier[] = {1};
constexpr std::string_view kNoLabel[] = {""};
constexpr std::string_view kRoman[] = {"I", "II", "III"};
constexpr std::uint64_t kShipwright[] = {1, 10, 50};
constexpr std::uint64_t kBugHunter[] = {5, 25, 100};
constexpr std::uint64_t kRefactorer[] = {3, 15, 50};
constexpr std::uint64_t kMissionControl[] = {1, 10, 50};
constexpr std::uint64_t kAscendant[] = {1, 10, 30};
constexpr std::uint64_t kArchivist[] = {10, 50, 200};
constexpr std::uint64_t kBrainTrust[] = {5, 15, 30};
constexpr std::uint64_t kStreak[] = {3, 7, 30};

// The order here is the order in which achievements are reported and unlocked. Each id is also the
// key in the earned file, so changing one would make its stored tiers count as not earned.
// Thresholds must rise from left to right, because tier_state uses the number reached as the index
// of the next one, and there should be a label for each threshold.
constexpr Achievement kCatalogue[] = {
    {"first-steps", "First Steps", "Finish setting up Vessarin.", "compass", Metric::OnboardingDone, kOneTier, kNoLabel},
    {"first-blood", "First Blood", "Ship your first change.", "flag", Metric::ChangesTotal, kOneTier, kNoLabel},
    {"shipwright", "Shipwright", "Land features.", "rocket", Metric::Features, kShipwright, kRoman},
    {"bug-hunter", "Bug Hunter", "Squash bugs.", "bug", Metric::Fixes, kBugHunter, kRoman},
    {"refactorer", "Refactorer", "Clean up the codebase.", "broom", Metric::Refactors, kRefactorer, kRoman},
    {"mission-control", "Mission Control", "Complete missions.", "target", Metric::MissionsCompleted, kMissionControl,
     kRoman},
    {"level-up", "Ascendant", "Earn skill level-ups.", "trend-up", Metric::LevelUps, kAscendant, kRoman},
    {"archivist", "Archivist", "Grow the brain's memory.", "brain", Metric::Memories, kArchivist, kRoman},
    {"brain-trust", "Brain Trust", "Raise the whole brain's level.", "medal", Metric::BrainLevel, kBrainTrust, kRoman},
    {"streak", "On a Roll", "Ship on consecutive days.", "flame", Metric::DayStreak, kStreak, kRoman},
};

// "YYYY-MM-DD" exactly, a real calendar day.
std::optional<std::chrono::sys_days> progress_parse_day(std::string_view day) {
  // The length test comes first because the two index reads after it need at least 8 characters.
  if (day.size() != 10 || day[4] != '-' || day[7] != '-') return std::nullopt;
  int parts[3] = {0, 0, 0};
  const std::size_t starts[3] = {0, 5, 8};
  const std::size_t lengths[3] = {4, 2, 2};
  for (int i = 0; i < 3; ++i) {
    for (std::size_t k = 0; k < lengths[i]; ++k) {
      const char c = day[starts[i] + k];
      if (c < '0' || c > '9') return std::nullopt;
      parts[i] = parts[i] * 10 + (c - '0');
    }
  }
  const std::chrono::year_month_day ymd{std::chrono::year(parts[0]), std::chrono::month(static_cast<unsigned>(parts[1])),
                                        std::chrono::day(static_cast<unsigned>(parts[2]))};
  // Digits alone can still name no real day, such as day 30 of February; converting that to
  // sys_days would quietly land on a day in March.
  if (!ymd.ok()) return std::nullopt;
  return std::chrono::sys_days(ymd);
}

std::optional<std::string> earned_at_of(const EarnedFile& file, std::string_view id) {
  for (const Earned& e : file.earned) {
    if (e.id == id) return e.at;
  }
  return std::nullopt;
}

}  // namespace

stdfs::path achievements_path(const stdfs::path& root) { return brain_dir(root) / std::string(kAchievementsFile); }

std::uint64_t metric_value(const ProgressionFacts& facts, Metric metric) {
  switch (metric) {
    case Metric::OnboardingDone: return facts.onboarding_done;
    case Metric::ChangesTotal: return facts.changes_total;
    case Metric::Features: return facts.features;
    case Metric::Fixes: return facts.fixes;
    case Metric::Refactors: return facts.refactors;
    case Metric::MissionsCompleted: return facts.missions_completed;
    case Metric::LevelUps: return facts.level_ups;
    case Metric::Memories: return facts.memories;
    case Metric::BrainLevel: return facts.brain_level;
    case Metric::DayStreak: return facts.day_streak;
  }
  // Reached only by a value that is none of the enumerators; 0 then reaches no tier, as the
  // catalogue's thresholds start at 1.
  return 0;
}

std::span<const Achievement> achievement_catalogue() { return kCatalogue; }

const Achievement* find_achievement(std::string_view id) {
  for (const Achievement& a : kCatalogue) {
    if (a.id == id) return &a;
  }
  return nullptr;
}

// For the thresholds 5, 25 and 100, a value of 30 reaches 2 tiers, takes the second label, "II",
// and has 100 as the next threshold. At 100 or more all 3 are reached and next_threshold stays
// unset.
TierState tier_state(const Achievement& achievement, std::uint64_t value) {
  TierState out;
  out.total_tiers = achievement.thresholds.size();
  for (std::uint64_t threshold : achievement.thresholds) {
    if (threshold <= value) ++out.tiers_reached;
  }
  if (out.tiers_reached < out.total_tiers) out.next_threshold = achievement.thresholds[out.tiers_reached];
  if (out.tiers_reached > 0 && out.tiers_reached <= achievement.labels.size()) {
    out.tier_label = std::string(achievement.labels[out.tiers_reached - 1]);
  }
  return out;
}

// The member names must stay in step with decode_earned_file, which rejects an entry that lacks
// any of the three.
std::string encode_earned_file(const EarnedFile& file) {
  Json earned = Json::array();
  for (const Earned& e : file.earned) earned.push_back(Json{{"id", e.id}, {"tier", e.tier}, {"at", e.at}});
  Json root = Json::object();
  root["schemaVersion"] = file.schema_version;
  root["earned"] = std::move(earned);
  return json::dump_pretty(root) + "\n";
}

std::optional<EarnedFile> decode_earned_file(std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  EarnedFile file;
  auto version = json::get_uint(*parsed, "schemaVersion");
  // The outer test catches a version that cannot be read as an unsigned number, the inner one a
  // version that is absent, which is accepted and leaves the default of EarnedFile in place.
  if (!version || (*version && **version > std::numeric_limits<std::uint32_t>::max())) return std::nullopt;
  if (*version) file.schema_version = static_cast<std::uint32_t>(**version);
  const Json* list = json::find_member(*parsed, "earned");
  if (list == nullptr || list->is_null()) return file;
  if (!list->is_array()) return std::nullopt;
  // All or nothing: one bad entry rejects the whole text. Skipping it instead would let the next
  // save drop that achievement without keeping the damaged file.
  for (const Json& item : *list) {
    auto id = json::get_string(item, "id");
    auto tier = json::get_uint(item, "tier");
    auto at = json::get_string(item, "at");
    if (!id || !tier || !at || !*id || !*tier || !*at) return std::nullopt;
    file.earned.push_back({std::move(**id), **tier, std::move(**at)});
  }
  return file;
}

// For display only: a missing, unreadable or damaged file all look like nothing earned.
// evaluate_achievements must tell these cases apart before it writes, so it reads the file itself.
EarnedFile load_achievements(const stdfs::path& workspace) {
  auto text = read_to_string_with_retry(achievements_path(workspace));
  if (!text) return {};
  return decode_earned_file(*text).value_or(EarnedFile{});
}

std::string unlock_name(const AchievementUnlock& unlock) {
  if (unlock.tier_label.empty()) return unlock.title;
  return unlock.title + " " + unlock.tier_label;
}

std::optional<std::string_view> active_day(std::string_view at) {
  // The boundary test keeps the cut from splitting a multi-byte character. Whether the ten bytes
  // form a date is not tested here; day_streak finds that out when it parses them.
  if (at.size() < 10 || text::floor_char_boundary(at, 10) != 10) return std::nullopt;
  return at.substr(0, 10);
}

// Counts back from the latest active day and takes no account of today. Activity on days 1, 2, 4
// and 5 of a month gives 2, since the gap before day 4 ends the run. Sorting as text puts the days
// in time order because year, month and day have fixed widths.
std::uint64_t day_streak(std::vector<std::string> days) {
  std::sort(days.begin(), days.end());
  days.erase(std::unique(days.begin(), days.end()), days.end());
  if (days.empty()) return 0;
  std::uint64_t streak = 1;
  for (std::size_t i = days.size() - 1; i > 0; --i) {
    const auto later = progress_parse_day(days[i]);
    const auto earlier = progress_parse_day(days[i - 1]);
    if (!later || !earlier || *earlier + std::chrono::days(1) != *later) break;
    ++streak;
  }
  return streak;
}

ProgressionFacts progression_facts(const stdfs::path& workspace, rpg::QuestStore& quests) {
  const Clock& clock = quests.clock();
  ProgressionFacts facts;
  // A set, so several changes or completed missions on one day count as one active day.
  std::set<std::string, std::less<>> days;
  auto add_day = [&](std::string_view at) {
    if (auto day = active_day(at)) days.emplace(*day);
  };
  for (const missions::ChangeRecord& record : missions::read_change_records(workspace)) {
    ++facts.changes_total;
    switch (record.type) {
      case missions::ChangeType::Feat: ++facts.features; break;
      case missions::ChangeType::Fix: ++facts.fixes; break;
      case missions::ChangeType::Refactor: ++facts.refactors; break;
      case missions::ChangeType::Docs: ++facts.docs; break;
      // These two types count towards the total and the active days only.
      case missions::ChangeType::Chore:
      case missions::ChangeType::Spike: break;
    }
    add_day(record.at);
  }
  const std::shared_ptr<const rpg::QuestStoreFile> store = quests.load_shared(workspace);
  for (const rpg::AdventureEvent& entry : store->log) {
    if (entry.kind == "level-up") {
      // A level-up adds no active day, unlike a completed mission or a change record.
      ++facts.level_ups;
    } else if (entry.kind == "quest-completed") {
      ++facts.missions_completed;
      add_day(entry.at);
    } else if (entry.kind == "onboarding-complete") {
      facts.onboarding_done = 1;
    }
  }
  const std::vector<SkillStat> stats = rpg::load_skill_stats(workspace, clock);
  for (const SkillStat& stat : stats) {
    facts.top_skill_level = std::max(facts.top_skill_level, stat.level);
    if (!std::isnan(stat.reliability)) facts.peak_reliability = std::max(facts.peak_reliability, stat.reliability);
  }
  // Uses the statistics already loaded; calling brain_level would read them a second time and
  // could see a different state.
  const BrainLevel level = brain_level_of(stats, memory::load_project_memories(workspace).size());
  facts.skills = level.skills;
  facts.memories = level.memories;
  facts.brain_level = level.level;
  facts.active_days = days.size();
  facts.day_streak = day_streak(std::vector<std::string>(days.begin(), days.end()));
  return facts;
}

// Tiers follow the current value, while earned_at comes from the file. After a value drops, an
// achievement can therefore show a date with fewer tiers than were once stored. Stored ids that
// the catalogue does not know are left out.
ProgressionStats progression_stats_of(const ProgressionFacts& facts, const EarnedFile& earned) {
  ProgressionStats out;
  out.stats = facts;
  for (const Achievement& a : kCatalogue) {
    const std::uint64_t value = metric_value(facts, a.metric);
    out.achievements.push_back({std::string(a.id), std::string(a.title), std::string(a.description),
                                std::string(a.icon_key), value, tier_state(a, value), earned_at_of(earned, a.id)});
  }
  return out;
}

ProgressionStats progression_stats(const stdfs::path& workspace, rpg::QuestStore& quests) {
  return progression_stats_of(progression_facts(workspace, quests), load_achievements(workspace));
}

std::vector<AchievementUnlock> evaluate_achievements(const stdfs::path& workspace, rpg::QuestStore& quests,
                                                     std::int64_t now_ms) {
  const Clock& clock = quests.clock();
  const ProgressionFacts facts = progression_facts(workspace, quests);
  // Held from reading the earned file to writing it, so another holder of the lock cannot store
  // tiers in between that this write would then lose. Without the lock nothing is stored or
  // reported, and a later call finds the same tiers again.
  auto lock = BrainWriteLock::acquire(workspace, clock);
  if (!lock) return {};

  const stdfs::path file = achievements_path(workspace);
  EarnedFile earned;
  bool damaged = false;
  if (auto text = read_to_string_with_retry(file, clock)) {
    if (auto decoded = decode_earned_file(*text)) {
      earned = std::move(*decoded);
    } else {
      damaged = true;
    }
  } else if (text.error().kind == ErrorKind::InvalidData) {
    damaged = true;
  } else if (text.error().kind != ErrorKind::NotFound) {
    // Unreadable for now: replacing it could drop the tiers it holds.
    return {};
  }

  std::vector<AchievementUnlock> unlocks;
  const std::string now_text = timefmt::rfc3339_ms(now_ms);
  for (const Achievement& a : kCatalogue) {
    const std::uint64_t reached = tier_state(a, metric_value(facts, a.metric)).tiers_reached;
    if (reached == 0) continue;
    // Looked up afresh for each achievement, because the push_back below may move the vector's
    // storage and leave an older iterator dangling.
    auto entry = std::find_if(earned.earned.begin(), earned.earned.end(), [&](const Earned& e) { return e.id == a.id; });
    // Tiers known so far (a stored index past the catalogue's counts as all of them).
    const std::uint64_t known = entry == earned.earned.end() ? 0 : std::min(entry->tier, reached) + 1;
    // Also true when the value has dropped below what was stored: index 2 with 1 tier reached
    // gives known = 2, so the higher stored tier stays and nothing is announced again.
    if (known >= reached) continue;
    // One unlock for each tier passed, not just the highest. Stored index 0 with 3 tiers reached
    // gives known = 1, so tiers 1 and 2 are announced and index 2 is stored.
    for (std::uint64_t tier = known; tier < reached; ++tier) {
      const std::string label = tier < a.labels.size() ? std::string(a.labels[tier]) : std::string();
      unlocks.push_back({std::string(a.id), std::string(a.title), label, std::string(a.icon_key),
                         std::string(a.description)});
    }
    if (entry == earned.earned.end()) {
      earned.earned.push_back({std::string(a.id), reached - 1, now_text});
    } else {
      entry->tier = reached - 1;
      entry->at = now_text;
    }
  }
  // With nothing new, the file is not touched, even if it was found damaged.
  if (unlocks.empty()) return unlocks;

  // The damaged file must be out of the way before the write below, which would otherwise replace
  // it and destroy what might still be recovered by hand. As earned is empty in this case, each
  // tier reached counts as new and gets the present time.
  if (damaged) {
    auto moved = fs::move_aside_corrupt(file, clock);
    if (!moved) {
      quests.notices().notify("The achievements file " + file.string() + " is damaged and could not be moved aside (" +
                              moved.error().message + "); achievements will not be saved until it is repaired.");
      return {};
    }
    quests.notices().notify("The achievements file " + file.string() + " is damaged; it was moved aside to " +
                            moved->string() + " and the achievements reached are stored anew.");
  }
  // The unlocks are returned even if the save fails; the next call then finds the same tiers
  // missing from the file and reports them again.
  if (ensure_brain_layout(workspace, clock)) (void)write_file_atomically(file, encode_earned_file(earned), clock);
  return unlocks;
}

agent::ev::Progress progress_event(const ProgressionStats& stats) {
  agent::ev::Progress out;
  const ProgressionFacts& f = stats.stats;
  // Filled by position, not by name, so the order must match ProgressStats exactly; many of these
  // are plain counts, and two swapped ones could still compile.
  out.stats = agent::ProgressStats{f.changes_total,      f.features,    f.fixes,       f.refactors,
                                   f.docs,               f.missions_completed, f.level_ups, f.memories,
                                   f.skills,             f.brain_level, f.top_skill_level, f.peak_reliability,
                                   f.day_streak,         f.onboarding_done, f.active_days};
  for (const AchievementProgress& a : stats.achievements) {
    out.achievements.push_back({a.id, a.title, a.desc, a.icon_key, a.value, a.tiers.tiers_reached,
                                a.tiers.total_tiers, a.tiers.tier_label, a.tiers.next_threshold, a.earned_at});
  }
  return out;
}

}  // namespace vessarin::brain::progress
