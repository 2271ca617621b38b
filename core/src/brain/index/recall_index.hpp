// The recall index: one entry per recallable memory of the project, the global
// brain and the team brain, and one per passage of every artifact, each with
// its keyword tokens and vector, plus what ranking needs (document
// frequencies, the default graph, the tuning fixed at build time). Built once
// per fingerprint (cache.hpp), never changed afterwards, shared read-only
// between threads.
//
// What the area holds (core/ARCHITECTURE.md points here):
// Recall: `recency_weight`, `memory_strength` and the usefulness rows; the index (`RecallIndex`,
// `build_recall_index`), its fingerprint and the four-entry `RecallIndexCache` (one build per key), the graph
// context with its cache and spreading activation, ranking (`score_recall_query`, `rank_recall_hits`,
// `mmr_select`), the inspector; what it reads of the brains is one `RecallSources`, so tests hand in fixtures.
#pragma once

#include <compare>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "brain/embed/provider.hpp"
#include "memory/store.hpp"

namespace vessarin::brain::index {

namespace stdfs = std::filesystem;

// The identity of an indexed item: a memory (id and origin) or an artifact (id;
// all its passages share the key).
struct RecallKey {
  std::string id;
  std::optional<memory::MemoryOrigin> origin;  // none for artifacts
  bool is_artifact = false;
  auto operator<=>(const RecallKey&) const = default;
  bool operator==(const RecallKey&) const = default;
};

RecallKey memory_key(std::string id, memory::MemoryOrigin origin);
RecallKey artifact_key(std::string id);

// Part weights in the order kw, sparse, vector, trail, salience, recency (also
// the order of VESSARIN_LTR_WEIGHTS).
struct RankWeights {
  float kw = 1.0F;
  float sparse = 1.25F;
  float vector = 1.0F;
  float trail = 0.15F;
  float salience = 0.3F;
  float recency = 0.15F;
  bool operator==(const RankWeights&) const = default;
};

// Sorted, without duplicates.
using TokenSet = std::vector<std::string>;

struct RecallEntry {
  RecallKey key;
  std::string kind_name;  // "lesson" ... / "guide" ...
  std::string title;      // artifacts only
  std::string text;       // the record's text / the passage's text
  std::optional<std::string> heading;
  std::string last_recalled_at;
  std::string updated_at;
  std::vector<float> vector;
  TokenSet tokens;
  std::uint32_t recall_count = 0;
  std::uint32_t outcome_count = 0;
  float origin_weight = 1.0F;
  std::optional<memory::MemoryLifecycleClass> lifecycle;  // none for passages
  std::uint8_t salience = 0;
};

// Neighbour lists of the memory graph, keyed by the edge ends' keys.
using RecallAdjacency = std::map<RecallKey, std::vector<std::pair<RecallKey, float>>>;
using SupersededSet = std::set<RecallKey>;

struct RecallIndex {
  std::vector<RecallEntry> entries;
  std::optional<stdfs::path> workspace_root;
  std::optional<embed::EmbeddingProvider> provider;
  std::optional<std::string> provider_signature;
  bool provider_in_use = false;
  std::unordered_map<std::string, std::uint32_t> document_frequencies;
  RecallAdjacency default_adjacency;
  SupersededSet default_superseded;
  bool custom_weights = false;
  RankWeights weights;
  float learned_low = 0.0F;
  float learned_high = 1.0F;
  float mmr_lambda = 1.0F;

  // The vector length of the first entry; 0 without entries.
  std::size_t dimension() const { return entries.empty() ? 0 : entries.front().vector.size(); }
};

using SharedRecallIndex = std::shared_ptr<const RecallIndex>;

// The set of the text's keyword tokens.
TokenSet keyword_token_set(std::string_view text);
bool token_set_contains(const TokenSet& set, std::string_view token);

// The environment variable as a 32-bit float when it is set, valid text and
// parses whole (no trimming); else the default.
float env_f32(std::string_view name, float fallback);
// An unsigned decimal (an optional leading "+", digits only, no overflow);
// none for anything else or unset.
std::optional<std::uint64_t> parse_env_unsigned(std::string_view text);
// A 32-bit float from the whole text; none when any of it does not parse.
std::optional<float> parse_f32(std::string_view text);

// The six weights of VESSARIN_LTR_WEIGHTS's text: pieces split at ",", trimmed,
// those that do not parse dropped; exactly six left gives them, else none.
std::optional<RankWeights> parse_rank_weights(std::string_view text);

// "text summary tag... file... page... id", one space between pieces.
std::string memory_search_text(const memory::MemoryRecord& record);

}  // namespace vessarin::brain::index
