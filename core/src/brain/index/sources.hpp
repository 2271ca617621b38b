// What recall reads of a brain: the memory stores, the team folder, the
// artifacts and their bodies, the memory graph, the corpus hashes, the
// embedding files and the operator's embedding provider. The reads are one
// `RecallBackend`: the engine's reads the stores themselves
// (`default_recall_sources`), tests layer a fake over it. Without a backend
// every read is absent: no records, no artifacts, no edges, hash 0.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "brain/base/edge.hpp"
#include "brain/embed/provider.hpp"
#include "credentials/accounts.hpp"
#include "memory/record.hpp"
#include "util/time.hpp"

namespace vessarin::brain::index {

namespace stdfs = std::filesystem;

// An artifact as recall sees it.
struct RecallArtifact {
  std::string id;
  std::string slug;
  std::string title;
  std::string kind_name;  // "guide", "runbook", ...
  std::string updated_at;
  std::uint32_t usage_count = 0;
};

struct RecallPassage {
  std::optional<std::string> heading;
  std::string text;
};

// The reads themselves. Every copy of the sources shares one backend, which
// may be read from several threads at once.
class RecallBackend {
 public:
  virtual ~RecallBackend() = default;
  // The accounts store, read again for every provider signature.
  virtual std::vector<credentials::Account> accounts() const = 0;
  // The records of a brain root's memory store; an empty list on any error.
  virtual std::vector<memory::MemoryRecord> memories(const stdfs::path& root) const = 0;
  // The stamped structural hash of a brain root's memory store; 0 when it
  // cannot be had.
  virtual std::uint64_t memory_corpus_hash(const stdfs::path& root) const = 0;
  // The workspace's team folder when it exists.
  virtual std::optional<stdfs::path> team_folder(const stdfs::path& workspace) const = 0;
  // The records of a team folder, one per ".json" file.
  virtual std::vector<memory::MemoryRecord> team_memories(const stdfs::path& folder) const = 0;
  // The workspace's artifacts in stored order; an empty list on any error.
  virtual std::vector<RecallArtifact> artifacts(const stdfs::path& workspace) const = 0;
  virtual std::optional<std::string> artifact_body(const stdfs::path& workspace,
                                                   const RecallArtifact& artifact) const = 0;
  virtual std::vector<RecallPassage> passages(const std::string& title, const std::string& body) const = 0;
  virtual std::uint64_t artifact_corpus_hash(const stdfs::path& workspace) const = 0;
  // The edges of the workspace's memory graph; an empty list when missing.
  virtual std::vector<Edge> edges(const stdfs::path& workspace) const = 0;
  // The file the edges are read from (its signature keys the graph context).
  virtual std::optional<stdfs::path> edges_path(const stdfs::path& workspace) const = 0;
};

// Reads through another backend (none: every read is absent), for a backend
// that changes a few of its reads and keeps the rest.
class LayeredRecallBackend : public RecallBackend {
 public:
  explicit LayeredRecallBackend(std::shared_ptr<const RecallBackend> under) : under_(std::move(under)) {}

  std::vector<credentials::Account> accounts() const override {
    return under_ ? under_->accounts() : std::vector<credentials::Account>{};
  }
  std::vector<memory::MemoryRecord> memories(const stdfs::path& root) const override {
    return under_ ? under_->memories(root) : std::vector<memory::MemoryRecord>{};
  }
  std::uint64_t memory_corpus_hash(const stdfs::path& root) const override {
    return under_ ? under_->memory_corpus_hash(root) : 0;
  }
  std::optional<stdfs::path> team_folder(const stdfs::path& workspace) const override {
    return under_ ? under_->team_folder(workspace) : std::nullopt;
  }
  std::vector<memory::MemoryRecord> team_memories(const stdfs::path& folder) const override {
    return under_ ? under_->team_memories(folder) : std::vector<memory::MemoryRecord>{};
  }
  std::vector<RecallArtifact> artifacts(const stdfs::path& workspace) const override {
    return under_ ? under_->artifacts(workspace) : std::vector<RecallArtifact>{};
  }
  std::optional<std::string> artifact_body(const stdfs::path& workspace,
                                           const RecallArtifact& artifact) const override {
    return under_ ? under_->artifact_body(workspace, artifact) : std::nullopt;
  }
  std::vector<RecallPassage> passages(const std::string& title, const std::string& body) const override {
    return under_ ? under_->passages(title, body) : std::vector<RecallPassage>{};
  }
  std::uint64_t artifact_corpus_hash(const stdfs::path& workspace) const override {
    return under_ ? under_->artifact_corpus_hash(workspace) : 0;
  }
  std::vector<Edge> edges(const stdfs::path& workspace) const override {
    return under_ ? under_->edges(workspace) : std::vector<Edge>{};
  }
  std::optional<stdfs::path> edges_path(const stdfs::path& workspace) const override {
    return under_ ? under_->edges_path(workspace) : std::nullopt;
  }

 private:
  std::shared_ptr<const RecallBackend> under_;
};

struct RecallSources {
  const Clock* clock = nullptr;  // null: the system clock
  // The global brain location; none when there is none.
  std::optional<stdfs::path> global_brain;
  // The per-user configuration folder of "embedding-provider.json".
  std::optional<stdfs::path> config_dir;
  // Shared by every copy; none: every read is absent.
  std::shared_ptr<const RecallBackend> backend;

  const Clock& clock_ref() const { return clock != nullptr ? *clock : system_clock(); }
  std::optional<embed::EmbeddingProvider> provider() const { return embed::load_embedding_provider(config_dir); }
};

}  // namespace vessarin::brain::index
