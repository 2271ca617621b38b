/*
 * Builds one recall index from the project, global and team memories and the artifacts' passages,
 * in that order. Each entry first gets a local vector from the cache of the embeddings file,
 * computed when missing. If a provider is configured and its learned vectors cover the entries,
 * they then replace the local ones in a single step. The edge graph and the token counts come
 * last, because they read the finished entry list. Newly computed local vectors are written back
 * for later builds.
 */
#include "brain/index/build.hpp"

#include <cmath>

#include <nlohmann/json.hpp>

#include "brain/base/embedding.hpp"
#include "brain/base/layout.hpp"
#include "brain/base/write_lock.hpp"
#include "brain/embed/vectors.hpp"
#include "brain/index/graph.hpp"
#include "recall/embedding_cache.hpp"
#include "util/env.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace vessarin::brain::index {

namespace build_detail {

// A file that is absent, unreadable or malformed counts as an empty map, so the build goes on. For
// the local vectors this means embedding each text anew; for the learned ones it means keeping the
// local vectors.
embed::EmbeddingMap read_map(const stdfs::path& path) {
  std::error_code ec;
  if (!stdfs::exists(path, ec)) return {};
  auto text = read_to_string_with_retry(path);
  if (!text) return {};
  return embed::parse_embedding_map(*text).value_or(embed::EmbeddingMap{});
}

void add_memories(RecallIndex& index, const std::vector<memory::MemoryRecord>& records, memory::MemoryOrigin origin,
                  float origin_weight, bool skip_events, embed::LocalEmbeddingCache& cache, const Clock& clock) {
  for (const auto& record : records) {
    if (skip_events && record.kind == memory::MemoryKind::Event) continue;
    // Being in force depends on the clock, so a record can enter or leave the index without its
    // file changing. The fingerprint hashes the same answer for that reason.
    if (!memory::memory_in_force(record, origin, clock)) continue;
    RecallEntry entry;
    entry.key = memory_key(record.id, origin);
    entry.kind_name = std::string(memory::to_text(record.kind));
    entry.text = record.text;
    entry.last_recalled_at = record.last_recalled_at;
    entry.updated_at = record.updated_at;
    entry.vector = embed::document_embedding(cache, record.text);
    // Tokens come from the record's wider search text, while the vector above covers its plain
    // text only.
    entry.tokens = keyword_token_set(memory_search_text(record));
    entry.recall_count = record.recall_count;
    entry.outcome_count = record.outcome_count;
    entry.origin_weight = origin_weight;
    entry.lifecycle = memory::memory_recall_class(record, clock);
    entry.salience = record.salience.value_or(0);
    index.entries.push_back(std::move(entry));
  }
}

}  // namespace build_detail

LearnedBounds learned_bounds(bool embedding_switch, float env_low, float env_high) {
  if (!embedding_switch) return {0.0F, 1.0F};
  LearnedBounds bounds{std::max(env_low, 0.0F), env_high};
  // Tests env_low itself, because the clamp above turns minus infinity into 0 and would hide it.
  // One bad bound replaces both: low 0.95 with high 0.9 gives 0.62 and 0.9, whereas low -0.2 with
  // high 0.9 is kept as 0 and 0.9.
  if (!std::isfinite(env_low) || !std::isfinite(bounds.high) || !(bounds.high > bounds.low)) {
    bounds = {kDefaultLearnedLow, kDefaultLearnedHigh};
  }
  return bounds;
}

RecallIndex build_recall_index(const stdfs::path& workspace, bool embedding_switch, const RecallSources& sources) {
  const Clock& clock = sources.clock_ref();
  RecallIndex index;
  index.workspace_root = workspace;
  const LearnedBounds bounds = learned_bounds(embedding_switch, env_f32("VESSARIN_LEARNED_LO", kDefaultLearnedLow),
                                              env_f32("VESSARIN_LEARNED_HI", kDefaultLearnedHigh));
  index.learned_low = bounds.low;
  index.learned_high = bounds.high;
  index.mmr_lambda = env_f32("VESSARIN_MMR_LAMBDA", 1.0F);
  if (auto raw = env::text("VESSARIN_LTR_WEIGHTS")) {
    // Weights that do not parse leave custom_weights and weights as the index was created with.
    if (auto weights = parse_rank_weights(*raw)) {
      index.custom_weights = true;
      index.weights = *weights;
    }
  }
  std::optional<embed::EmbeddingProvider> provider;
  if (embedding_switch) provider = sources.provider();

  embed::LocalEmbeddingCache cache;
  cache.vectors = build_detail::read_map(recall::embeddings_cache_path(workspace));
  const embed::EmbeddingMap learned = provider ? build_detail::read_map(recall::learned_embeddings_path(workspace))
                                               : embed::EmbeddingMap{};

  if (const RecallBackend* reads = sources.backend.get()) {
    build_detail::add_memories(index, reads->memories(workspace), memory::MemoryOrigin::Project, 1.0F, false, cache,
                               clock);
    if (sources.global_brain) {
      build_detail::add_memories(index, reads->memories(*sources.global_brain), memory::MemoryOrigin::Global, 0.9F,
                                 true, cache, clock);
    }
    if (auto folder = reads->team_folder(workspace)) {
      build_detail::add_memories(index, reads->team_memories(*folder), memory::MemoryOrigin::Team, 0.95F, true,
                                 cache, clock);
    }
    for (const auto& artifact : reads->artifacts(workspace)) {
      auto body = reads->artifact_body(workspace, artifact);
      // An artifact whose body cannot be read is left out altogether, title included.
      if (!body) continue;
      for (auto& passage : reads->passages(artifact.title, *body)) {
        RecallEntry entry;
        entry.key = artifact_key(artifact.id);
        entry.kind_name = artifact.kind_name;
        entry.title = artifact.title;
        std::string search = artifact.id + " " + artifact.slug + " " + artifact.title;
        if (passage.heading) search += " " + *passage.heading;
        search += " " + passage.text;
        entry.tokens = keyword_token_set(search);
        // Must run before the next line moves the passage text away; the search string above has
        // already copied it.
        entry.vector = embed::document_embedding(cache, passage.text);
        entry.text = std::move(passage.text);
        entry.heading = std::move(passage.heading);
        entry.updated_at = artifact.updated_at;
        entry.recall_count = artifact.usage_count;
        index.entries.push_back(std::move(entry));
      }
    }
  }

  if (provider && !index.entries.empty()) {
    const std::string signature = embed::embedding_provider_signature(
        *provider, sources.backend ? sources.backend->accounts() : std::vector<credentials::Account>{});
    std::vector<std::string> texts;
    texts.reserve(index.entries.size());
    for (const auto& entry : index.entries) texts.push_back(entry.text);
    // Texts go in entry order, so vector i belongs to entry i. On a miss no entry is touched,
    // which keeps local and learned vectors from mixing in one index.
    if (auto vectors = recall::lookup_cached_embeddings(learned, signature, texts)) {
      for (std::size_t i = 0; i < vectors->size(); ++i) index.entries[i].vector = std::move((*vectors)[i]);
      index.provider = provider;
      index.provider_signature = signature;
      index.provider_in_use = true;
    }
  }

  if (cache.changed) {
    // The result of the write is ignored: the index in memory is already complete, and a lost file
    // only means embedding those texts again.
    if (ensure_brain_layout(workspace, clock)) {
      (void)write_file_atomically(recall::embeddings_cache_path(workspace), recall::write_embedding_map(cache.vectors),
                                clock, /*sync=*/false);
    }
  }

  auto edges = sources.backend ? sources.backend->edges(workspace) : std::vector<Edge>{};
  auto [adjacency, superseded] = build_recall_adjacency(index.entries, edges, clock.now_ms());
  index.default_adjacency = std::move(adjacency);
  index.default_superseded = std::move(superseded);
  for (const auto& entry : index.entries) {
    // Counts entries, not artifacts: a token found in three passages of one artifact adds 3.
    for (const auto& token : entry.tokens) index.document_frequencies[token] += 1;
  }
  return index;
}

}  // namespace vessarin::brain::index
