// The artifact store: a project brain's long-form documents (guides,
// runbooks, references, checklists, code templates, patterns, mission
// retrospectives). Each artifact has a metadata record in
// ".vessarin/brain/artifacts.json" and a Markdown body named after its slug in
// ".vessarin/brain/artifacts".
//
// Using the store:
//   - Read (recall, the briefing): load_artifacts(workspace). No lock; any
//     problem gives an empty list and leaves the file as it is.
//   - Change: hold the brain write lock across load, change and save;
//     with_artifacts(workspace, change, clock, notices) does exactly that. Its
//     load is strict: a store that does not parse is moved aside as
//     "artifacts.json.corrupt-<ms>", the operator is told, and the change is
//     not applied, so a one-entry list never lands on top of a store that
//     could not be read.
//   - save_artifacts refuses to replace a store file that does not parse, and
//     writes the corpus stamp after every save (corpus_hash.hpp reads it).
//   - Bodies are read only from inside the artifacts folder: a slug that
//     could name another file, or a body that is a link leading out, gives
//     no body.
//
// What the area holds (core/ARCHITECTURE.md points here):
// What recall reads of a brain: the artifact store (`Artifact` records in artifacts.json, loaded leniently by
// `load_artifacts` for readers and strictly by `with_artifacts` for editors, which moves a damaged store aside and
// tells the operator; bodies read only from inside the artifacts folder; `split_artifact_passages`), the corpus
// hashes of the memory and artifact stores answered from their stamps in `.vessarin/brain/.index` while the store
// file is unchanged, and that folder's embedding cache files (keys, the compact map, `lookup_cached_embeddings`).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "util/result.hpp"

namespace vessarin {
class Clock;
class NoticeSink;
}  // namespace vessarin

namespace vessarin::recall {

namespace stdfs = std::filesystem;

// ---- records ----

// Stored by name; the order is the ordinal order.
enum class ArtifactKind : std::uint8_t { Guide, Runbook, Reference, Checklist, CodeTemplate, Pattern, Retrospective };
// "guide", "runbook", "reference", "checklist", "code-template", "pattern", "retrospective".
std::string_view to_text(ArtifactKind kind);
std::optional<ArtifactKind> parse_artifact_kind(std::string_view text);

// Where an artifact came from; stored as an object tagged by "kind" with
// snake-case keys inside.
struct MissionRetrospectiveSource {  // "mission-retrospective"
  std::string mission_id;
  std::optional<std::string> campaign_id;
  std::optional<std::string> thread_id;
  std::optional<std::string> completed_at;
  bool operator==(const MissionRetrospectiveSource&) const = default;
};
struct MemoryPromotionSource {  // "memory-promotion"
  std::string memory_id;        // the memory record it was promoted from
  bool operator==(const MemoryPromotionSource&) const = default;
};
struct ManualSource {  // "manual"
  bool operator==(const ManualSource&) const = default;
};
using ArtifactSource = std::variant<MissionRetrospectiveSource, MemoryPromotionSource, ManualSource>;

struct ArtifactProvenance {
  std::optional<std::string> created_by_agent;
  std::optional<std::string> created_by_session;
  std::vector<std::string> evidence;
  std::vector<std::string> linked_memories;  // memory record ids
  std::vector<std::string> linked_files;     // workspace paths
  std::vector<std::string> skills;           // skill slugs
  bool operator==(const ArtifactProvenance&) const = default;
};

struct Artifact {
  std::string id;
  std::string title;
  ArtifactKind kind = ArtifactKind::Guide;
  std::string slug;  // names the body file (slug + ".md")
  std::vector<std::string> tags;
  std::uint32_t version = 1;
  std::uint32_t usage_count = 0;
  // Kept finite by the code that sets it; the writer stores a non-finite
  // value as 0.5, since the reader would refuse a null and with it the whole store.
  float quality = 0.5f;
  std::string created_at;
  std::string updated_at;
  std::optional<ArtifactSource> source;
  ArtifactProvenance provenance;
  bool operator==(const Artifact&) const = default;
};

// The whole of artifacts.json.
struct ArtifactStoreFile {
  std::uint32_t schema_version = 1;
  std::vector<Artifact> artifacts;
};

// Reads the text of artifacts.json: an object with "schemaVersion" and
// "artifacts" (both optional). A missing required key ("missing field `id`"),
// a key given twice ("duplicate field `kind`"), a wrong type or an unknown
// kind fails the whole file (InvalidData); unknown keys are ignored.
Result<ArtifactStoreFile> parse_artifact_store(std::string_view text);
// The compact store text ("schemaVersion" 1, then the list), one line feed at the end.
std::string artifact_store_text(const std::vector<Artifact>& artifacts);

// ---- files ----

// ".vessarin/brain/artifacts.json" and ".vessarin/brain/artifacts" under the workspace.
stdfs::path artifacts_json_path(const stdfs::path& workspace);
stdfs::path artifacts_dir(const stdfs::path& workspace);

// The body file of a slug, "<artifacts folder>/<slug>.md"; nullopt for a slug
// that could name a file elsewhere: empty, absolute, holding "/", "\" or
// "..", or starting with "." (slugs come from a file a repository can ship).
// Pure.
std::optional<stdfs::path> artifact_path(const stdfs::path& workspace, std::string_view slug);

// The body, or nullopt on any error (missing file, refused slug, a body that
// is a link leading out of the artifacts folder, not UTF-8). A link to
// another body inside the folder is read.
std::optional<std::string> read_artifact_body(const stdfs::path& workspace, std::string_view slug);
std::optional<std::string> read_artifact_body(const stdfs::path& workspace, std::string_view slug, const Clock& clock);

// ---- load and save ----

// artifacts.json read and parsed, nothing moved: NotFound when it is
// missing, the read or parse error otherwise (parse errors are InvalidData).
// Reads through the workspace's confinement: a store or brain folder that is
// a link leading out of the workspace is refused.
Result<ArtifactStoreFile> read_artifact_store(const stdfs::path& workspace, const Clock& clock);

// The stored list, or an empty list on any failure; the file is left as it is.
std::vector<Artifact> load_artifacts(const stdfs::path& workspace);

// The stored list for code that will change it. Missing file: an empty list.
// A read error other than not-found: that error, nothing moved. A file that
// does not parse: moved aside as "artifacts.json.corrupt-<ms>" under the
// brain write lock, the operator told through `notices`, and an InvalidData
// error returned, so the caller does not save over what it could not read.
Result<std::vector<Artifact>> load_artifact_store(const stdfs::path& workspace, const Clock& clock,
                                                  const NoticeSink& notices);

// Replaces artifacts.json with the list (compact, atomic) and then writes
// the corpus stamp. The caller holds the brain write lock. Refuses (the
// parse error, nothing written) when the current file does not parse.
// Returns the layout's or the write's error; the old file then stays.
Status save_artifacts(const stdfs::path& workspace, const std::vector<Artifact>& artifacts);
Status save_artifacts(const stdfs::path& workspace, const std::vector<Artifact>& artifacts, const Clock& clock);

// Lock, strict load, change, save. An error from `change` cancels the save
// and is returned; so is a load or lock error.
Status with_artifacts(const stdfs::path& workspace, const std::function<Status(std::vector<Artifact>&)>& change,
                      const Clock& clock, const NoticeSink& notices);

// ---- structural hash and stamp ----

// SipHash-1-3 over the structural encoding of each artifact's id, slug,
// title, kind name and updatedAt; "usageCount" and the rest stay out, so the
// rewrites that follow recalls keep the hash. Empty list: 0xd1fba762150c532c.
std::uint64_t artifact_structural_hash(const std::vector<Artifact>& artifacts);

// ".vessarin/brain/.index/artifact-stamp.json".
stdfs::path artifact_stamp_path(const stdfs::path& workspace);
// Writes the stamp for the list just saved and artifacts.json as it is now.
// Failures are ignored: a missing or stale stamp costs one full read at the
// next corpus hash.
void write_artifact_stamp(const stdfs::path& workspace, const std::vector<Artifact>& artifacts);
void write_artifact_stamp(const stdfs::path& workspace, const std::vector<Artifact>& artifacts, const Clock& clock);

}  // namespace vessarin::recall
