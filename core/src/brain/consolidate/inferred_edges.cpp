/*
 * Derives a memory graph's inferred edges from its records and saves them after the explicit ones.
 * rebuild_inferred_edges takes the write lock, loads records and edges, hands them to
 * derive_inferred_edges and saves the result. The derivation filters the records first, then links
 * them by shared entities and, if they are not too many, by text similarity. The similarity
 * functions address records and embeddings by the same index, so both lists must stay aligned.
 */
#include "brain/consolidate/inferred_edges.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <set>
#include <unordered_map>

#include "brain/base/edge_store.hpp"
#include "brain/base/embedding.hpp"
#include "brain/base/write_lock.hpp"
#include "memory/ops.hpp"
#include "memory/store.hpp"
#include "util/regex.hpp"
#include "util/text.hpp"
#include "util/text_case.hpp"
#include "util/time.hpp"

namespace vessarin::brain::consolidate {

namespace inferred_edges_detail {

// The five entity patterns in their order: dotted names, slash paths, snake
// case, camel case, upper-case constants. The first three carry a guard that
// lets an attempt start only where a match leftmost-first could start (the
// first character of a run of their characters; for snake case its first
// letter, through \K), which finds exactly the same matches while keeping a
// long run without a match from being rescanned from each of its characters.
const std::array<rx::Pcre2Regex, 5>& entity_patterns() {
  // Built on the first call and shared by later ones. memory_entities walks the array by index, so
  // reordering the patterns changes the order entities are found in, and with it which links win
  // once a cap is reached.
  static const std::array<rx::Pcre2Regex, 5> patterns = [] {
    const std::array<std::string_view, 5> texts = {
        R"((?<![A-Za-z0-9_])[A-Za-z0-9_]+(?:\.[A-Za-z0-9_]+)+)",
        R"((?<![A-Za-z0-9_.-])[A-Za-z0-9_.-]+(?:/[A-Za-z0-9_.-]+)+)",
        R"((?<![a-z0-9])[0-9]*+\K[a-z][a-z0-9]*(?:_[a-z0-9]+)+)",
        R"((?:[A-Z][a-z0-9]+){2,})",
        R"([A-Z][A-Z0-9_]{2,})",
    };
    auto compiled = [&](std::size_t i) {
      auto re = rx::Pcre2Regex::compile(texts[i]);
      // Fixed patterns: a failure here is a programming error caught by every test run.
      if (!re) std::abort();
      return std::move(*re);
    };
    return std::array<rx::Pcre2Regex, 5>{compiled(0), compiled(1), compiled(2), compiled(3), compiled(4)};
  }();
  return patterns;
}

bool is_digits(std::string_view piece) {
  return !piece.empty() && std::all_of(piece.begin(), piece.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// True when every piece between ".", "/" and "_" is a non-empty digit run.
bool only_digit_pieces(std::string_view match) {
  // The loop runs one step past the end so that the last piece is tested too. "1.20.3" gives 1, 20
  // and 3 and returns true; "v1.2" fails at v1, and "1..2" at its empty middle piece.
  std::size_t start = 0;
  for (std::size_t i = 0; i <= match.size(); ++i) {
    if (i < match.size() && match[i] != '.' && match[i] != '/' && match[i] != '_') continue;
    if (!is_digits(match.substr(start, i - start))) return false;
    start = i + 1;
  }
  return true;
}

constexpr std::size_t kMinEntityBytes = 3;

// Collects a memory's entities once each, in the order found.
class EntitySet {
 public:
  void add(std::string entity) {
    if (entity.size() < kMinEntityBytes) return;
    // insert copies the string, so the original can still be moved into order_ afterwards.
    if (seen_.insert(entity).second) order_.push_back(std::move(entity));
  }
  std::vector<std::string> take() { return std::move(order_); }

 private:
  std::set<std::string, std::less<>> seen_;
  std::vector<std::string> order_;
};

// One embedding block: kLanes memories side by side, dimension by dimension,
// and kRows memories compared with a block at once: kRows x kLanes dot
// products in independent sums, so the additions do not wait on each other.
// Each sum adds its products in the same order as dot_product, so the
// similarities are the same floats.
constexpr std::size_t kLanes = 8;
constexpr std::size_t kRows = 4;
using Lanes4 = float __attribute__((vector_size(16)));

// memcpy accepts any float address, while a direct vector load would need 16-byte alignment, which
// a position inside a float vector does not promise.
Lanes4 load4(const float* p) {
  Lanes4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

Lanes4 splat(float a) { return Lanes4{a, a, a, a}; }

void store8(float* out, Lanes4 low, Lanes4 high) {
  std::memcpy(out, &low, sizeof low);
  std::memcpy(out + 4, &high, sizeof high);
}

// out[r * stride + lane] = rows[r] . (lane of block), for the kRows rows;
// written out so the eight sums stay in registers.
void block_dots(const std::array<const float*, kRows>& rows, const float* block, float* out, std::size_t stride) {
  // Both counts are written into the code below as two four-float halves for each of four rows, so
  // changing either constant means rewriting this body.
  static_assert(kRows == 4 && kLanes == 8);
  const float* a0 = rows[0];
  const float* a1 = rows[1];
  const float* a2 = rows[2];
  const float* a3 = rows[3];
  Lanes4 l0 = {}, l1 = {}, l2 = {}, l3 = {};
  Lanes4 h0 = {}, h1 = {}, h2 = {}, h3 = {};
  for (std::size_t d = 0; d < kEmbeddingDims; ++d) {
    // The eight lanes of one dimension lie next to each other: for d = 2 the low half loads floats
    // 16 to 19 and the high half 20 to 23.
    const Lanes4 low = load4(block + d * kLanes);
    const Lanes4 high = load4(block + d * kLanes + 4);
    const Lanes4 x0 = splat(a0[d]);
    const Lanes4 x1 = splat(a1[d]);
    const Lanes4 x2 = splat(a2[d]);
    const Lanes4 x3 = splat(a3[d]);
    l0 += x0 * low;
    h0 += x0 * high;
    l1 += x1 * low;
    h1 += x1 * high;
    l2 += x2 * low;
    h2 += x2 * high;
    l3 += x3 * low;
    h3 += x3 * high;
  }
  store8(out, l0, h0);
  store8(out + stride, l1, h1);
  store8(out + 2 * stride, l2, h2);
  store8(out + 3 * stride, l3, h3);
}

Edge pair_edge(const std::string& a, const std::string& b, EdgeRelation relation, float weight, std::string_view now) {
  const auto [from, to] = canonical_pair(a, b);
  return Edge{std::string(from), std::string(to), relation, weight, std::string(now)};
}

std::vector<Edge> shares_entity_edges(const std::vector<memory::MemoryRecord>& memories, std::string_view now) {
  // Entity -> the memories naming it, in record order; entities in the order first seen.
  std::unordered_map<std::string, std::size_t> slot_of;
  std::vector<std::vector<std::size_t>> named_by;
  for (std::size_t m = 0; m < memories.size(); ++m) {
    for (std::string& entity : memory_entities(memories[m])) {
      // named_by.size() is the slot a new entity gets; a known one keeps its old slot.
      // memory_entities returns an entity once, so m enters a slot's list at most once and the
      // list stays ascending.
      const auto [it, fresh] = slot_of.try_emplace(std::move(entity), named_by.size());
      if (fresh) named_by.emplace_back();
      named_by[it->second].push_back(m);
    }
  }
  const std::size_t n = memories.size();
  // Adding 9 rounds the division up. With 25 memories the limit is 3; with 41 it is 5, so an
  // entity named by 6 of them links nothing.
  const std::size_t hub_limit = std::max<std::size_t>(3, (n + 9) / 10);
  std::vector<std::size_t> order(named_by.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Rare entities come first so that they use up the per-memory allowance before common ones. Ties
  // keep first-seen order, which makes the result repeatable.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return named_by[a].size() < named_by[b].size(); });

  std::vector<std::size_t> made(n, 0);
  // The views point into the ids of memories, which must stay unchanged while this set is in use.
  std::set<std::pair<std::string_view, std::string_view>> linked;
  std::vector<Edge> edges;
  for (const std::size_t slot : order) {
    const std::vector<std::size_t>& ids = named_by[slot];
    if (ids.size() < 2) continue;
    if (ids.size() > hub_limit) break;  // sorted: every later entity is as common
    for (std::size_t a = 0; a < ids.size(); ++a) {
      // The count of the first memory is tested again for each partner because every new link
      // raises it. A full partner is only skipped, since later ones may still have room.
      for (std::size_t b = a + 1; b < ids.size() && made[ids[a]] < kMaxSharesEntityEdges; ++b) {
        if (made[ids[b]] >= kMaxSharesEntityEdges) continue;
        const std::string& x = memories[ids[a]].id;
        const std::string& y = memories[ids[b]].id;
        // A repeated pair is dropped before the counters move, so two memories sharing three
        // entities spend one edge of their allowance, not three.
        if (!linked.insert(canonical_pair(x, y)).second) continue;
        ++made[ids[a]];
        ++made[ids[b]];
        edges.push_back(pair_edge(x, y, EdgeRelation::SharesEntity, 1.0F, now));
      }
    }
  }
  return edges;
}

struct Candidate {
  std::size_t i = 0;
  std::size_t j = 0;
  float similarity = 0.0F;
};

// The supersedes pair of memories i and j, if they make one: (newer, older).
std::optional<std::pair<std::size_t, std::size_t>> supersession_of(std::span<const memory::MemoryRecord> memories,
                                                                   std::size_t i, std::size_t j) {
  const auto created_i = timefmt::parse_rfc3339(memories[i].created_at);
  const auto created_j = timefmt::parse_rfc3339(memories[j].created_at);
  if (!created_i || !created_j) return std::nullopt;
  // Whole seconds, truncated toward zero, in days.
  const std::int64_t seconds = (*created_j - *created_i) / 1000;
  constexpr std::int64_t kDay = 86'400;
  std::size_t newer = 0;
  std::size_t older = 0;
  // A gap of 86,399,999 ms truncates to 86,399 s and makes no pair; 86,400,000 ms reaches kDay and
  // makes j the newer. The sign picks the direction, so i and j may come in either order.
  if (seconds >= kDay) {
    newer = j, older = i;
  } else if (seconds <= -kDay) {
    newer = i, older = j;
  } else {
    return std::nullopt;
  }
  if (memories[older].salience.value_or(0) > 0) return std::nullopt;  // a pinned memory stays
  return std::make_pair(newer, older);
}

}  // namespace inferred_edges_detail

// derive_inferred_edges drops stored edges by this test. A derived relation left out here would be
// kept as explicit and derived again on each pass.
bool is_inferred_relation(EdgeRelation relation) {
  return relation == EdgeRelation::SharesEntity || relation == EdgeRelation::SimilarTo ||
         relation == EdgeRelation::Supersedes;
}

bool participates_in_inference(const memory::MemoryRecord& record) {
  return record.status == memory::MemoryStatus::Active && record.kind != memory::MemoryKind::Event &&
         !memory::memory_is_episode(record);
}

std::vector<std::string> memory_entities(const memory::MemoryRecord& record) {
  using inferred_edges_detail::only_digit_pieces;
  inferred_edges_detail::EntitySet entities;
  for (const std::string& file : record.related_files) {
    std::string entity(text::trim(file));
    // One separator lets a related file "Src\Util.cpp" become "src/util.cpp", the same entity that
    // "Src/Util.cpp" in another memory's text yields through the slash-path pattern.
    std::replace(entity.begin(), entity.end(), '\\', '/');
    entities.add(text::to_lower_unicode(entity));
  }
  const std::string subject = record.summary + " " + record.text;
  for (const rx::Pcre2Regex& pattern : inferred_edges_detail::entity_patterns()) {
    for (const rx::Match& m : pattern.find_all(subject)) {
      const std::string_view found = std::string_view(subject).substr(m.begin, m.end - m.begin);
      if (only_digit_pieces(found)) continue;
      entities.add(text::to_lower_ascii(found));
    }
  }
  return entities.take();
}

// The result views the caller's strings, which must outlive it.
std::pair<std::string_view, std::string_view> canonical_pair(std::string_view a, std::string_view b) {
  if (b < a) return {b, a};
  return {a, b};
}

void for_similar_pairs(std::span<const std::vector<float>> embeddings, float floor,
                       const std::function<void(std::size_t, std::size_t, float)>& visit) {
  using inferred_edges_detail::kLanes;
  using inferred_edges_detail::kRows;
  const std::size_t n = embeddings.size();
  if (n < 2) return;
  // A vector of another length compares as 0 (dot_product's rule); it joins
  // the blocks as zeros and is compared with nothing.
  auto usable = [&](std::size_t i) { return embeddings[i].size() == kEmbeddingDims; };
  const std::size_t blocks = (n + kLanes - 1) / kLanes;
  // Unfilled lanes of the last block stay zero. Ten embeddings take 2 blocks, so a row has 16
  // cells, and the visit below stops at n before the 6 spare ones.
  std::vector<float> packed(blocks * kEmbeddingDims * kLanes, 0.0F);
  for (std::size_t j = 0; j < n; ++j) {
    if (!usable(j)) continue;
    float* block = packed.data() + (j / kLanes) * kEmbeddingDims * kLanes;
    for (std::size_t d = 0; d < kEmbeddingDims; ++d) block[d * kLanes + j % kLanes] = embeddings[j][d];
  }
  const std::vector<float> zeros(kEmbeddingDims, 0.0F);
  const std::size_t stride = blocks * kLanes;
  std::vector<float> similarity(kRows * stride, 0.0F);
  // The last memory has no later partner, so no group starts at it: with n = 9 the groups start at
  // 0 and 4.
  for (std::size_t first = 0; first + 1 < n; first += kRows) {
    std::array<const float*, kRows> rows;
    for (std::size_t r = 0; r < kRows; ++r) {
      const std::size_t i = first + r;
      rows[r] = i < n && usable(i) ? embeddings[i].data() : zeros.data();
    }
    // Blocks wholly before the first partner are skipped; for first = 8 the start is block 1.
    // Their cells still hold an earlier group's values, which the visit does not read because it
    // starts at i + 1.
    for (std::size_t b = (first + 1) / kLanes; b < blocks; ++b) {
      inferred_edges_detail::block_dots(rows, packed.data() + b * kEmbeddingDims * kLanes,
                                        similarity.data() + b * kLanes, stride);
    }
    // Visited in pair order: row by row, then along the row.
    for (std::size_t r = 0; r < kRows && first + r < n; ++r) {
      const std::size_t i = first + r;
      if (!usable(i)) continue;
      const float* row = similarity.data() + r * stride;
      for (std::size_t j = i + 1; j < n; ++j) {
        // The test on j matters for a floor of zero or below, which the 0 of an unusable lane
        // would otherwise pass.
        if (usable(j) && row[j] >= floor) visit(i, j, row[j]);
      }
    }
  }
}

std::vector<std::pair<std::string, std::string>> find_supersession_pairs(
    std::span<const memory::MemoryRecord> memories, std::span<const std::vector<float>> embeddings) {
  std::vector<std::pair<std::string, std::string>> out;
  // Without one embedding per record the indices would not match, so the answer is empty.
  if (embeddings.size() != memories.size()) return out;
  for_similar_pairs(embeddings, kSupersedesMin, [&](std::size_t i, std::size_t j, float) {
    if (const auto pair = inferred_edges_detail::supersession_of(memories, i, j)) {
      out.emplace_back(memories[pair->first].id, memories[pair->second].id);
    }
  });
  return out;
}

SimilarityEdges similarity_edges(std::span<const memory::MemoryRecord> memories,
                                 std::span<const std::vector<float>> embeddings, std::string_view now) {
  using inferred_edges_detail::Candidate;
  SimilarityEdges out;
  if (embeddings.size() != memories.size()) return out;
  std::vector<Candidate> candidates;
  std::vector<std::vector<std::size_t>> of_memory(memories.size());
  // One walk at the lower threshold serves both edge kinds. A similarity of 0.80 can only give
  // similar-to, 0.95 only supersedes, and 0.91 can give both.
  for_similar_pairs(embeddings, kSimilarToMin, [&](std::size_t i, std::size_t j, float s) {
    if (s < kNearDuplicateMin) {
      of_memory[i].push_back(candidates.size());
      of_memory[j].push_back(candidates.size());
      candidates.push_back(Candidate{i, j, s});
    }
    if (s < kSupersedesMin) return;
    if (const auto pair = inferred_edges_detail::supersession_of(memories, i, j)) {
      out.supersedes.push_back(
          Edge{memories[pair->first].id, memories[pair->second].id, EdgeRelation::Supersedes, 1.0F, std::string(now)});
    }
  });
  std::vector<bool> selected(candidates.size(), false);
  for (std::vector<std::size_t>& own : of_memory) {
    std::stable_sort(own.begin(), own.end(),
                     [&](std::size_t a, std::size_t b) { return candidates[a].similarity > candidates[b].similarity; });
    // A pair is kept when either side ranks it among its first six, so a memory that many others
    // choose can end up with more than six edges.
    for (std::size_t k = 0; k < own.size() && k < kMaxSimilarPerMemory; ++k) selected[own[k]] = true;
  }
  // Walking the candidates instead of the per-memory lists emits a pair chosen by both sides once,
  // and in pair order.
  for (std::size_t c = 0; c < candidates.size(); ++c) {
    if (!selected[c]) continue;
    const Candidate& pair = candidates[c];
    out.similar.push_back(inferred_edges_detail::pair_edge(memories[pair.i].id, memories[pair.j].id,
                                                           EdgeRelation::SimilarTo, pair.similarity, now));
  }
  return out;
}

InferredEdges derive_inferred_edges(std::vector<memory::MemoryRecord> memories, std::vector<Edge> stored,
                                    std::string_view now) {
  // Filtering first keeps left-out records from counting towards the hub limit and the pass limit,
  // and lets the embeddings below line up with what remains.
  std::erase_if(memories, [](const memory::MemoryRecord& r) { return !participates_in_inference(r); });
  InferredEdges out;
  out.edges = std::move(stored);
  std::erase_if(out.edges, [](const Edge& e) { return is_inferred_relation(e.relation); });
  const std::size_t explicit_count = out.edges.size();
  std::vector<Edge> shares = inferred_edges_detail::shares_entity_edges(memories, now);
  SimilarityEdges similar;
  // The work grows with the square of the count: 2000 memories already make 1,999,000 pairs. Above
  // the limit similar stays empty and the shared-entity edges are still returned.
  if (memories.size() <= kSimilarityPassLimit) {
    std::vector<std::vector<float>> embeddings;
    embeddings.reserve(memories.size());
    for (const memory::MemoryRecord& m : memories) embeddings.push_back(hashed_text_embedding(m.text));
    similar = similarity_edges(memories, embeddings, now);
  }
  out.edges.reserve(explicit_count + shares.size() + similar.similar.size() + similar.supersedes.size());
  for (std::vector<Edge>* part : {&shares, &similar.similar, &similar.supersedes}) {
    std::move(part->begin(), part->end(), std::back_inserter(out.edges));
  }
  out.inferred = out.edges.size() - explicit_count;
  return out;
}

Result<std::size_t> rebuild_inferred_edges(const stdfs::path& root, const Clock& clock, const NoticeSink& notices) {
  // Taken before either load, so that an edge saved by another holder of this lock cannot slip in
  // between the read and the save and be overwritten.
  auto lock = BrainWriteLock::acquire(root, clock);
  if (!lock) return lock.error();
  const std::string now = memory::now_rfc3339_millis(clock);
  InferredEdges derived = derive_inferred_edges(memory::load_project_memories(root), load_edges(root, clock), now);
  if (auto saved = save_edges(root, derived.edges, clock, notices); !saved) return saved.error();
  return derived.inferred;
}

std::uint64_t consolidate_memories_quietly(const stdfs::path& root, const Clock& clock, const NoticeSink& notices) {
  auto written = rebuild_inferred_edges(root, clock, notices);
  // A failed pass and one that derived no edges both give 0, so a caller cannot tell them apart.
  return written ? *written : 0;
}

}  // namespace vessarin::brain::consolidate
