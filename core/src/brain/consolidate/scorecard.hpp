// The usefulness scorecard: how many memories sit in each lifecycle tier,
// what they cost in prompt tokens, which are proven by use, which are
// recalled often without proof, which are old and untouched, which earn
// credit only passively, and how much episode material waits to be
// distilled. Active use (explicit recall, evidence) is told apart from
// passive exposure (surfaced in a brief, credited by a completion), so no
// memory is credited for merely riding along. Nothing is written.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "brain/base/maintenance_services.hpp"
#include "brain/index/strength.hpp"
#include "memory/record.hpp"

namespace vessarin {
class Clock;
}

namespace vessarin::brain::consolidate {

struct ScorecardCounts {
  std::uint64_t total = 0, active = 0, visible_active = 0, hidden = 0, dormant = 0, episode = 0, archived = 0,
                superseded = 0, proven_useful = 0, frequently_recalled = 0, stale_but_strong = 0, never_recalled = 0;
  bool operator==(const ScorecardCounts&) const = default;
};

ScorecardCounts scorecard_counts(const std::vector<memory::MemoryRecord>& memories,
                                 const std::vector<index::MemoryUsefulnessRow>& rows, const Clock& clock);

// Active and in the episode tier, in list order.
std::vector<memory::MemoryRecord> active_episode_memories(const std::vector<memory::MemoryRecord>& memories,
                                                          const Clock& clock);

// Groups (2 ids or more, sorted, deduplicated) of memories sharing a tag
// other than the four episode markers.
std::vector<std::vector<std::string>> episode_tag_clusters(const std::vector<memory::MemoryRecord>& memories);

// Per memory id: surfaced, explicit, evidence, completion.
using MemoryUseTally = std::map<std::string, std::array<std::uint64_t, 4>, std::less<>>;
MemoryUseTally tally_memory_use(const std::vector<MemoryUse>& events);

inline constexpr std::string_view kPassiveCreditReason =
    "Outcome credit exists without explicit recall/evidence telemetry; treat as passive-context credit until active "
    "use is observed.";
std::optional<PassiveCreditHub> passive_credit_hub(const MemoryUseTally& tally, const memory::MemoryRecord& memory);

struct ScorecardInputs {
  const Clock& clock;
  std::function<std::vector<MemoryUse>(const std::filesystem::path&)> read_use_events;  // may be empty
};

MemoryScorecard memory_scorecard(const std::filesystem::path& workspace,
                                 const std::vector<memory::MemoryRecord>& memories, const ScorecardInputs& inputs);

}  // namespace vessarin::brain::consolidate
