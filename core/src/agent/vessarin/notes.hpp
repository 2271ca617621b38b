// The agent's working notes: a short scratch file of the project brain
// (".vessarin/brain/agent-notes.md", at most 4096 bytes plus a truncation
// line) that later runs read back into their prompt.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "util/result.hpp"
#include "util/time.hpp"

namespace vessarin::agent::vessarin {

inline constexpr std::size_t kAgentNotesMaxBytes = 4096;
inline constexpr std::string_view kAgentNotesTruncated = "\n\u2026(notes truncated)";

// The stored form of the notes: trimmed; when longer than 4096 bytes, cut at
// the last character boundary at or before byte 4096 and followed by
// kAgentNotesTruncated. Empty means "no notes".
std::string agent_notes_content(std::string_view notes);

// Under the workspace's brain write lock: ensures the brain layout and
// replaces the notes file atomically, or deletes it when the trimmed notes
// are empty (a missing file or a failed delete is no error). Errors: the
// lock's, the layout's and the write's texts.
Status write_agent_notes(const std::filesystem::path& workspace, std::string_view notes,
                         const Clock& clock = system_clock());

}  // namespace vessarin::agent::vessarin
