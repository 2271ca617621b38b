// The memory graph as recall uses it: live usage counters of every memory,
// undirected neighbour lists with per-relation weights that decay since the
// edge was last reinforced, the set of project memories another indexed
// project memory supersedes, and one hop of spreading activation from the
// entries that matched a query.
//
// Contexts are cached per key (the minute, the files they were read from, the
// index's entries, the two multipliers); four at most. Callers never wait for
// each other: two callers that meet a pending slot may both build, and the
// first publication is shared.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "brain/index/recall_index.hpp"
#include "brain/index/sources.hpp"
#include "memory/store.hpp"

namespace vessarin::brain::index {

struct MemoryCounters {
  std::uint32_t outcome_count = 0;
  std::uint32_t recall_count = 0;
  std::string last_recalled_at;
};

using CountersKey = std::pair<memory::MemoryOrigin, std::string>;

struct RecallGraphContext {
  std::map<CountersKey, MemoryCounters> counters;
  RecallAdjacency adjacency;
  SupersededSet superseded;
};

using SharedGraphContext = std::shared_ptr<const RecallGraphContext>;

// The kind of an id's prefix (text before the first "_"): 0 "mem", 1 "art",
// 2 "skl", 3 "agt", 4 "qst"; none for any other prefix.
std::optional<int> id_prefix_kind(std::string_view id);
// The graph key of an edge end: "mem" ids are project memories, "art" ids
// artifacts; other prefixes give a key that matches no entry.
RecallKey edge_end_key(const std::string& id);

// The relation's factor (shares-entity and similar-to read their multipliers).
float relation_factor(EdgeRelation relation, float similar_to_mul, float shares_entity_mul);

// The weight decayed by 0.995 per hour since reinforcedAt; the stored weight
// when reinforcedAt does not parse.
float edge_current_weight(const Edge& edge, std::int64_t now_ms);

// Neighbour lists and superseded set over the entries (artifact passages and
// project memories only) and the edges.
std::pair<RecallAdjacency, SupersededSet> build_recall_adjacency(const std::vector<RecallEntry>& entries,
                                                                 const std::vector<Edge>& edges, std::int64_t now_ms);

RecallGraphContext build_graph_context(const std::vector<RecallEntry>& entries, const stdfs::path& workspace,
                                       const RecallSources& sources);

struct SignatureSlot {
  bool present = false;
  memory::FileSignature signature;
  bool operator==(const SignatureSlot&) const = default;
};

struct GraphContextKey {
  std::int64_t minute = 0;
  stdfs::path workspace;
  SignatureSlot memory_store;
  std::optional<std::pair<stdfs::path, SignatureSlot>> global_store;
  std::optional<std::vector<std::pair<stdfs::path, SignatureSlot>>> team_files;
  SignatureSlot edges_file;
  std::vector<RecallKey> entry_keys;
  std::optional<std::string> similar_to_mul;
  std::optional<std::string> shares_entity_mul;
  bool operator==(const GraphContextKey&) const = default;
};

// None when a signature cannot be taken for a reason other than absence, the
// team folder cannot be listed, or the clock is before the epoch.
std::optional<GraphContextKey> graph_context_key(const std::vector<RecallEntry>& entries, const stdfs::path& workspace,
                                                 const RecallSources& sources);

class GraphContextCache {
 public:
  static constexpr std::size_t kCapacity = 4;

  // The live context of the index's workspace; none without a workspace root.
  SharedGraphContext context_for(const RecallIndex& index, const RecallSources& sources);

  std::size_t size() const;

 private:
  struct Slot {
    SharedGraphContext context;  // null while pending
  };
  struct Entry {
    GraphContextKey key;
    std::shared_ptr<Slot> slot;
  };
  mutable std::mutex mu_;
  std::list<Entry> entries_;  // least recently used first
};

struct Activation {
  std::map<RecallKey, float> activation;
  std::map<RecallKey, std::pair<RecallKey, float>> via;
};

// One hop from each seed of value 0.15 or more to its neighbours, split by
// weight and damped (VESSARIN_SPREAD_DAMPING, 0.5); VESSARIN_ADJ_TOPK keeps the
// heaviest neighbours only.
Activation spread_activation(const std::map<RecallKey, float>& seeds, const RecallAdjacency& adjacency);

}  // namespace vessarin::brain::index
