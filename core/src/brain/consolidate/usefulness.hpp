// The per-memory measures the scorecard, the review report, the closeout
// review and the brain graph judge memories by, defined once: the tier, the
// prompt cost in tokens, the label, the score row with its age, and the
// sorted usefulness rows over the memory graph's link counts.
//
// The tier is the memory store's lifecycle class (memory::memory_recall_class;
// its dormant rule is memory::memory_is_dormant) under the lower-case names
// operators see; the strength is brain::index::memory_strength and the
// usefulness verdicts brain::index::memory_usefulness_rows. All pure but for
// the clock the tier reads.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brain/base/edge.hpp"
#include "brain/index/strength.hpp"
#include "memory/record.hpp"
#include "memory/store.hpp"

namespace vessarin {
class Clock;
}

namespace vessarin::brain::consolidate {

// "working", "durable", "episode", "dormant", "archived", "superseded".
std::string_view tier_text(memory::MemoryLifecycleClass tier);

// The UTF-8 bytes of summary, text, tags and related files over 4, rounded
// up; never 0.
std::uint64_t estimated_tokens(const memory::MemoryRecord& record);

inline constexpr std::size_t kMemoryLabelChars = 120;
// The trimmed summary, or the trimmed text when the summary is blank, cut to
// 120 characters (no ellipsis).
std::string memory_label(const memory::MemoryRecord& record);

// A memory as the scorecard lists it.
struct MemoryScoreRow {
  std::optional<std::int64_t> age_days;  // since the last activity; none: unknown
  std::string id;
  std::string label;
  std::uint64_t tokens = 0;
  std::uint32_t recall_count = 0;
  std::uint32_t outcome_count = 0;
  float strength = 0.0F;
  memory::MemoryLifecycleClass tier = memory::MemoryLifecycleClass::Durable;
  bool operator==(const MemoryScoreRow&) const = default;
};

// Memory id -> its count of all links in the memory graph.
using LinkCountMap = std::map<std::string, std::uint64_t, std::less<>>;

// The memory's row at `now_ms`; the clock gives the tier. The age runs from
// the first of lastRecalledAt, updatedAt and createdAt that is not blank, in
// whole days truncated toward zero (negative for a time in the future); a
// first non-blank time that does not parse leaves the age unknown.
MemoryScoreRow memory_score_row(const memory::MemoryRecord& record, const LinkCountMap& links, std::int64_t now_ms,
                                const Clock& clock);

// Aged: last active 90 days ago or longer.
inline constexpr std::int64_t kAgedAfterDays = 90;
// The memory's score row when its age is known and at least 90 days.
std::optional<MemoryScoreRow> aged_memory_row(const LinkCountMap& links, std::int64_t now_ms,
                                              const memory::MemoryRecord& record, const Clock& clock);

// Both ends of every edge counted (a memory's edge to itself twice): all
// links, and earned (uses, derived-from, related-to, depends-on, part-of,
// owns) or inferred (shares-entity, similar-to, supersedes) by relation.
index::MemoryLinkCounts memory_link_counts(const std::vector<Edge>& edges);

// The usefulness rows of the active, non-event memories over the graph's
// link counts (now read once from the clock), sorted by verdict, then
// outcome count and recall count (most first), strength (strongest first),
// id (byte order); stable, uncapped.
std::vector<index::MemoryUsefulnessRow> build_usefulness_rows(const std::vector<memory::MemoryRecord>& memories,
                                                              const std::vector<Edge>& edges, const Clock& clock);

}  // namespace vessarin::brain::consolidate
