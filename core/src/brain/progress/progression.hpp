// Progression: the statistics a project's brain adds up to (changes shipped,
// missions completed, level-ups, memories, skills, the brain level, the day
// streak) and the fixed catalogue of ten achievements with their tiers.
//
// Using it:
//   - Read (the progress view, the phone, the agent panel's progression
//     event, `vessarin-agent stats`): progression_stats(workspace, quests).
//     Takes no lock and never writes; every missing or damaged input counts
//     as empty, so the figures are lower, never an error.
//   - Evaluate (the window's frame logic, spaced out): evaluate_achievements
//     stores each newly reached tier in the brain folder's
//     "achievements.json" under the brain write lock and returns the unlocks
//     to announce. A stored tier is never revoked, even when a metric falls.
//
// achievements.json: {"schemaVersion": N, "earned": [{"id", "tier", "at"}]},
// two-space indented with a final line feed; `tier` is the index of the
// highest tier earned, `at` RFC 3339 UTC with milliseconds and "Z". A file
// that does not parse reads as empty, and before an evaluation would replace
// it, it is moved aside as "achievements.json.corrupt-<ms>" (the operator
// told), so the dates of the tiers it held stay on disk.
//
// What the area holds (core/ARCHITECTURE.md points here):
// Beside it: the brain graph the brain views draw and the brain level (`brain_graph.hpp`: `build_brain_graph`,
// `brain_level`) and the memory views' keyword ranking (`keyword_ranking.hpp`: `rank_memories_for_query`,
// `score_memory_terms`). `progress_event` is the statistics' Progress event form, which `vessarin-agent stats`
// prints; the memory centre builds the brain graph in a job.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "agent/model/events.hpp"
#include "util/result.hpp"

namespace vessarin::brain::rpg {
class QuestStore;
}

namespace vessarin::brain::progress {

namespace stdfs = std::filesystem;

inline constexpr std::string_view kAchievementsFile = "achievements.json";

// brain_dir(root) / "achievements.json".
stdfs::path achievements_path(const stdfs::path& root);

// What the brain has recorded, counted; never stored.
struct ProgressionFacts {
  std::uint64_t changes_total = 0;       // "changesTotal": change records
  std::uint64_t features = 0;            // of type "feat"
  std::uint64_t fixes = 0;               // "fix"
  std::uint64_t refactors = 0;           // "refactor"
  std::uint64_t docs = 0;                // "docs"
  std::uint64_t missions_completed = 0;  // "missionsCompleted": quest-log "quest-completed"
  std::uint64_t level_ups = 0;           // "levelUps": quest-log "level-up"
  std::uint64_t memories = 0;            // project memory records, any status
  std::uint64_t skills = 0;              // skill statistics records
  std::uint32_t brain_level = 1;         // "brainLevel"
  std::uint32_t top_skill_level = 0;     // "topSkillLevel"
  float peak_reliability = 0;            // "peakReliability" (NaN ignored)
  std::uint64_t day_streak = 0;          // "dayStreak"
  std::uint64_t onboarding_done = 0;     // "onboardingDone": 0 or 1
  std::uint64_t active_days = 0;         // "activeDays"
  bool operator==(const ProgressionFacts&) const = default;
};

// The fact an achievement counts.
enum class Metric : std::uint8_t {
  OnboardingDone,
  ChangesTotal,
  Features,
  Fixes,
  Refactors,
  MissionsCompleted,
  LevelUps,
  Memories,
  BrainLevel,
  DayStreak,
};
std::uint64_t metric_value(const ProgressionFacts& facts, Metric metric);

struct Achievement {
  std::string_view id;
  std::string_view title;
  std::string_view description;
  std::string_view icon_key;  // a name of the window's and the phone's icon set
  Metric metric;
  std::span<const std::uint64_t> thresholds;  // ascending
  std::span<const std::string_view> labels;   // one per threshold
};

// The ten achievements, in their fixed order.
std::span<const Achievement> achievement_catalogue();
const Achievement* find_achievement(std::string_view id);

// The tier arithmetic of one achievement at a metric value.
struct TierState {
  std::uint64_t tiers_reached = 0;  // thresholds <= value
  std::uint64_t total_tiers = 0;
  std::optional<std::uint64_t> next_threshold;  // none once every tier is reached
  std::string tier_label;                       // the reached tier's label, "" for none
  bool operator==(const TierState&) const = default;
};
TierState tier_state(const Achievement& achievement, std::uint64_t value);

struct Earned {
  std::string id;
  std::uint64_t tier = 0;  // index of the highest tier earned
  std::string at;
  bool operator==(const Earned&) const = default;
};
struct EarnedFile {
  std::uint32_t schema_version = 1;
  std::vector<Earned> earned;
  bool operator==(const EarnedFile&) const = default;
};

// The file's text: two-space indented, keys in order, one final line feed.
std::string encode_earned_file(const EarnedFile& file);
// None when the text is not such a file (not JSON, a wrong type, an entry
// without all three keys).
std::optional<EarnedFile> decode_earned_file(std::string_view text);

// The workspace's achievements.json; empty for a missing, unreadable or
// unparsable file (read with the brain files' retry). Moves nothing.
EarnedFile load_achievements(const stdfs::path& workspace);

// One achievement as the statistics show it.
struct AchievementProgress {
  std::string id;
  std::string title;
  std::string desc;
  std::string icon_key;
  std::uint64_t value = 0;
  TierState tiers;
  std::optional<std::string> earned_at;  // the stored tier's `at`
  bool operator==(const AchievementProgress&) const = default;
};

struct ProgressionStats {
  ProgressionFacts stats;
  std::vector<AchievementProgress> achievements;  // catalogue order
  bool operator==(const ProgressionStats&) const = default;
};

// One newly reached tier, for a toast and the quest log.
struct AchievementUnlock {
  std::string id;
  std::string title;
  std::string tier_label;  // "" for a one-tier achievement
  std::string icon_key;
  std::string description;
  bool operator==(const AchievementUnlock&) const = default;
};
// The name an unlock is announced with: the title, with " " and the tier
// label after it when the label is not empty ("Shipwright II").
std::string unlock_name(const AchievementUnlock& unlock);

// The first ten bytes of a record's `at` (its date), or none when the text
// is shorter or those bytes do not end on a character boundary.
std::optional<std::string_view> active_day(std::string_view at);
// The run of consecutive days ending at the latest of `days` (distinct,
// any order): 0 for none; the walk back stops at a gap or a day that is not
// a date "YYYY-MM-DD".
std::uint64_t day_streak(std::vector<std::string> days);

// Reads the change log, the quest log (through `quests`), the skill
// statistics and the memory store of the workspace. Missing files count as
// empty. Takes no lock.
ProgressionFacts progression_facts(const stdfs::path& workspace, rpg::QuestStore& quests);
// The facts with every achievement's progress and stored date. Never writes.
ProgressionStats progression_stats(const stdfs::path& workspace, rpg::QuestStore& quests);
ProgressionStats progression_stats_of(const ProgressionFacts& facts, const EarnedFile& earned);

// Stores every tier reached since the last evaluation (dated `now_ms`) and
// returns one unlock per new tier, catalogue order, lower tiers first. No
// unlocks when the brain write lock cannot be taken or achievements.json
// exists but cannot be read (tried again next time). A damaged file is
// moved aside (notice through the quest store's sink) before the new one is
// written. A failed write still returns the unlocks; the next evaluation
// finds the tiers again.
std::vector<AchievementUnlock> evaluate_achievements(const stdfs::path& workspace, rpg::QuestStore& quests,
                                                     std::int64_t now_ms);

// The statistics as the agent panel's Progress event (and the phone) carry them.
agent::ev::Progress progress_event(const ProgressionStats& stats);

}  // namespace vessarin::brain::progress
