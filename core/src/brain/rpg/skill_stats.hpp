// The skill statistics of a brain (.vessarin/brain/skills.json): one
// progression record per installed skill (brain::SkillStat), the file's
// compact text, its load and save, the recording of a use, and the strength
// and pruning rules brain maintenance and the skills view read.
//
// The file is one compact JSON object {"schemaVersion":1,"skills":[...]}
// and a line feed, record keys in SkillStat's order, floats in the shortest
// form that reads back as the same 32-bit value, "missionAwards" ordered by
// mission id and left out when empty. Reading is strict: a present key of
// the wrong type, a missing required key (slug, name, level, xp, xpToNext,
// strength, reliability) or anything after the object fails the whole file.
//
// Every load-change-save holds the brain write lock. A file that exists but
// does not parse is moved aside (and the operator told) before such a save
// would replace it, so its records are kept for repair.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brain/base/progression_services.hpp"
#include "util/notice_sink.hpp"
#include "util/result.hpp"

namespace vessarin {
class Clock;
}

namespace vessarin::brain::rpg {

namespace stdfs = std::filesystem;

class QuestStore;

inline constexpr std::string_view kSkillStatsFile = "skills.json";

// brain_dir(root) / "skills.json".
stdfs::path skill_stats_path(const stdfs::path& root);

// The whole file's text, its final line feed included.
std::string encode_skill_stats(const std::vector<SkillStat>& stats);
// The records of a file's text; none when the text is not such a file.
std::optional<std::vector<SkillStat>> decode_skill_stats(std::string_view text);

// The records of the root's file, read with the brain files' retry; never
// fails (missing, unreadable or unparsable: none). Takes no lock.
std::vector<SkillStat> load_skill_stats(const stdfs::path& root, const Clock& clock);

// The records a load-change-save starts from, under the caller's brain write
// lock: a missing file gives none; a file that does not parse is moved aside
// as "skills.json.corrupt-<ms>", the operator told, and gives none; a file
// that cannot be read is an error, so nothing replaces it.
Result<std::vector<SkillStat>> load_skill_stats_for_change(const stdfs::path& root, const Clock& clock,
                                                           const NoticeSink& notices);

// Ensures the brain folder and replaces the file with the records
// (schemaVersion 1) atomically; either step's error is returned and the old
// file stays. Takes no lock.
Status save_skill_stats(const stdfs::path& root, const std::vector<SkillStat>& stats, const Clock& clock);

// Records uses of skills: slugs trimmed, blank ones and repeats dropped
// (nothing left: no file is touched). Under the brain write lock (given up
// silently when it cannot be taken) each slug's record gets one more use
// (saturating), lastUsedAt now and archived cleared, or a fresh record with
// one use is appended; the list is saved, then "skill-used" ("<slug>
// applied") is appended to the quest log for each slug. Failures are
// dropped.
void record_skill_use(const stdfs::path& root, std::span<const std::string> slugs, QuestStore& quests,
                      const Clock& clock, const NoticeSink& notices);

// The strength of a skill in 0..1, in single precision: 0.15 × recency
// (2^(−days since lastUsedAt / 30), whole seconds, 0 when it does not parse)
// + 0.3 × max(completions/attempts, min(1, (level−1)/6)) + 0.35 ×
// min(1, usageCount/10) + 0.2 × min(1, bonus/5).
float skill_strength_score(const SkillStat& stat, std::uint32_t bonus, std::int64_t now_ms);
// The strength the skills view shows: the score with no bonus, now.
float skill_strength_now(const SkillStat& stat, std::int64_t now_ms);

// Lower-case ASCII words of the slug and the name (split at anything but an
// ASCII letter or digit), pieces under two characters and "a", "an", "the",
// "from", "for", "of" dropped.
std::set<std::string> skill_keywords(std::string_view slug, std::string_view name);
// Every word of `a` is in `b` (so `a` larger than `b` never is).
bool is_keyword_subset(const std::set<std::string>& a, const std::set<std::string>& b);

// Whether an unused skill should be deprecated: unused and no stronger than
// 0.15, or a duplicate of another record that is not archived and has
// attempts or completions: the same name but for ASCII case, or keywords
// that one of the two holds all of.
bool skill_is_prunable(const std::vector<SkillStat>& all, const SkillStat& skill, std::int64_t now_ms);

}  // namespace vessarin::brain::rpg
