// The inferred edges of a brain's memory graph: "shares-entity",
// "similar-to" and "supersedes" edges derived from the memory records'
// contents alone, so every machine derives the same graph from the same
// records. The pass throws away every stored inferred edge and derives the
// whole set anew, leaving the explicit edges (uses, derived-from,
// related-to, depends-on, part-of, owns) first and in their order.
//
// Every change of a brain's memory records is followed, while the writer
// still holds the brain write lock, by consolidate_memories_quietly, so the
// inferred edges never lag behind the records.
//
// Which memories take part: active ones, not of kind event, not episode
// records (memory::memory_is_episode), in store order. Their entities are
// the related files (trimmed, "\" made "/", lower-cased) and the matches of
// five fixed patterns (dotted names, slash paths, snake case, camel case,
// upper-case constants) in "<summary> <text>", each match lower-cased, of
// at least 3 bytes, and not made only of digit runs between ".", "/" and "_"
// (versions and dates are no entities).
//
// The pass, over N participating memories:
//   - shares-entity (weight 1, smaller id to larger): the rarest entities
//     first; an entity named by 2 to max(3, ceil(N / 10)) memories links
//     each pair of them once, and no memory gets more than 8 such edges;
//   - similar-to (weight = similarity, smaller id to larger): the hashed
//     text embeddings of the texts; pairs from 0.75 to below 0.92, each
//     memory keeping its 6 most similar;
//   - supersedes (weight 1, newer to older): pairs of at least 0.9 whose
//     createdAt times both parse and lie a day or more apart, unless the
//     older memory is pinned (salience above 0).
// Above 2000 participating memories the two similarity steps are skipped:
// they compare every pair.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brain/base/edge.hpp"
#include "memory/record.hpp"
#include "util/notice_sink.hpp"
#include "util/result.hpp"

namespace vessarin {
class Clock;
}

namespace vessarin::brain::consolidate {

namespace stdfs = std::filesystem;

inline constexpr std::size_t kSimilarityPassLimit = 2000;
inline constexpr std::size_t kMaxSharesEntityEdges = 8;
inline constexpr std::size_t kMaxSimilarPerMemory = 6;
inline constexpr float kSimilarToMin = 0.75F;
// At or above this, two memories are near-duplicates: the review report's
// business, not a similar-to edge.
inline constexpr float kNearDuplicateMin = 0.92F;
inline constexpr float kSupersedesMin = 0.9F;

// "shares-entity", "similar-to" and "supersedes".
bool is_inferred_relation(EdgeRelation relation);

// Active, not an event, not an episode record.
bool participates_in_inference(const memory::MemoryRecord& record);

// The memory's entities, each once, in the order first found: its related
// files, then the matches of each pattern in turn.
std::vector<std::string> memory_entities(const memory::MemoryRecord& record);

// The two ids ordered byte-wise, smaller first: the key of an unordered pair.
std::pair<std::string_view, std::string_view> canonical_pair(std::string_view a, std::string_view b);

// The embeddings' pairwise similarities (dot products, bit for bit), calling
// `visit(i, j, similarity)` for each pair i < j of at least `floor`, in
// pair order (i, then j).
void for_similar_pairs(std::span<const std::vector<float>> embeddings, float floor,
                       const std::function<void(std::size_t, std::size_t, float)>& visit);

// The supersedes pairs (newer id, older id) of the participating memories
// and their text embeddings (one per memory, in the same order).
std::vector<std::pair<std::string, std::string>> find_supersession_pairs(
    std::span<const memory::MemoryRecord> memories, std::span<const std::vector<float>> embeddings);

// The similar-to and supersedes edges of the participating memories and
// their text embeddings (one per memory, in the same order), each dated `now`.
struct SimilarityEdges {
  std::vector<Edge> similar;
  std::vector<Edge> supersedes;
};
SimilarityEdges similarity_edges(std::span<const memory::MemoryRecord> memories,
                                 std::span<const std::vector<float>> embeddings, std::string_view now);

struct InferredEdges {
  std::vector<Edge> edges;  // the explicit edges, then the inferred ones
  std::size_t inferred = 0;
};

// The pass without the files: `stored` less its inferred edges, then the
// edges derived from `records` (all of the store; the participating ones
// are chosen here), each dated `now`. Pure.
InferredEdges derive_inferred_edges(std::vector<memory::MemoryRecord> records, std::vector<Edge> stored,
                                    std::string_view now);

// The pass over a brain root under its brain write lock (nested when the
// caller holds it): the memory store (an unreadable one counts as empty),
// the stored edges, the save (an unparsable edge file is moved aside and
// `notices` told). The number of inferred edges written, or the lock's or
// the save's error; on an error the edge file stays as it was.
Result<std::size_t> rebuild_inferred_edges(const stdfs::path& root, const Clock& clock, const NoticeSink& notices);

// rebuild_inferred_edges with the error dropped: 0 when it failed.
std::uint64_t consolidate_memories_quietly(const stdfs::path& root, const Clock& clock, const NoticeSink& notices);

}  // namespace vessarin::brain::consolidate
