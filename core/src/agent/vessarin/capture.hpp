// The capture paths of the memory tools beyond the plain remember: a
// temporary handoff bound to the mission this session claimed, a correction
// that supersedes earlier memories in the same save, and a capture into the
// workspace's team folder; with the argument readers they share.
//
// Every change is one load-change-save under the brain write lock of the
// store root (a team capture: of the team folder's workspace); an error
// changes nothing.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "memory/ops.hpp"
#include "memory/record.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace vessarin::relaunch {
class MissionBoard;
}

namespace vessarin::agent::vessarin {

namespace stdfs = std::filesystem;

// The kind a tool argument names: the word trimmed (every text argument of a
// brain tool is read trimmed, so " fact" is a fact) and ASCII lower-cased;
// "fact", "handoff", "warning", "skill", "open-question", "deferred" and
// "event" name their kinds, every other word (the empty one too) a lesson.
memory::MemoryKind parse_memory_kind(std::string_view word);

// For a JSON array, its string elements trimmed, in order, empty ones
// dropped (duplicates kept); anything else gives none.
std::vector<std::string> string_list_arg(const Json& value);

inline constexpr const char* kHandoffNeedsClaim =
    "Temporary handoff capture requires an active mission claimed by this session.";
inline constexpr const char* kHandoffMissionMissing = "Handoff owner mission not found.";
inline constexpr const char* kHandoffMissionInactive =
    "Temporary handoff capture requires an active, unarchived mission.";

// A handoff owned by the mission the session has claimed, retired when that
// mission completes successfully. Without a mission board no session holds a
// claim, so the capture is refused as unclaimed.
Result<memory::MemoryRecord> remember_temporary_handoff(relaunch::MissionBoard* board, const stdfs::path& root,
                                                        std::string_view session_id, std::string_view text,
                                                        const std::vector<std::string>& tags,
                                                        const memory::MemoryOpsEnv& env = {});

struct CorrectionOutcome {
  memory::MemoryRecord record;          // the new record
  std::vector<std::string> superseded;  // the ids it retired, in order
};

// Stores the new record and marks every listed record (ids trimmed, empty and
// repeated ones dropped; any status) superseded by it, all in one save. An id
// the store does not hold ("Memory {id} to supersede was not found.") or an
// empty list ("A replacement must supersede at least one memory.") changes
// nothing.
Result<CorrectionOutcome> remember_correction(const stdfs::path& root, memory::MemoryKind kind, std::string_view text,
                                              const std::vector<std::string>& tags,
                                              const std::vector<std::string>& supersede_ids,
                                              const memory::MemoryOpsEnv& env = {});

struct TeamCaptureOutcome {
  enum class Kind { New, Known };
  Kind kind = Kind::New;
  memory::MemoryRecord record;
};

// Captures into the workspace's team folder: an active team record with the
// same (trimmed) text is staged again and returned as Known, else a new
// record file "<id>.json" is written (never through a link) and staged.
// The board lists the folder and keeps the outbox; without one the folder is
// read directly and nothing is staged (no outbox to stage in).
Result<TeamCaptureOutcome> remember_in_team(relaunch::MissionBoard* board, const stdfs::path& workspace,
                                            memory::MemoryKind kind, std::string_view text,
                                            const std::vector<std::string>& tags,
                                            const memory::MemoryOpsEnv& env = {});

}  // namespace vessarin::agent::vessarin
