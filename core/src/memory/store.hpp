// A brain's memory store: the list of MemoryRecords in
// "<root>/.vessarin/brain/memories.json", where root is a workspace root or
// the global brain root (the engine's `global_brain` option). Also what every
// memory feature derives from one record (lifecycle class, in force or not)
// and the structural hash the recall index compares.
//
// Using the store (later features build on this):
//   - Read: load_memory_store(root). No lock; a missing store (and missing
//     older ".vessarin/project-memories.json") is an empty list; any other
//     problem is an error and nothing is returned.
//   - Change: hold the lock across load, change and save:
//       auto lock = brain::BrainWriteLock::acquire(root);   // or with_memory_store
//       auto records = load_memory_store(root);              // change *records
//       save_memory_store(root, *records);                   // nests in the lock
//     with_memory_store(root, change) does exactly this.
//   - save_memory_store never overwrites a store it cannot read or parse: it
//     returns the same error and the file stays as it is.
//   - Repository-shipped stores are read and written only inside the root:
//     a store or brain folder that is a link leading out is refused.
//
// What the area holds (core/ARCHITECTURE.md points here):
// The memory store (`memory`: records, load and save, structural hash and recall stamp, lifecycle class, portable
// paths and project identity; the memory operations: remember and reinforce, event memories, summaries and tags,
// record edits (supersede, archive, restore), merging two memories (`memory/merge.hpp`), promotion to the global
// brain, resolving an id across brains, and the team folder's one checked path,
// `team_record_path`/`team_skill_path`, written only through `write_inside`, never through a link).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "memory/record.hpp"
#include "util/result.hpp"
#include "util/siphash.hpp"

namespace vessarin {
class Clock;
}

namespace vessarin::memory {

namespace stdfs = std::filesystem;

// ---- the store file ----

// "<root>/.vessarin/brain/memories.json".
stdfs::path memory_store_path(const stdfs::path& root);

// The records of a store file's text: {"schemaVersion": n, "memories": [...]}
// (or the array form [n, [...]]); other top-level keys are ignored. Errors are
// InvalidData with the reader's message.
Result<std::vector<MemoryRecord>> parse_memory_store(std::string_view text);
// The compact store text (schemaVersion 1, then the records), one line feed at the end.
std::string memory_store_text(const std::vector<MemoryRecord>& records);

// The records in file order. Reads memories.json, else the older
// project-memories.json; neither: an empty list. Unreadable, not UTF-8 or
// not a valid store: the error.
Result<std::vector<MemoryRecord>> load_memory_store(const stdfs::path& root);

// Replaces the stored list with `records` under the brain write lock (nested
// when the caller holds it): re-reads the current store first and returns
// its error instead of overwriting it, ensures the brain layout, writes
// atomically, then refreshes the recall stamp (failures there are ignored).
// The clock paces the lock's retries and dates a new brain.toml.
Status save_memory_store(const stdfs::path& root, const std::vector<MemoryRecord>& records, const Clock& clock);
Status save_memory_store(const stdfs::path& root, const std::vector<MemoryRecord>& records);

// Load, change, save under one hold of the lock. `change` edits the list in
// place; an error it returns cancels the save and is returned.
Status with_memory_store(const stdfs::path& root, const std::function<Status(std::vector<MemoryRecord>&)>& change,
                         const Clock& clock);

// ---- stamps and hashes ----

// A file's (length, modification seconds, nanoseconds) for stamps; nullopt
// when the metadata cannot be read or the time lies before 1970.
struct FileSignature {
  std::uint64_t len = 0;
  std::uint64_t mtime_secs = 0;
  std::uint32_t mtime_nanos = 0;
  bool operator==(const FileSignature&) const = default;
};
std::optional<FileSignature> file_signature(const stdfs::path& path);

// The structural-hash encoding over SipHash-1-3 (zero keys): texts are their
// bytes then 0xFF, lists their count (u64 little-endian) then the elements,
// optional values 0 or 1 then the value. The recall fingerprint and the
// artifact hash feed the same way.
class StructuralHasher {
 public:
  void text(std::string_view value);
  void texts(const std::vector<std::string>& values);
  void optional_text(const std::optional<std::string>& value);
  void byte(std::uint8_t value);
  void u64(std::uint64_t value);
  // Bytes as they are, with no count or end mark (the caller feeds the count).
  void raw(std::string_view bytes) { hasher_.write(bytes); }
  std::uint64_t finish() const { return hasher_.finish(); }

 private:
  SipHasher13 hasher_;
};

// The hash the recall index compares to notice a changed store. Reads the
// clock through the lifecycle class (a record that goes dormant changes it).
std::uint64_t memory_structural_hash(const std::vector<MemoryRecord>& records, const Clock& clock);

// "recall-stamp.json" in the brain's .index folder: {"version":2,
// "structuralHash":..,"fileLen":..,"fileMtimeSecs":..,"fileMtimeNanos":..}.
stdfs::path memory_recall_stamp_path(const stdfs::path& root);
// Writes the stamp for the saved list and the store file as it is now.
// Failures are ignored (a missing stamp only makes the index recompute).
void write_memory_recall_stamp(const stdfs::path& root, const std::vector<MemoryRecord>& records, const Clock& clock);

// ---- lifecycle ----

enum class MemoryOrigin : std::uint8_t { Project, Global, Team };
std::string_view to_text(MemoryOrigin origin);  // "project", "global", "team"

enum class MemoryLifecycleClass : std::uint8_t { Working, Durable, Episode, Dormant, Archived, Superseded };
std::string_view to_text(MemoryLifecycleClass value);  // "Working", "Durable", ...

// 120 days: an active lesson, fact, warning or skill nobody recalled or
// credited and not updated for this long is dormant.
inline constexpr std::int64_t kDormantAfterSeconds = 10'368'000;

// Tagged "retrospective", "timeline", "episode" or "history", or a summary
// or text starting "Episode:".
bool memory_is_episode(const MemoryRecord& record);
bool memory_is_dormant(const MemoryRecord& record, const Clock& clock);
MemoryLifecycleClass memory_recall_class(const MemoryRecord& record, const Clock& clock);
// Active, not invalidated, not private, valid from a time already passed,
// not past retainUntil, and unscoped or scoped to `origin` (ASCII case ignored).
bool memory_in_force(const MemoryRecord& record, MemoryOrigin origin, const Clock& clock);

}  // namespace vessarin::memory
