// Recall as one engine service: the index cache, the graph-context cache and
// the remote query embeddings, over one set of brain sources. The Engine owns
// one; the briefing, the brain tools and the window reach recall through it.
// Its caches live as long as the engine (one per program in practice).
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brain/base/maintenance_services.hpp"
#include "brain/embed/remote.hpp"
#include "brain/index/cache.hpp"
#include "brain/index/graph.hpp"
#include "brain/index/ranking.hpp"
#include "brain/index/sources.hpp"

namespace vessarin::brain::index {

// One hit as the recall inspector shows it.
struct RecallInspection {
  std::string id;
  std::string text;
  std::optional<memory::MemoryLifecycleClass> lifecycle;
  float total = 0.0F;
  PartScores parts;  // kw ... recency
  float activation = 0.0F;
  std::size_t text_length = 0;  // Unicode scalar values
  // "<relation> <other id>" for each edge of the memory graph touching it.
  std::vector<std::string> links;
  std::vector<std::string> reasons;
};

// The inspector's rows for the query's best memories.
std::vector<RecallInspection> inspect_recall(const RecallIndex& index, std::string_view query, std::size_t max_count,
                                             const RecallRuntime& runtime);

// The stores' own readers: the memory store and its stamped hash, the global
// brain, the team folder, the artifacts with their bodies and passages, the
// accounts store (through `accounts`).
RecallSources default_recall_sources(std::optional<stdfs::path> config_dir, std::optional<stdfs::path> global_brain,
                                     std::function<std::vector<credentials::Account>()> accounts, const Clock* clock);

// The memory graph from brain maintenance: its edges and the file they are
// read from. Absent services (or no memory graph) leave recall without edges.
void use_maintenance_edges(RecallSources& sources, const MaintenanceServices* maintenance);

class RecallService {
 public:
  RecallService(RecallSources sources, embed::RemoteEmbeddingDeps embedding_deps);
  RecallService(const RecallService&) = delete;
  RecallService& operator=(const RecallService&) = delete;

  // The workspace's index (cached per fingerprint).
  SharedRecallIndex index_for(const stdfs::path& workspace);
  // Up to max_count ranked memory hits; none for a query without tokens or vector.
  std::vector<RecallHit> recall_memories(const stdfs::path& workspace, std::string_view query, std::size_t max_count);
  std::vector<RecallInspection> inspect(const stdfs::path& workspace, std::string_view query, std::size_t max_count);

  RecallRuntime runtime() { return RecallRuntime{&sources_, &graphs_, &embeddings_}; }
  const RecallSources& sources() const { return sources_; }
  embed::RemoteEmbeddings& embeddings() { return embeddings_; }
  RecallIndexCache& indexes() { return indexes_; }
  GraphContextCache& graphs() { return graphs_; }

 private:
  RecallSources sources_;
  embed::RemoteEmbeddings embeddings_;
  GraphContextCache graphs_;
  RecallIndexCache indexes_;
};

}  // namespace vessarin::brain::index
