/*
 * Turns memory records and graph edges into the figures memories are ranked and aged by. Edges are
 * folded into link-count maps by memory_link_counts; memory_score_row looks its record up in such
 * a map, and aged_memory_row filters the row it makes. build_usefulness_rows does its own counting
 * and then sorts. Nothing is kept between calls. In a score row now_ms drives strength and age
 * while the clock drives the tier, so a caller should take both from the same moment.
 */
#include "brain/consolidate/usefulness.hpp"

#include <algorithm>
#include <array>

#include "brain/consolidate/inferred_edges.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace vessarin::brain::consolidate {

namespace usefulness_detail {

// An id that no edge touches has no entry and counts as 0.
std::uint64_t count_of(const LinkCountMap& counts, std::string_view id) {
  const auto it = counts.find(id);
  return it == counts.end() ? 0 : it->second;
}

// The last activity's text: the first of the three times that is not blank.
std::optional<std::string_view> last_activity(const memory::MemoryRecord& r) {
  // The order is a preference, not a search for the latest time: a recall in March wins over an
  // update in May.
  for (const std::string* at : {&r.last_recalled_at, &r.updated_at, &r.created_at}) {
    const std::string_view trimmed = text::trim(*at);
    if (!trimmed.empty()) return trimmed;
  }
  return std::nullopt;
}

}  // namespace usefulness_detail

std::string_view tier_text(memory::MemoryLifecycleClass tier) {
  // The enum value is the index, so the names must stand in the order of the enumerators.
  constexpr std::array<std::string_view, 6> kNames = {"working", "durable", "episode", "dormant", "archived", "superseded"};
  return kNames[static_cast<std::size_t>(tier)];
}

std::uint64_t estimated_tokens(const memory::MemoryRecord& r) {
  std::uint64_t bytes = r.summary.size() + r.text.size();
  for (const std::string& tag : r.tags) bytes += tag.size();
  for (const std::string& file : r.related_files) bytes += file.size();
  if (bytes == 0) return 1;
  // Adding 3 first rounds up: 8 bytes give 11 / 4 = 2, 9 bytes give 12 / 4 = 3.
  return (bytes + 3) / 4;
}

std::string memory_label(const memory::MemoryRecord& r) {
  std::string_view label = text::trim(r.summary);
  if (label.empty()) label = text::trim(r.text);
  return std::string(text::take_chars(label, kMemoryLabelChars));
}

MemoryScoreRow memory_score_row(const memory::MemoryRecord& r, const LinkCountMap& links, std::int64_t now_ms,
                                const Clock& clock) {
  MemoryScoreRow row;
  row.id = r.id;
  row.label = memory_label(r);
  row.tokens = estimated_tokens(r);
  row.recall_count = r.recall_count;
  row.outcome_count = r.outcome_count;
  row.strength = index::memory_strength(r, usefulness_detail::count_of(links, r.id), now_ms);
  row.tier = memory::memory_recall_class(r, clock);
  if (const auto last = usefulness_detail::last_activity(r)) {
    if (const auto at = timefmt::parse_rfc3339(*last)) {
      // Whole seconds, then whole days, both truncated toward zero.
      row.age_days = (now_ms - *at) / 1000 / 86'400;
    }
  }
  return row;
}

std::optional<MemoryScoreRow> aged_memory_row(const LinkCountMap& links, std::int64_t now_ms,
                                              const memory::MemoryRecord& record, const Clock& clock) {
  MemoryScoreRow row = memory_score_row(record, links, now_ms, clock);
  // An unknown age is tested before the value is read and counts as not aged.
  if (!row.age_days || *row.age_days < kAgedAfterDays) return std::nullopt;
  return row;
}

index::MemoryLinkCounts memory_link_counts(const std::vector<Edge>& edges) {
  index::MemoryLinkCounts counts;
  auto count = [](LinkCountMap& map, const std::string& id) {
    auto it = map.find(id);
    if (it == map.end()) it = map.emplace(id, 0).first;
    ++it->second;
  };
  for (const Edge& e : edges) {
    // Each edge goes to one of the two kinds, so for every id the total equals earned plus
    // inferred. With a "uses" b and a "similar-to" c, a has 2 in all, 1 earned and 1 inferred.
    LinkCountMap& kind = is_inferred_relation(e.relation) ? counts.inferred : counts.earned;
    for (const std::string* end : {&e.from, &e.to}) {
      count(counts.all, *end);
      count(kind, *end);
    }
  }
  return counts;
}

std::vector<index::MemoryUsefulnessRow> build_usefulness_rows(const std::vector<memory::MemoryRecord>& memories,
                                                              const std::vector<Edge>& edges, const Clock& clock) {
  std::vector<index::MemoryUsefulnessRow> rows = index::memory_usefulness_rows(memories, memory_link_counts(edges), clock);
  std::stable_sort(rows.begin(), rows.end(), [](const index::MemoryUsefulnessRow& a, const index::MemoryUsefulnessRow& b) {
    // A key decides only when those before it are equal: within one verdict, 3 outcomes and no
    // recalls come before 2 outcomes and 50 recalls.
    if (a.verdict != b.verdict) return a.verdict < b.verdict;
    if (a.outcome_count != b.outcome_count) return a.outcome_count > b.outcome_count;
    if (a.recall_count != b.recall_count) return a.recall_count > b.recall_count;
    // Strengths that do not compare (NaN) count as equal.
    if (a.strength > b.strength) return true;
    if (b.strength > a.strength) return false;
    return a.id < b.id;
  });
  return rows;
}

}  // namespace vessarin::brain::consolidate
