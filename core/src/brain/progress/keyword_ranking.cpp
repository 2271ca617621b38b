/*
 * Ranks memories by plain word overlap with a query. rank_memories_for_query turns the query into
 * a token set once, skips episodes and memories not in force, scores the rest with
 * score_memory_terms and sorts what matched.
 */
#include "brain/progress/keyword_ranking.hpp"

#include <algorithm>

#include "brain/base/embedding.hpp"
#include "memory/store.hpp"

namespace vessarin::brain::progress {

KeywordSet keyword_set(std::string_view text) {
  KeywordSet out;
  for (std::string& token : keyword_tokens(text)) out.insert(std::move(token));
  return out;
}

std::optional<float> score_memory_terms(const memory::MemoryRecord& record, const KeywordSet& query_terms) {
  if (query_terms.empty()) return std::nullopt;
  std::string joined = record.summary;
  joined += ' ';
  joined += record.text;
  for (const std::string& tag : record.tags) {
    joined += ' ';
    joined += tag;
  }
  const KeywordSet terms = keyword_set(joined);
  if (terms.empty()) return std::nullopt;
  std::size_t shared = 0;
  for (const std::string& term : terms) shared += query_terms.count(term);
  if (shared == 0) return std::nullopt;
  // Terms in both sets would be counted twice, so they are taken off once: 6 memory terms and 2
  // query terms with 1 shared give 7, an overlap of 1/7.
  const std::size_t either = terms.size() + query_terms.size() - shared;
  const float overlap = static_cast<float>(shared) / static_cast<float>(either);
  // Reached only with a shared term, so salience alone never makes a match; it adds up to 0.3,
  // which can lift a score above 1.
  if (!record.salience) return overlap;
  return overlap + 0.1f * static_cast<float>(std::min<std::uint8_t>(*record.salience, 3));
}

std::vector<RankedMemory> rank_memories_for_query(const std::vector<memory::MemoryRecord>& memories,
                                                  std::string_view query, std::size_t limit, const Clock& clock) {
  const KeywordSet query_terms = keyword_set(query);
  std::vector<RankedMemory> ranked;
  if (query_terms.empty()) return ranked;
  for (const memory::MemoryRecord& record : memories) {
    if (!memory::memory_in_force(record, memory::MemoryOrigin::Project, clock)) continue;
    if (memory::memory_recall_class(record, clock) == memory::MemoryLifecycleClass::Episode) continue;
    // The pointer refers into memories, so that vector must outlive the result unchanged.
    if (auto score = score_memory_terms(record, query_terms)) ranked.push_back({&record, *score});
  }
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const RankedMemory& a, const RankedMemory& b) { return a.score > b.score; });
  if (ranked.size() > limit) ranked.resize(limit);
  return ranked;
}

}  // namespace vessarin::brain::progress
