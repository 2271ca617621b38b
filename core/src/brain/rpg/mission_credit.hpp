// Rewards of a completed mission: experience for its skills (levels and
// mastery), outcome credit for the memories that helped it with the two
// credit logs, its retrospective and completion episode (retrospective.hpp),
// and the retirement of its handoff memories.
//
// Completion can fail half-way (a lock, a full disk), so every reward leaves
// a marker that a repeat recognises: the mission id in a skill's
// `missionAwards`, in a memory's "outcomeMissionIds" and in the `missionId`
// of the credit and memory-use lines, the retrospective's source and the
// episode's "missionId". A repeated completion therefore
// finishes what the first left undone and awards nothing twice.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brain/base/maintenance_services.hpp"
#include "brain/base/progression_services.hpp"
#include "brain/base/xp_award.hpp"
#include "memory/record.hpp"
#include "util/result.hpp"

namespace vessarin {
class Clock;
}

namespace vessarin::brain::rpg {

namespace stdfs = std::filesystem;

class QuestStore;

inline constexpr std::string_view kCreditEventsFile = "credit-events.jsonl";
inline constexpr std::string_view kOutcomeMissionIdsKey = "outcomeMissionIds";

// -- Experience --------------------------------------------------------------

// XP a skill needs to leave `level`: round(min(100 x 1.5^(level-1), 100000)).
std::uint32_t xp_to_next_level(std::uint32_t level);

// Adds `amount` XP to one skill in memory: crosses as many levels as it
// pays for (each crossing moves strength 15% of the way to 1), stamps
// `lastUsedAt`. Counters and `missionAwards` are the callers' business.
XpAward award_skill_xp(SkillStat& stat, std::uint32_t amount, const Clock& clock);

// -- Outcome credit ----------------------------------------------------------

// One line of credit-events.jsonl.
struct CreditRecord {
  std::string at;
  std::string query;
  std::vector<std::string> memory_ids;
  std::optional<std::string> mission_id;
  bool operator==(const CreditRecord&) const = default;
};

std::string encode_credit_record(const CreditRecord& record);
std::optional<CreditRecord> decode_credit_record(std::string_view line);

// The credit events in file order; a missing or unreadable file has none and
// lines that do not parse are skipped.
std::vector<CreditRecord> read_credit_events(const stdfs::path& workspace);

// Appends the trimmed id unless it is empty or already listed.
void push_unique_trimmed(std::vector<std::string>& ids, std::string_view id);

// The text elements of a memory's "outcomeMissionIds" (nothing when the key
// is missing or not a list).
std::vector<std::string> outcome_mission_ids(const memory::MemoryRecord& record);
bool credited_for_mission(const memory::MemoryRecord& record, std::string_view mission_id);

// Credits the active memories the mission recalled, linked through evidence
// or listed in `linked_memories`, and writes one credit line and one
// "completion-credited" line for the mission. Runs under the caller's brain
// write lock.
Status credit_mission_memories(const stdfs::path& workspace, std::string_view mission_id,
                               std::string_view mission_name, const std::vector<std::string>& linked_memories,
                               const Clock& clock);

// -- Completion --------------------------------------------------------------

struct MissionCreditServices {
  QuestStore* store = nullptr;  // required
  // The memory graph's pass after handoffs are retired (optional).
  const MaintenanceServices* maintenance = nullptr;
};

// Completes the mission (status, progress, completedAt, every to-do done)
// and hands out its rewards in a fixed order under the brain write lock;
// the awards, one per skill slug. A mission already completed only has its
// handoff retirement retried and gets no awards.
Result<std::vector<XpAward>> assign_mission_credit(const stdfs::path& workspace, std::string_view mission_id,
                                                   const MissionCreditServices& services);

// Archives the active handoff memories the completed mission owns that asked
// to be retired on completion; their ids.
Result<std::vector<std::string>> retire_mission_handoffs(const stdfs::path& workspace, std::string_view mission_id,
                                                         const MissionCreditServices& services);

}  // namespace vessarin::brain::rpg
