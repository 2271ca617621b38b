/*
 * Connects the ranking code to the stores it reads and offers the result as one service. A
 * store-backed backend supplies records, artifacts and hashes, and a second layer can replace its
 * edge reads with those of the maintenance graph. The service keeps these sources with its caches;
 * a query first obtains the workspace's index, then is scored, and the scores are ranked into
 * hits. The inspector takes the same path and adds graph links to each hit.
 */
#include "brain/index/recall_service.hpp"

#include "brain/base/layout.hpp"
#include "brain/index/build.hpp"
#include "brain/index/fingerprint.hpp"
#include "memory/ops.hpp"
#include "memory/store.hpp"
#include "memory/team.hpp"
#include "recall/artifact_passages.hpp"
#include "recall/artifacts.hpp"
#include "recall/corpus_hash.hpp"
#include "util/text.hpp"

namespace vessarin::brain::index {

std::vector<RecallInspection> inspect_recall(const RecallIndex& index, std::string_view query, std::size_t max_count,
                                             const RecallRuntime& runtime) {
  auto scores = score_recall_query(index, query, runtime);
  if (!scores) return {};
  const auto hits = rank_recall_hits(index, *scores, query, false, max_count);
  std::vector<Edge> edges;
  // The edges are loaded once for all hits. Without a backend or a workspace root the rows still
  // come out, only with no links.
  if (runtime.sources != nullptr && runtime.sources->backend && index.workspace_root) {
    edges = runtime.sources->backend->edges(*index.workspace_root);
  }
  std::vector<RecallInspection> out;
  out.reserve(hits.size());
  for (const auto& hit : hits) {
    RecallInspection row;
    row.id = hit.id;
    row.text = hit.text;
    row.lifecycle = hit.lifecycle;
    row.total = hit.score;
    row.parts = hit.parts;
    row.activation = hit.activation_contribution;
    row.text_length = text::char_count(hit.text);
    for (const auto& edge : edges) {
      // The two tests are independent and the direction is not kept: an edge from a to b shows as
      // "<relation> b" on a's row and "<relation> a" on b's, and an edge from a hit to itself is
      // listed twice.
      if (edge.from == hit.id) row.links.push_back(std::string(to_text(edge.relation)) + " " + edge.to);
      if (edge.to == hit.id) row.links.push_back(std::string(to_text(edge.relation)) + " " + edge.from);
    }
    row.reasons = hit.reasons;
    out.push_back(std::move(row));
  }
  return out;
}

namespace {

// Adapts the memory and artifact readers to the backend interface, turning failures into the empty
// results that interface promises. The clock is held as a plain pointer, so a non-null one must
// outlive this object and every copy of the sources sharing it.
class StoreRecallBackend final : public RecallBackend {
 public:
  StoreRecallBackend(std::function<std::vector<credentials::Account>()> accounts, const Clock* clock)
      : accounts_(std::move(accounts)), clock_(clock) {}

  std::vector<credentials::Account> accounts() const override {
    // Calling an empty std::function throws, so a missing account reader is answered with an empty
    // list.
    return accounts_ ? accounts_() : std::vector<credentials::Account>{};
  }
  std::vector<memory::MemoryRecord> memories(const stdfs::path& root) const override {
    auto records = memory::load_memory_store(root);
    return records ? std::move(*records) : std::vector<memory::MemoryRecord>{};
  }
  std::uint64_t memory_corpus_hash(const stdfs::path& root) const override {
    return recall::memory_corpus_hash(root, clock());
  }
  std::optional<stdfs::path> team_folder(const stdfs::path& workspace) const override {
    stdfs::path folder = memory::team_dir(workspace);
    std::error_code ec;
    // The error_code overload does not throw on a filesystem error; an unreadable path then counts
    // as no team folder.
    if (!stdfs::is_directory(folder, ec)) return std::nullopt;
    return folder;
  }
  std::vector<memory::MemoryRecord> team_memories(const stdfs::path& folder) const override {
    return memory::read_memory_folder(folder);
  }
  std::vector<RecallArtifact> artifacts(const stdfs::path& workspace) const override {
    std::vector<RecallArtifact> out;
    for (const auto& a : recall::load_artifacts(workspace)) {
      out.push_back(RecallArtifact{a.id, a.slug, a.title, std::string(recall::to_text(a.kind)), a.updated_at,
                                   a.usage_count});
    }
    return out;
  }
  std::optional<std::string> artifact_body(const stdfs::path& workspace,
                                           const RecallArtifact& artifact) const override {
    return recall::read_artifact_body(workspace, artifact.slug);
  }
  std::vector<RecallPassage> passages(const std::string& title, const std::string& body) const override {
    std::vector<RecallPassage> out;
    for (auto& p : recall::split_artifact_passages(title, body)) out.push_back(RecallPassage{std::move(p.heading), std::move(p.text)});
    return out;
  }
  std::uint64_t artifact_corpus_hash(const stdfs::path& workspace) const override {
    return recall::artifact_corpus_hash(workspace, clock());
  }
  // The memory graph is brain maintenance's (`use_maintenance_edges`).
  std::vector<Edge> edges(const stdfs::path&) const override { return {}; }
  std::optional<stdfs::path> edges_path(const stdfs::path&) const override { return std::nullopt; }

 private:
  const Clock& clock() const { return clock_ != nullptr ? *clock_ : system_clock(); }

  std::function<std::vector<credentials::Account>()> accounts_;
  const Clock* clock_;
};

// Overrides only the two edge reads; the rest pass through to the backend underneath. The graph is
// held by shared ownership, so it stays alive for as long as this layer does.
class MaintenanceEdgesBackend final : public LayeredRecallBackend {
 public:
  MaintenanceEdgesBackend(std::shared_ptr<const RecallBackend> under, std::shared_ptr<MemoryGraph> graph)
      : LayeredRecallBackend(std::move(under)), graph_(std::move(graph)) {}

  std::vector<Edge> edges(const stdfs::path& workspace) const override { return graph_->load_edges(workspace); }
  // This has to name the file that the graph's edges come from, because its signature keys the
  // graph context; a different path would let changed edges go unnoticed.
  std::optional<stdfs::path> edges_path(const stdfs::path& workspace) const override {
    return brain_dir(workspace) / "edges.json";
  }

 private:
  std::shared_ptr<MemoryGraph> graph_;
};

}  // namespace

RecallSources default_recall_sources(std::optional<stdfs::path> config_dir, std::optional<stdfs::path> global_brain,
                                     std::function<std::vector<credentials::Account>()> accounts, const Clock* clock) {
  RecallSources sources;
  sources.clock = clock;
  sources.global_brain = std::move(global_brain);
  sources.config_dir = std::move(config_dir);
  // The backend gets the same clock pointer as the sources, so hashes and ranking measure time
  // alike.
  sources.backend = std::make_shared<StoreRecallBackend>(std::move(accounts), clock);
  return sources;
}

void use_maintenance_edges(RecallSources& sources, const MaintenanceServices* maintenance) {
  if (maintenance == nullptr || !maintenance->graph) return;
  // The old backend moves into the new layer before the pointer is replaced. Copies of the sources
  // made earlier keep the old backend, so call this before handing the sources to a RecallService.
  // A second call adds another layer, whose graph then answers.
  sources.backend = std::make_shared<MaintenanceEdgesBackend>(std::move(sources.backend), maintenance->graph);
}

// Both callbacks capture this and read the sources_ member at call time, not the constructor's
// argument, which has been moved from. They would dangle if the object were copied or moved
// elsewhere. sources_ is declared before indexes_, so it is ready first and destroyed last.
RecallService::RecallService(RecallSources sources, embed::RemoteEmbeddingDeps embedding_deps)
    : sources_(std::move(sources)),
      embeddings_(std::move(embedding_deps)),
      indexes_(RecallIndexSource{
          [this](const stdfs::path& workspace) { return recall_fingerprint(workspace, sources_); },
          [this](const stdfs::path& workspace) {
            return build_recall_index(workspace, recall_embedding_switch(workspace, sources_), sources_);
          }}) {}

SharedRecallIndex RecallService::index_for(const stdfs::path& workspace) { return indexes_.get(workspace); }

std::vector<RecallHit> RecallService::recall_memories(const stdfs::path& workspace, std::string_view query,
                                                      std::size_t max_count) {
  // The local shared pointer keeps the index alive through scoring and ranking, even if the cache
  // lets go of it meanwhile.
  auto index = index_for(workspace);
  auto scores = score_recall_query(*index, query, runtime());
  if (!scores) return {};
  return rank_recall_hits(*index, *scores, query, false, max_count);
}

std::vector<RecallInspection> RecallService::inspect(const stdfs::path& workspace, std::string_view query,
                                                     std::size_t max_count) {
  auto index = index_for(workspace);
  return inspect_recall(*index, query, max_count, runtime());
}

}  // namespace vessarin::brain::index
