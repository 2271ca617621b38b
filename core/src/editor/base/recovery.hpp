// The store of unsaved text: a copy of every document with unsaved changes in
// the project's state folder (".vessarin/editor-recovery", one compact JSON
// file per document), so text typed but never saved survives a crash or a
// forced exit. The periodic step writes it, opening a file reads it back,
// and a save or a close removes the document's copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "editor/base/file_tab.hpp"
#include "util/result.hpp"

namespace vessarin {
class Clock;
}

namespace vessarin::editor {

namespace stdfs = std::filesystem;

// A text longer than this (in UTF-8 bytes) is neither stored nor restored.
inline constexpr std::size_t kRecoveryTextLimit = 2'097'152;
// Pruning keeps files at most this old (by modification time)...
inline constexpr std::int64_t kRecoveryMaxAgeMs = 604'800'000;
// ...and of those only the newest, while they add up to no more than this.
inline constexpr std::size_t kRecoveryFilesKept = 32;
inline constexpr std::uint64_t kRecoveryBytesKept = 16'777'216;

// One stored copy, keys in this order: "path" (the recovery key),
// "updated_unix" (whole seconds since the epoch, 0 before it), "text".
struct RecoveryFile {
  std::string path;
  std::uint64_t updated_unix = 0;
  std::string text;
};
std::string serialize_recovery_file(const RecoveryFile& file);
// All three keys are required, each once, with their JSON types (a string,
// an integer of 0 or more, a string); other keys are skipped.
Result<RecoveryFile> parse_recovery_file(std::string_view json);

// The folder whose state folder holds the document's copy: the workspace
// root when one is open (for every document, one outside it too); else the
// nearest folder, from the document path itself upwards, holding an entry
// ".vessarin" or else ".git"; none: the document has no store.
std::optional<stdfs::path> recovery_root(const std::optional<stdfs::path>& workspace_root, const stdfs::path& path);
// root/.vessarin/editor-recovery.
stdfs::path recovery_dir(const stdfs::path& root);
// The path's text, unchanged but for invalid UTF-8 (replaced): paths here are
// case-sensitive and "\" is a file-name character, so two paths that differ
// in case or slashes are two documents.
std::string recovery_key(const stdfs::path& path);
// FNV-1a 64 of the path's bytes (the key's bytes for a UTF-8 path; a path
// that is not UTF-8 is hashed as it is, so two such paths never share a
// file) as 16 lower-case hex digits, then ".json".
std::string recovery_file_name(const stdfs::path& path);
stdfs::path recovery_file_path(const stdfs::path& root, const stdfs::path& path);

// Deletes the document's copy in the root's store; every failure is ignored.
void remove_recovery_file(const stdfs::path& root, const stdfs::path& path);
// The same with the root found by recovery_root (nothing without one).
void remove_recovery_file_for(const std::optional<stdfs::path>& workspace_root, const stdfs::path& path);

// Deletes the ".json" files of `dir` modified more than seven days before
// `now_ms`, then, newest first, every file from the 33rd on and every file at
// which the running total of sizes passes 16 MiB. Failures are ignored.
void prune_recovery_dir(const stdfs::path& dir, std::int64_t now_ms);

// Writes one document's copy: folder, pruning, then the file (0600: unsaved
// text may hold secrets). Nothing is written for a text over the limit.
// The error texts are the writer's diagnostics; nothing shows them.
Status write_recovery_file(const stdfs::path& root, const stdfs::path& path, std::string_view text, const Clock& clock);

// Whether the tab's text should be stored now: a Text tab with unsaved
// changes whose version has not been stored yet.
bool recovery_write_due(const EditorTab& tab);
// The writer for one tab: when due and the tab has a store, writes its copy
// and records the version stored; any failure leaves the tab to be tried at
// the next check.
void write_recovery_files(EditorTab& tab, const std::optional<stdfs::path>& workspace_root, const Clock& clock);

enum class RestoreOutcome : std::uint8_t {
  NotApplicable,  // not a Text tab loaded from disk, or no store
  NoCopy,         // no copy, or it cannot be read
  TooLarge,       // a copy over the limit: ignored, left in place
  MovedAside,     // a damaged copy: moved aside, never replaced by the writer
  RemovedEqual,   // the copy equals the text: removed
  Restored,       // the copy's text replaced the document's
};
struct RestoreResult {
  RestoreOutcome outcome = RestoreOutcome::NotApplicable;
  std::optional<stdfs::path> moved_to;  // MovedAside: where the damaged copy went
  std::string problem;                  // MovedAside: why it was refused
};

// Puts back the unsaved text the store kept for a tab just loaded: a copy
// that differs from the text replaces it (the tab shows unsaved changes, with
// an empty history); a copy equal to it is removed. A copy that is not UTF-8
// or not a valid record is moved aside ("<name>.corrupt-<ms>") so the next
// write cannot silently replace what it held.
RestoreResult restore_recovery(EditorTab& tab, const std::optional<stdfs::path>& workspace_root, const Clock& clock);

}  // namespace vessarin::editor
