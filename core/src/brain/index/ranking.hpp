// Recall ranking: scores a query against an index (six part scores per entry,
// then one hop of spreading activation from the entries that matched), and
// turns the scores into an ordered, de-duplicated, diversified list of hits
// with the reasons they matched. Apart from the current time (recency, edge
// decay) the result depends only on the index, the graph context, the query
// and the environment; nothing is random and nothing is stored.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brain/index/graph.hpp"
#include "brain/index/recall_index.hpp"
#include "brain/index/sources.hpp"
#include "util/notice_sink.hpp"

namespace vessarin::brain::embed {
class RemoteEmbeddings;
}

namespace vessarin::brain::index {

// What scoring needs beside the index: where to read live files and the
// clock, the graph-context cache (null: a context per call), the remote
// embeddings (null: a provider-backed index scores without the vector part)
// and whom their failure tells (null: the embeddings' own sink).
struct RecallRuntime {
  const RecallSources* sources = nullptr;
  GraphContextCache* graphs = nullptr;
  embed::RemoteEmbeddings* remote = nullptr;
  const NoticeSink* notices = nullptr;
};

// Weighted, damped parts; the total also carries the origin weight.
struct PartScores {
  float total = 0.0F;
  float kw = 0.0F;
  float sparse = 0.0F;
  float vector = 0.0F;
  float trail = 0.0F;
  float salience = 0.0F;
  float recency = 0.0F;
};

struct RecallScores {
  std::vector<PartScores> parts;  // one per entry, in entry order
  TokenSet query_tokens;
  std::map<RecallKey, float> activation;
  std::map<RecallKey, std::pair<RecallKey, float>> via;
  SharedGraphContext graph;  // null: the index's default context was used
};

struct RecallHit {
  std::string id;
  std::optional<memory::MemoryOrigin> origin;
  bool is_artifact = false;
  std::optional<memory::MemoryLifecycleClass> lifecycle;
  std::string kind;
  std::string title;
  std::string text;
  std::optional<std::string> heading;
  std::vector<std::string> reasons;
  std::vector<std::string> via;  // empty or one id
  float score = 0.0F;
  PartScores parts;
  float activation_contribution = 0.0F;
};

struct RankCandidate {
  std::size_t position = 0;  // entry index
  float score = 0.0F;        // final
  float activation_part = 0.0F;
  float activation = 0.0F;
  float total = 0.0F;
};

// None when the query has neither a keyword token nor a non-zero vector.
std::optional<RecallScores> score_recall_query(const RecallIndex& index, std::string_view query,
                                               const RecallRuntime& runtime);

// At most k hits of one kind (memories or artifact passages), in selection order.
std::vector<RecallHit> rank_recall_hits(const RecallIndex& index, const RecallScores& scores, std::string_view query,
                                        bool want_artifacts, std::size_t k);

// Shortens the candidates (sorted by score, highest first) to the selection:
// the first k when λ ≥ 1 or there are k or fewer; otherwise the best two, then
// by relevance less similarity to what was picked, among the first 4k.
void mmr_select(const RecallIndex& index, std::vector<RankCandidate>& candidates, std::size_t k);

bool has_partial_token_match(const TokenSet& query, const TokenSet& document);
bool is_distinctive_token(std::string_view token);
// The query's rare terms with their inverse document frequencies.
std::vector<std::pair<std::string, float>> rare_query_terms(const TokenSet& query, const RecallIndex& index);

}  // namespace vessarin::brain::index
