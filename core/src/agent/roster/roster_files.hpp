// The shared steps of the roster's files in a project's brain folder
// (agents.json, agent-classes.json): the confined, retrying read that tells a
// missing file from a damaged or unreadable one, and the write step every
// writer goes through under the brain write lock, which moves a damaged file
// aside (telling the operator) instead of overwriting it and keeps the
// operator's acceptance of the file true to what was written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "agent/roster/roster_services.hpp"
#include "util/result.hpp"

namespace vessarin::agent::roster {

namespace stdfs = std::filesystem;

enum class RosterFileState : std::uint8_t { Missing, Present, Unreadable };

struct RosterFileText {
  RosterFileState state = RosterFileState::Missing;
  std::string bytes;     // Present: the file's bytes
  std::string problem;   // Unreadable: why
};

// Reads `relative` (below the workspace root) inside the root, riding over a
// concurrent atomic replace; a link leading out or a read error make it
// Unreadable. Bytes that are not UTF-8 are Present (they fail to parse).
RosterFileText read_roster_file(const stdfs::path& workspace, std::string_view relative, const Clock& clock);

// Whether the operator accepted these bytes of `relative`.
bool roster_file_accepted(const RosterServices& services, const stdfs::path& workspace, std::string_view relative,
                          std::string_view bytes);

// Who writes: the operator's own save accepts what it writes; upkeep
// (seeding, text upgrades, run counts) keeps the file accepted only when it
// was accepted before or did not exist.
enum class RosterWriter : std::uint8_t { Operator, Upkeep };

// What a writer found before writing.
struct RosterFileBefore {
  RosterFileState state = RosterFileState::Missing;
  std::string bytes;            // Present
  bool parses = true;           // Present: whether its content parses
  std::string problem;          // why it does not parse, or why it is unreadable
};

// The write step; the caller holds the brain write lock. A present file that
// does not parse is moved aside as "<name>.corrupt-<ms>" and the operator
// told; an unreadable one is never replaced (its problem is returned). Then
// the brain layout is made, `text` written inside the root, and the
// acceptance recorded as `writer` decides.
Status write_roster_file(const RosterServices& services, const stdfs::path& workspace, std::string_view relative,
                         const RosterFileBefore& before, std::string_view text, RosterWriter writer);

}  // namespace vessarin::agent::roster
