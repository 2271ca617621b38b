// What recall reads of a brain, as one set of small functions: the memory
// stores, the team folder, the artifacts and their bodies, the memory graph,
// the corpus hashes, the embedding files and the operator's embedding
// provider. The engine fills them with the stores' own readers
// (`default_recall_sources`); tests fill them with fixtures. A function left
// empty reads as absent: no records, no artifacts, no edges, hash 0.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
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

struct RecallSources {
  const Clock* clock = nullptr;  // null: the system clock
  // The global brain location; none when there is none.
  std::optional<stdfs::path> global_brain;
  // The per-user configuration folder of "embedding-provider.json".
  std::optional<stdfs::path> config_dir;

  // The accounts store, read again for every provider signature.
  std::function<std::vector<credentials::Account>()> accounts;
  // The records of a brain root's memory store; an empty list on any error.
  std::function<std::vector<memory::MemoryRecord>(const stdfs::path& root)> memories;
  // The stamped structural hash of a brain root's memory store; 0 when it
  // cannot be had.
  std::function<std::uint64_t(const stdfs::path& root)> memory_corpus_hash;
  // The workspace's team folder when it exists.
  std::function<std::optional<stdfs::path>(const stdfs::path& workspace)> team_folder;
  // The records of a team folder, one per ".json" file.
  std::function<std::vector<memory::MemoryRecord>(const stdfs::path& folder)> team_memories;
  // The workspace's artifacts in stored order; an empty list on any error.
  std::function<std::vector<RecallArtifact>(const stdfs::path& workspace)> artifacts;
  std::function<std::optional<std::string>(const stdfs::path& workspace, const RecallArtifact&)> artifact_body;
  std::function<std::vector<RecallPassage>(const std::string& title, const std::string& body)> passages;
  std::function<std::uint64_t(const stdfs::path& workspace)> artifact_corpus_hash;
  // The edges of the workspace's memory graph; an empty list when missing.
  std::function<std::vector<Edge>(const stdfs::path& workspace)> edges;
  // The file the edges are read from (its signature keys the graph context).
  std::function<std::optional<stdfs::path>(const stdfs::path& workspace)> edges_path;

  const Clock& clock_ref() const { return clock != nullptr ? *clock : system_clock(); }
  std::optional<embed::EmbeddingProvider> provider() const { return embed::load_embedding_provider(config_dir); }
};

}  // namespace vessarin::brain::index
