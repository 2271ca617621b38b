// The brain folder of a root (a workspace or the global brain): its fixed
// layout, the atomic replace every brain-file writer uses, and the file stamp
// caches compare. Writers hold the brain write lock (write_lock.hpp) around
// their load-change-save and call ensure_brain_layout before they write.
//
// What the area holds (core/ARCHITECTURE.md points here):
// The brain (`brain`: its write lock, folder layout and atomic replace, `read_inside`/`write_inside` for
// repository-shipped brain content, bundle categories and the backup manifest, views, brain tool call labels); the
// brain maintenance services (`brain/base/maintenance_services.hpp`, with the memory graph's interface and the
// `brain::Edge` record of `brain/base/edge.hpp`; the edge file `edges.json`, its reinforcement and decay in
// `brain/base/edge_store.hpp`; the report records `ConsolidationOutcome`, `ReviewCandidates` with
// `review_report_is_empty`, `MemoryScorecard`, and the automations store's interface); automations
// (`brain/base/automations.hpp`: `Automation`, `Schedule`, `parse_automation_schedule`, `describe_schedule`, shared by
// AutomationCreate and its approval question; the file's reader and writer, `due_automations`, `mark_fired`,
// `pause_automation`; the engine's `FileAutomationStore` in `brain/base/automation_store.hpp`).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace vessarin {
class Clock;
}

namespace vessarin::brain {

namespace stdfs = std::filesystem;

// The content of a new brain folder's ".gitignore" (68 bytes).
inline constexpr std::string_view kBrainGitignore =
    "# Derived, rebuildable from the text bundle. Do not commit.\n.index/\n";
inline constexpr std::string_view kDefaultEmbeddingModel = "deterministic-384-v1";

// ".vessarin/brain" inside `root`. Pure: touches nothing.
stdfs::path brain_dir(const stdfs::path& root);

// The text of a new brain.toml: five "key = value" lines (schema_version,
// brain_id, owner, embedding_model, created_at) with TOML string escaping.
std::string brain_toml_text(std::string_view brain_id, std::int64_t created_ms);

// Creates what is missing of the brain layout under `root`: the brain folder,
// its folders agents, skills, artifacts, threads and .index, ".gitignore" and
// "brain.toml" (both written once and never touched again), and moves a
// remaining ".vessarin/project-memories.json" into "memories.json" (the old
// file is renamed "project-memories.json.migrated"; a failed rename is
// ignored). Returns the first I/O error; what was created before it stays.
// `brain_id` names a new brain.toml's brain (empty: a fresh UUID); the
// clock gives its created_at.
Status ensure_brain_layout(const stdfs::path& root, const Clock& clock, std::string_view brain_id = {});
Status ensure_brain_layout(const stdfs::path& root);

// The temporary sibling write_file_atomically writes through for `target`
// and one `uuid`: "<stem>.<file name>.<uuid>.tmp" ("quests.quests.json.<uuid>.tmp";
// a name without an extension repeats whole: "notes.notes.<uuid>.tmp").
std::string atomic_temp_name(const stdfs::path& target, std::string_view uuid);

// Replaces `target` with `bytes` (readers see the old or the new content,
// never a mix) through fs::write_file_atomic and a temporary sibling created
// exclusively. Transient errors (is_transient_fs_error) are retried on the
// lock's schedule (2, 4, ... 64 ms, 12 attempts); other errors return at
// once. The target's folder must exist. No temporary file stays behind.
// `sync` flushes the file and its folder to disk before returning; derived
// files that can be rebuilt (stamps, caches) skip it.
Status write_file_atomically(const stdfs::path& target, std::string_view bytes, const Clock& clock,
                             bool sync = true);
Status write_file_atomically(const stdfs::path& target, std::string_view bytes);

// A file's last modification time (nanoseconds since the Unix epoch), size,
// inode and device from one metadata query (links followed); caches compare
// stamps to notice a changed file. The inode catches an atomic replace that
// keeps size and a coarse modification time: the replacement is a new file.
struct FileStamp {
  std::int64_t modified_ns = 0;
  std::uint64_t size = 0;
  std::uint64_t inode = 0;
  std::uint64_t device = 0;
  bool operator==(const FileStamp&) const = default;
};
// nullopt when the metadata cannot be read.
std::optional<FileStamp> file_stamp(const stdfs::path& path);

}  // namespace vessarin::brain
