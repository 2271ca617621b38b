/*
 * Turns stored edges into a weighted graph between index entries and spreads the scores of seed
 * entries along it. The adjacency built here serves both as the index's default and as part of a
 * graph context, which adds current usage counters. Contexts are cached under a key made of file
 * signatures, the current minute, the entry keys and two environment multipliers. The cache
 * compares that key before and after a build, so it stores a context only if the key stayed the
 * same throughout. Spreading is a single step from seeds to direct neighbours.
 */
#include "brain/index/graph.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_set>
#include <system_error>

#include "util/env.hpp"

namespace vessarin::brain::index {

namespace graph_detail {

// Bounds the retries when files keep changing during builds; after the last one the caller gets an
// uncached context.
constexpr int kMaxGraphAttempts = 4;

// Dereferences workspace_root without a check, so callers must have made sure it is set.
SharedGraphContext build_alone(const RecallIndex& index, const RecallSources& sources) {
  return std::make_shared<const RecallGraphContext>(build_graph_context(index.entries, *index.workspace_root, sources));
}

// Absent files give an empty slot; a file whose metadata cannot be read makes
// the whole key unavailable.
bool take_signature(const stdfs::path& path, SignatureSlot& out) {
  std::error_code ec;
  const auto status = stdfs::symlink_status(path, ec);
  // A missing file is an expected state and gets an empty slot; other errors mean its state is
  // unknown, and a key built on it could match wrongly.
  if (ec && ec != std::errc::no_such_file_or_directory) return false;
  if (!stdfs::exists(status)) {
    out = {};
    return true;
  }
  auto signature = memory::file_signature(path);
  if (!signature) return false;
  out = SignatureSlot{true, *signature};
  return true;
}

}  // namespace graph_detail

// Takes the part before the first underscore, so "mem_12" gives 0 and "art_7" gives 1. An id
// without an underscore is compared whole.
std::optional<int> id_prefix_kind(std::string_view id) {
  const std::string_view prefix = id.substr(0, id.find('_'));
  static constexpr std::string_view kPrefixes[] = {"mem", "art", "skl", "agt", "qst"};
  for (int i = 0; i < 5; ++i) {
    if (prefix == kPrefixes[i]) return i;
  }
  return std::nullopt;
}

RecallKey edge_end_key(const std::string& id) {
  const auto kind = id_prefix_kind(id);
  if (kind == 0) return memory_key(id, memory::MemoryOrigin::Project);
  if (kind == 1) return artifact_key(id);
  // Neither a memory nor an artifact: a key no entry has (an origin with the
  // artifact flag never occurs in an index).
  return RecallKey{id, memory::MemoryOrigin::Team, true};
}

float relation_factor(EdgeRelation relation, float similar_to_mul, float shares_entity_mul) {
  switch (relation) {
    case EdgeRelation::Uses:
    case EdgeRelation::DependsOn:
      return 0.6F;
    case EdgeRelation::RelatedTo:
    case EdgeRelation::PartOf:
      return 0.7F;
    case EdgeRelation::DerivedFrom:
    case EdgeRelation::Supersedes:
      return 0.9F;
    case EdgeRelation::Owns:
      return 0.4F;
    case EdgeRelation::SharesEntity:
      return shares_entity_mul;
    case EdgeRelation::SimilarTo:
      return 0.55F * similar_to_mul;
  }
  // Reached only for a value outside the enumerators; the factor 0 makes the adjacency build drop
  // the edge.
  return 0.0F;
}

// Fades the weight by 0.5% an hour since the last reinforcement: 0.8 becomes about 0.71 after 24
// hours. A reinforcement time in the future counts as zero hours, so the weight never grows, and
// an unparseable time leaves the stored weight as it is.
float edge_current_weight(const Edge& edge, std::int64_t now_ms) {
  const auto reinforced = timefmt::parse_rfc3339(edge.reinforced_at);
  if (!reinforced) return edge.weight;
  const std::int64_t seconds = (now_ms - *reinforced) / 1000;
  const double hours = std::max<double>(0.0, static_cast<double>(seconds) / 3600.0);
  return static_cast<float>(static_cast<double>(edge.weight) * std::pow(0.995, hours));
}

std::pair<RecallAdjacency, SupersededSet> build_recall_adjacency(const std::vector<RecallEntry>& entries,
                                                                 const std::vector<Edge>& edges, std::int64_t now_ms) {
  // The sets hold views into the entries' ids, so the entries must outlive them. Global and team
  // memories are not added: an edge end with a memory id is always resolved to the project origin,
  // so it could not refer to them.
  std::unordered_set<std::string_view> nodes;
  std::unordered_set<std::string_view> project_ids;
  for (const auto& entry : entries) {
    if (entry.key.is_artifact) {
      nodes.insert(entry.key.id);
    } else if (entry.key.origin == memory::MemoryOrigin::Project) {
      nodes.insert(entry.key.id);
      project_ids.insert(entry.key.id);
    }
  }
  std::pair<RecallAdjacency, SupersededSet> out;
  auto& [adjacency, superseded] = out;
  for (const auto& edge : edges) {
    // Both ends must be project memories in the index. The edge's weight plays no part, so a
    // memory stays superseded however far the edge has faded.
    if (edge.relation == EdgeRelation::Supersedes && project_ids.contains(edge.from) && project_ids.contains(edge.to)) {
      superseded.insert(memory_key(edge.to, memory::MemoryOrigin::Project));
    }
  }
  const float similar = env_f32("VESSARIN_SIMILARTO_MUL", 1.0F);
  const float shares = env_f32("VESSARIN_SHARESENTITY_MUL", 1.0F);
  for (const auto& edge : edges) {
    if (!nodes.contains(edge.from) || !nodes.contains(edge.to)) continue;
    const float w = edge_current_weight(edge, now_ms) * relation_factor(edge.relation, similar, shares);
    // Also drops NaN, and with it whatever a multiplier of 0 switches off. The weights that remain
    // are positive, as the division in spread_activation needs.
    if (!(w > 0.0F)) continue;
    RecallKey from = edge_end_key(edge.from);
    RecallKey to = edge_end_key(edge.to);
    adjacency[from].emplace_back(to, w);
    // Stores the edge in both directions, so activation can flow either way. A Uses edge of
    // current weight 0.5 gives 0.3 on each side. The move comes last because the line above still
    // needs the key.
    adjacency[to].emplace_back(std::move(from), w);
  }
  return out;
}

// Reads the counters and edges afresh but takes the nodes from the given entries, so an index can
// keep its texts and vectors while usage and links move on.
RecallGraphContext build_graph_context(const std::vector<RecallEntry>& entries, const stdfs::path& workspace,
                                       const RecallSources& sources) {
  RecallGraphContext context;
  auto record = [&context](const std::vector<memory::MemoryRecord>& records, memory::MemoryOrigin origin) {
    for (const auto& r : records) {
      context.counters[CountersKey{origin, r.id}] = MemoryCounters{r.outcome_count, r.recall_count, r.last_recalled_at};
    }
  };
  std::vector<Edge> edges;
  if (const RecallBackend* reads = sources.backend.get()) {
    record(reads->memories(workspace), memory::MemoryOrigin::Project);
    if (sources.global_brain) record(reads->memories(*sources.global_brain), memory::MemoryOrigin::Global);
    if (auto folder = reads->team_folder(workspace)) record(reads->team_memories(*folder), memory::MemoryOrigin::Team);
    edges = reads->edges(workspace);
  }
  auto [adjacency, superseded] = build_recall_adjacency(entries, edges, sources.clock_ref().now_ms());
  context.adjacency = std::move(adjacency);
  context.superseded = std::move(superseded);
  return context;
}

// Collects what a graph context depends on. Having no key is not an error for the caller: it means
// the context must be built without caching.
std::optional<GraphContextKey> graph_context_key(const std::vector<RecallEntry>& entries, const stdfs::path& workspace,
                                                 const RecallSources& sources) {
  GraphContextKey key;
  const std::int64_t now = sources.clock_ref().now_ms();
  // Division truncates toward zero, so -30000 ms would otherwise share minute 0 with the times
  // just after the epoch.
  if (now < 0) return std::nullopt;
  // Edge weights fade with time, so a cached context is matched only within the same clock minute.
  key.minute = now / 60'000;
  key.workspace = workspace;
  if (!graph_detail::take_signature(memory::memory_store_path(workspace), key.memory_store)) return std::nullopt;
  if (sources.global_brain) {
    SignatureSlot slot;
    if (!graph_detail::take_signature(memory::memory_store_path(*sources.global_brain), slot)) return std::nullopt;
    key.global_store.emplace(*sources.global_brain, slot);
  }
  const RecallBackend* reads = sources.backend.get();
  if (reads != nullptr) {
    if (auto folder = reads->team_folder(workspace)) {
      std::vector<std::pair<stdfs::path, SignatureSlot>> files;
      std::error_code ec;
      stdfs::directory_iterator it(*folder, ec);
      if (ec) return std::nullopt;
      for (; it != stdfs::directory_iterator(); it.increment(ec)) {
        if (it->path().extension() != ".json") continue;
        SignatureSlot slot;
        if (!graph_detail::take_signature(it->path(), slot)) return std::nullopt;
        files.emplace_back(it->path(), slot);
      }
      // A failed increment turns the iterator into the end iterator, so the loop stops quietly and
      // the error shows only here.
      if (ec) return std::nullopt;
      // Directory order is unspecified; without sorting, the same files could give unequal keys.
      std::sort(files.begin(), files.end(),
                [](const auto& a, const auto& b) { return a.first.native() < b.first.native(); });
      key.team_files = std::move(files);
    }
  }
  if (reads != nullptr) {
    if (auto path = reads->edges_path(workspace)) {
      if (!graph_detail::take_signature(*path, key.edges_file)) return std::nullopt;
    }
  }
  key.entry_keys.reserve(entries.size());
  for (const auto& entry : entries) key.entry_keys.push_back(entry.key);
  key.similar_to_mul = env::text("VESSARIN_SIMILARTO_MUL");
  key.shares_entity_mul = env::text("VESSARIN_SHARESENTITY_MUL");
  return key;
}

std::size_t GraphContextCache::size() const {
  std::lock_guard lock(mu_);
  return entries_.size();
}

// Finds or creates a slot under the lock, builds without it, then takes the key again before
// storing. Callers with the same key may build at the same time; the first to store wins and the
// others return its context. Without a workspace there is no graph and the result is null.
SharedGraphContext GraphContextCache::context_for(const RecallIndex& index, const RecallSources& sources) {
  if (!index.workspace_root) return nullptr;
  for (int attempt = 0; attempt < graph_detail::kMaxGraphAttempts; ++attempt) {
    auto key = graph_context_key(index.entries, *index.workspace_root, sources);
    if (!key) return graph_detail::build_alone(index, sources);
    std::shared_ptr<Slot> slot;
    {
      std::lock_guard lock(mu_);
      auto found = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.key == *key; });
      if (found != entries_.end()) {
        entries_.splice(entries_.end(), entries_, found);
        slot = entries_.back().slot;
      } else {
        if (entries_.size() >= kCapacity) {
          auto victim = std::find_if(entries_.begin(), entries_.end(), [](const Entry& e) {
            // Evicts the least recently used slot that is either filled or held by the list alone.
            // An empty slot that a caller still holds is being built; if every slot is like that,
            // this call builds without caching.
            return e.slot->context != nullptr || e.slot.use_count() == 1;
          });
          if (victim == entries_.end()) return graph_detail::build_alone(index, sources);
          entries_.erase(victim);
        }
        slot = std::make_shared<Slot>();
        entries_.push_back(Entry{*key, slot});
      }
      if (slot->context) return slot->context;
    }
    auto built = graph_detail::build_alone(index, sources);
    auto again = graph_context_key(index.entries, *index.workspace_root, sources);
    std::lock_guard lock(mu_);
    // An equal key means the files and the minute did not change during the build. Otherwise the
    // context may mix old and new data, so it is discarded and the next attempt starts from a
    // fresh key.
    if (again && *again == *key) {
      if (!slot->context) slot->context = built;
      return slot->context;
    }
    // Removes the slot only while it is empty; one that another caller has filled stays in the
    // cache.
    entries_.remove_if([&](const Entry& e) { return e.key == *key && e.slot->context == nullptr; });
  }
  return graph_detail::build_alone(index, sources);
}

// Shares each seed's score among its direct neighbours in proportion to edge weight. Contributions
// from several seeds add up, and what a neighbour receives is not passed on.
Activation spread_activation(const std::map<RecallKey, float>& seeds, const RecallAdjacency& adjacency) {
  Activation out;
  const float damping = env_f32("VESSARIN_SPREAD_DAMPING", 0.5F);
  std::uint64_t top_k = 0;
  if (auto raw = env::text("VESSARIN_ADJ_TOPK")) top_k = parse_env_unsigned(*raw).value_or(0);
  std::vector<std::pair<RecallKey, float>> trimmed;
  for (const auto& [seed, value] : seeds) {
    // Skips weak seeds, and NaN too, since the comparison is negated.
    if (!(value >= 0.15F)) continue;
    auto found = adjacency.find(seed);
    if (found == adjacency.end()) continue;
    const std::vector<std::pair<RecallKey, float>>* list = &found->second;
    if (top_k > 0 && top_k < list->size()) {
      trimmed = *list;
      // The adjacency is const and shared, so a copy is sorted. The stable sort keeps ties in
      // stored order, which makes the kept neighbours repeatable.
      std::stable_sort(trimmed.begin(), trimmed.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
      trimmed.resize(top_k);
      list = &trimmed;
    }
    // Summed after trimming, so the kept neighbours divide the seed's whole share among
    // themselves.
    float sum = 0.0F;
    for (const auto& [n, w] : *list) sum += w;
    if (!(sum > 0.0F)) continue;
    for (const auto& [n, w] : *list) {
      // With value 0.8, damping 0.5 and weights 0.3 and 0.1, the neighbours get 0.3 and 0.1,
      // together 0.8 times 0.5.
      const float c = w / sum * value * damping;
      out.activation[n] += c;
      auto via = out.via.find(n);
      const float best = via == out.via.end() ? 0.0F : via->second.second;
      // Remembers the seed with the largest single contribution, not the total. On a tie the
      // earlier seed in key order stays.
      if (c > best) out.via[n] = {seed, c};
    }
  }
  return out;
}

}  // namespace vessarin::brain::index
