// Creating memories and finding them again across brains:
//   - remember_memory stores one new record; remember_or_reinforce_memory
//     first looks for a near-duplicate (hashed text embedding, cosine >= 0.93)
//     among the active, non-event memories no mission owns and strengthens it
//     instead, so repetition reinforces rather than piles up;
//   - record_event_memory stores the event memory of a finished mission;
//   - derive_summary and normalize_tags shape every new record;
//   - read_memory_folder reads a folder of one-record files (the team folder);
//   - resolve_memory_by_id finds an id in the project, global and team brains.
// Every change is one load-change-save under the root's brain write lock, held
// from before the load until after the consolidation pass, so two runs or two
// processes remembering the same text at once store it once.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "memory/record.hpp"
#include "memory/store.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace vessarin {
class Clock;
}
namespace vessarin::brain {
struct MaintenanceServices;
}

namespace vessarin::memory {

// What the operations are handed by their owner (the Engine, a test).
struct MemoryOpsEnv {
  // Dates records and paces lock retries; null: the system clock.
  const Clock* clock = nullptr;
  // The consolidation pass after a memory is added or retired; null (or a
  // service without it): no pass runs.
  const brain::MaintenanceServices* maintenance = nullptr;
  // The process's global brain folder; nullopt: the process has none.
  std::optional<stdfs::path> global_brain;

  const Clock& clock_or_system() const;
};

// Near-duplicate threshold of the local embedding (cosine similarity).
inline constexpr float kNearDuplicateSimilarity = 0.93f;
// Above this many records a remember creates without scanning for a twin.
inline constexpr std::size_t kNearDuplicateScanLimit = 4000;
inline constexpr std::size_t kSummaryMaxChars = 120;
inline constexpr const char* kEmptyMemoryText = "Memory text must not be empty.";

// The clock's time as RFC 3339 UTC with milliseconds and "Z".
std::string now_rfc3339_millis(const Clock& clock);

// Whitespace runs collapsed to one space and trimmed; "Untitled memory" when
// nothing is left; else the first sentence (up to the first ".", "!" or "?"
// followed by a space or the end) when it has 1 to 120 characters; else the
// whole text when it has at most 120; else its first 117 characters, trailing
// whitespace removed, and "...". Characters are Unicode scalar values.
std::string derive_summary(std::string_view text);

// Each tag trimmed, empty ones dropped, later exact duplicates dropped, in
// order of first occurrence.
std::vector<std::string> normalize_tags(const std::vector<std::string>& tags);

// A fresh active record touching no file: id "mem_" + a random UUID, the
// kind and text as given, summary and tags derived, createdAt, updatedAt and
// validFrom one reading of the clock, provenance agent/capture.
MemoryRecord new_memory_record(MemoryKind kind, std::string_view text, const std::vector<std::string>& tags,
                               const Clock& clock);

// The records of `folder`'s entries whose extension is exactly "json", in
// listing order, not recursing; entries that cannot be read or parsed (a
// folder named "x.json" among them) are skipped; an unlistable folder gives none.
std::vector<MemoryRecord> read_memory_folder(const stdfs::path& folder);

// load_memory_store, or no records on any error (readers that must not fail).
std::vector<MemoryRecord> load_project_memories(const stdfs::path& root);

// The trimmed text with its absolute paths made portable relative to `root`.
std::string portable_memory_text(std::string_view text, const stdfs::path& root);

// Appends one record to the root's store and, after a successful save, runs
// the consolidation pass. The caller holds the root's brain write lock.
Status append_memory_record(const stdfs::path& root, const MemoryRecord& record, const MemoryOpsEnv& env);

// Stores a new record of the kind, text (trimmed, made portable) and tags
// under the root's lock, then runs the consolidation pass. Errors: the lock's,
// "Memory text must not be empty.", the store's load or save error.
Result<MemoryRecord> remember_memory(const stdfs::path& root, MemoryKind kind, std::string_view text,
                                     const std::vector<std::string>& tags, const MemoryOpsEnv& env = {});

struct RememberOutcome {
  enum class Kind { Created, Reinforced };
  Kind kind = Kind::Created;
  MemoryRecord record;  // the new record, or the existing one as saved
  bool reinforced() const { return kind == Kind::Reinforced; }
};

// remember_memory unless a near-duplicate exists (see the top). Reinforcing
// raises recallCount by one (held at the 32-bit maximum), sets lastRecalledAt
// and updatedAt to now and appends the new normalized tags it lacks; kind,
// text and summary stay. Ties in similarity go to the later record.
Result<RememberOutcome> remember_or_reinforce_memory(const stdfs::path& root, MemoryKind kind, std::string_view text,
                                                     const std::vector<std::string>& tags,
                                                     const MemoryOpsEnv& env = {});

// Stores an event memory: related files made portable, the related artifact
// references (when any) under the extra key "relatedArtifacts", a non-blank
// mission id (trimmed) under "missionId".
Result<MemoryRecord> record_event_memory(const stdfs::path& root, std::string_view text,
                                         const std::vector<std::string>& tags,
                                         const std::vector<std::string>& related_files,
                                         const std::vector<Json>& related_artifacts, std::string_view mission_id,
                                         const MemoryOpsEnv& env = {});

struct ResolvedMemory {
  MemoryRecord record;
  MemoryOrigin origin = MemoryOrigin::Project;
};

// Searches the given origin, or project, global and team in that order. In
// each, the first record with the id counts when it is in force there.
// Errors: "Memory {id} exists in more than one brain; pass origin (project,
// global, or team)." and "Memory {id} is not visible (missing, private,
// expired, or superseded).". Without a global brain, origin global finds nothing.
Result<ResolvedMemory> resolve_memory_by_id(const stdfs::path& workspace, std::optional<MemoryOrigin> origin,
                                            std::string_view id, const MemoryOpsEnv& env = {});

}  // namespace vessarin::memory
