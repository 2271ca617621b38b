// Taking a project memory out of recall or bringing it back without deleting
// anything: supersede, archive and restore. Each is one load-change-save of
// the workspace's memory store under its brain write lock, followed (after a
// successful save, lock still held) by the consolidation pass. The id is
// matched exactly after trimming surrounding whitespace; the first record
// with it is the one edited.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "memory/ops.hpp"
#include "memory/record.hpp"
#include "util/result.hpp"

namespace vessarin::memory {

// Status superseded, updatedAt now, invalidatedAt now unless it has one
// already; supersededBy stays. True when found and saved, false when no
// record has the id (nothing written).
Result<bool> supersede_memory(const stdfs::path& workspace, std::string_view id, const MemoryOpsEnv& env = {});

// Status archived, updatedAt now; nothing else (invalidatedAt stays unset).
Result<bool> archive_memory(const stdfs::path& workspace, std::string_view id, const MemoryOpsEnv& env = {});

struct RestoreOutcome {
  enum class Kind { Restored, NotFound, Conflict };
  Kind kind = Kind::NotFound;
  MemoryRecord record;            // Restored: the record as it now stands
  std::string id;                 // the requested id (trimmed)
  std::string active_correction;  // Conflict: the id of the active record that supersedes it
};

// Makes an archived or superseded record active again: invalidatedAt and
// supersededBy removed, a mission-owned record no longer retires with its
// mission, updatedAt now. An active record without invalidatedAt is returned
// as it is and nothing is written. Refused (Conflict, nothing changed) while
// the record's supersededBy names an active record of the store.
Result<RestoreOutcome> restore_memory(const stdfs::path& workspace, std::string_view id, const MemoryOpsEnv& env = {});

}  // namespace vessarin::memory
