// The brain's artifacts as the operator browses them: the store loaded with a
// search index over every body (so typing never reads a file), the filter
// the side bar's Artifacts view applies (kind switches, document filter,
// exact tag, a query), the tag cloud, and the texts a row shows (kind hover,
// relevance, version and use, recall chunks, provenance). Also the two
// slow actions behind the view's buttons: a new artifact and the rebuild of
// the recall index.
//
// Everything here but `load_artifact_list`, `create_listed_artifact` and
// `rebuild_artifact_index` is pure; those three touch the brain's files and
// belong on a worker thread.
//
// What the area holds (core/ARCHITECTURE.md points here):
// The list's filter (`filtered_artifacts`: newest `updatedAt` first, stable), the row texts
// (`artifact_provenance_lines` and the rest), `create_listed_artifact` under the brain write lock over
// `rpg::create_artifact`, and `rebuild_artifact_index`, which drops the stored text embeddings first. The window's
// Artifacts view (app/src/artifacts_view) runs the three slow calls as jobs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "recall/artifacts.hpp"
#include "util/result.hpp"

namespace vessarin {
class Clock;
class NoticeSink;
}  // namespace vessarin

namespace vessarin::brain::index {
struct RecallSources;
}  // namespace vessarin::brain::index

namespace vessarin::brain::artifact_list {

namespace stdfs = std::filesystem;

inline constexpr std::size_t kArtifactKindCount = 7;
// The kinds in the order of the kind picker and the kind switches.
inline constexpr std::array<recall::ArtifactKind, kArtifactKindCount> kArtifactKinds = {
    recall::ArtifactKind::Guide,     recall::ArtifactKind::Runbook,      recall::ArtifactKind::Reference,
    recall::ArtifactKind::Checklist, recall::ArtifactKind::CodeTemplate, recall::ArtifactKind::Pattern,
    recall::ArtifactKind::Retrospective};

// What the search and the rows know of one body, built when the store loads.
struct ArtifactBodyEntry {
  std::string lower_body;  // ASCII letters lower-cased
  std::size_t body_bytes = 0;
  std::size_t chunks = 0;  // recall passages of the title and body
  std::size_t summary_chunks = 0;
  std::size_t section_chunks = 0;
  std::size_t code_chunks = 0;
};
// By slug.
using ArtifactBodyIndex = std::unordered_map<std::string, ArtifactBodyEntry>;

// The entry of one body: none when the body is empty (nothing to index).
ArtifactBodyEntry index_artifact_body(std::string_view title, std::string_view body);

// One tag of the cloud with the number of artifacts carrying it.
struct TagCount {
  std::string tag;
  std::size_t count = 0;
  bool operator==(const TagCount&) const = default;
};

struct LoadedArtifacts {
  std::vector<recall::Artifact> artifacts;  // stored order
  ArtifactBodyIndex bodies;
  std::vector<TagCount> tags;  // the cloud over all of them
};

// The store and every readable body (a refused slug, a missing body or a
// body that is a link leading out of the brain counts as empty). A missing
// or damaged store gives an empty list.
LoadedArtifacts load_artifact_list(const stdfs::path& workspace);

// 0 all documents, 1 retrospectives, 2 distilled patterns.
enum class DocumentFilter : std::uint8_t { All = 0, Retrospectives = 1, DistilledPatterns = 2 };

struct ArtifactFilter {
  std::array<bool, kArtifactKindCount> kinds{true, true, true, true, true, true, true};
  DocumentFilter documents = DocumentFilter::All;
  std::optional<std::string> tag;
  bool operator==(const ArtifactFilter&) const = default;
};

// A mission closeout: kind retrospective, a "Retrospective:" pattern tagged
// "retrospective", or recorded from a mission.
bool is_retrospective(const recall::Artifact& artifact);
// The kind a row shows: retrospective for every retrospective.
recall::ArtifactKind shown_kind(const recall::Artifact& artifact);

// "manual", "memory promotion <id>", "mission retrospective <mission>
// <campaign> <thread>" (a missing part empty).
std::string artifact_source_text(const recall::Artifact& artifact);

// The artifacts that pass the filter and the query (already trimmed and
// lower-cased; empty passes all), newest `updatedAt` text first, equal
// stamps in stored order. The query is looked for in the lower-cased title,
// the kind's name, each lower-cased tag, the lower-cased source text and the
// body's index entry.
std::vector<const recall::Artifact*> filtered_artifacts(const std::vector<recall::Artifact>& artifacts,
                                                        const ArtifactBodyIndex& bodies,
                                                        const ArtifactFilter& filter, std::string_view query);

// The search field's text as the filter reads it.
std::string artifact_query(std::string_view search_text);

// Tags over all artifacts, most used first, then by name (bytes), at most `max`.
std::vector<TagCount> artifact_tag_cloud(const std::vector<recall::Artifact>& artifacts, std::size_t max = 12);

// The form's tags text: split at commas, trimmed, empty ones dropped.
std::vector<std::string> split_artifact_tags(std::string_view text);

// ---- row texts ----

// "{listed} of {total} artifact{s}", "s" unless total is 1.
std::string artifact_count_line(std::size_t listed, std::size_t total);
std::string_view document_filter_hover(DocumentFilter filter);
std::string artifact_kind_hover(const recall::Artifact& artifact);
// 0.2 x recency (30-day half-life) + 0.5 x min(uses / 10, 1), within 0..1.
float artifact_relevance(const recall::Artifact& artifact, std::int64_t now_ms);
// "v{} · {}x" and "version {} · recalled {} time{}".
std::string artifact_meta_label(const recall::Artifact& artifact);
std::string artifact_meta_hover(const recall::Artifact& artifact);
// "source: manual", "source: memory", "source: mission".
std::string artifact_source_chip(const recall::Artifact& artifact);
// The source and provenance, one line each.
std::string artifact_provenance_lines(const recall::Artifact& artifact);
// The chunk line after its icon: "no recall chunks" or "{n} chunk{s} · {parts}".
std::string artifact_chunk_line(const ArtifactBodyEntry* entry);
std::string artifact_chunk_hover(const ArtifactBodyEntry* entry);
// "{} bytes · artifacts/{slug}.md".
std::string artifact_size_label(const ArtifactBodyEntry* entry, std::string_view slug);

// ---- actions ----

struct NewArtifact {
  std::string title;
  recall::ArtifactKind kind = recall::ArtifactKind::Guide;
  std::string tags;  // the form's text
  std::string body;
};

// Stores the form's artifact (manual, no provenance) under the brain write
// lock; the lock's or the store's error otherwise.
Result<recall::Artifact> create_listed_artifact(const stdfs::path& workspace, const NewArtifact& form,
                                                const Clock& clock, const NoticeSink& notices);

// Drops the stored text embeddings (a failure is ignored), builds the recall
// index again from the brain's texts and returns how many artifact passages
// it holds.
std::size_t rebuild_artifact_index(const stdfs::path& workspace, const index::RecallSources& sources);

}  // namespace vessarin::brain::artifact_list
