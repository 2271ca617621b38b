// The memory views' word search: a query's keywords against each memory's
// keywords (no model, no index), a small bonus for salient memories, the
// best matches first.
#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "memory/record.hpp"

namespace vessarin {
class Clock;
}

namespace vessarin::brain::progress {

using KeywordSet = std::set<std::string, std::less<>>;

// The distinct keyword_tokens of the text.
KeywordSet keyword_set(std::string_view text);

// The overlap of the memory's keywords (of its summary, text and tags
// joined by spaces) with `query_terms` (shared over all distinct terms),
// plus 0.1 × its salience capped at 3 when it has one. None when either set
// is empty or nothing is shared.
std::optional<float> score_memory_terms(const memory::MemoryRecord& record, const KeywordSet& query_terms);

struct RankedMemory {
  const memory::MemoryRecord* memory = nullptr;  // into the list ranked
  float score = 0;                               // > 0
};

// At most `limit` memories, best first (equal scores in list order): those
// in force in the project scope, not episodes, sharing a keyword with the
// query. A query without keywords matches nothing.
std::vector<RankedMemory> rank_memories_for_query(const std::vector<memory::MemoryRecord>& memories,
                                                  std::string_view query, std::size_t limit, const Clock& clock);

}  // namespace vessarin::brain::progress
