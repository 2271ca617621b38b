// A memory's strength: one number from 0 to 1 built from how often it was
// recalled and credited, how recently it was active, whether it is pinned and
// how linked it is in the memory graph. The usefulness report, the scorecard,
// the brain graph and the run panel all read the same measure.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "memory/record.hpp"
#include "memory/store.hpp"

namespace vessarin {
class Clock;
}

namespace vessarin::brain::index {

// 0.25 x min(outcomeCount / 5, 1) + 0.25 x min(recallCount / 10, 1)
// + 0.15 x recency + 0.15 x min(salience, 3) / 3 (0 unpinned)
// + 0.2 x min(links / 5, 1), clamped to 0..1, in single precision. Recency
// is recency_weight of lastRecalledAt (falling back to updatedAt) with a
// half-life that grows with use from 30 days (never recalled) to 120 days
// (recalled ten times or more). `links` is the memory's count of all links
// in the memory graph. Pure.
float memory_strength(const memory::MemoryRecord& record, std::uint64_t links, std::int64_t now_ms);

// Why an active memory counts as useful, watched or demoted; the ordinals
// are fixed.
enum class MemoryUsefulnessVerdict : std::uint8_t {
  ProvenSignal = 0,        // "proven/useful"
  FrequentlySurfaced = 1,  // "frequently recalled but unproven"
  StaleButStrong = 2,      // "stale but strong"
  NoRecallTrail = 3,       // "never recalled"
  DormantByTier = 4,       // "dormant"
  SomeEvidence = 5,        // "some evidence"
};
std::string_view usefulness_label(MemoryUsefulnessVerdict verdict);

struct MemoryUsefulnessRow {
  std::string id;
  std::string last_recalled_at;  // as stored
  std::string updated_at;        // as stored
  std::string explanation;
  std::uint64_t earned_links = 0;
  std::uint64_t inferred_links = 0;
  std::uint32_t recall_count = 0;
  std::uint32_t outcome_count = 0;
  float strength = 0.0f;
  bool has_salience = false;
  std::uint8_t salience = 0;
  MemoryUsefulnessVerdict verdict = MemoryUsefulnessVerdict::NoRecallTrail;
  memory::MemoryLifecycleClass lifecycle_class = memory::MemoryLifecycleClass::Durable;
};

// Per-id link counts from the memory graph; an id without an entry counts 0.
struct MemoryLinkCounts {
  std::map<std::string, std::uint64_t, std::less<>> all;
  std::map<std::string, std::uint64_t, std::less<>> earned;
  std::map<std::string, std::uint64_t, std::less<>> inferred;
};

// Last activity (lastRecalledAt unless blank, else updatedAt) at least this
// old makes a memory stale; an unparsable time never does.
inline constexpr std::int64_t kStaleAfterSeconds = 7'776'000;

// One row per active record whose kind is not event, in store order. The
// clock gives now (read once) and the lifecycle class.
std::vector<MemoryUsefulnessRow> memory_usefulness_rows(const std::vector<memory::MemoryRecord>& records,
                                                        const MemoryLinkCounts& links, const Clock& clock);

}  // namespace vessarin::brain::index
