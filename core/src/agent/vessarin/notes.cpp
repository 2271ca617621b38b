/*
 * Stores an agent's notes in the workspace's brain. The write lock is taken before the layout is
 * ensured and held until the file is replaced or removed, so other lock holders see no half-done
 * change.
 */
#include "agent/vessarin/notes.hpp"

#include <system_error>

#include "brain/base/layout.hpp"
#include "brain/base/write_lock.hpp"
#include "relaunch/restart_handoff.hpp"
#include "util/text.hpp"

namespace vessarin::agent::vessarin {

std::string agent_notes_content(std::string_view notes) {
  const std::string_view trimmed = text::trim(notes);
  if (trimmed.size() <= kAgentNotesMaxBytes) return std::string(trimmed);
  // If a three-byte character starts at byte 4095, the cut falls at 4095, keeping the text valid.
  // The marker comes on top of the limit.
  std::string out(trimmed.substr(0, text::floor_char_boundary(trimmed, kAgentNotesMaxBytes)));
  out += kAgentNotesTruncated;
  return out;
}

Status write_agent_notes(const std::filesystem::path& workspace, std::string_view notes, const Clock& clock) {
  auto lock = brain::BrainWriteLock::acquire(workspace, clock);
  if (!lock) return lock.error();
  if (auto st = brain::ensure_brain_layout(workspace, clock); !st) return st;
  const std::string content = agent_notes_content(notes);
  const std::filesystem::path path = relaunch::agent_notes_path(workspace);
  if (content.empty()) {
    std::error_code ec;
    std::filesystem::remove(path, ec);  // clearing absent notes is no failure
    return {};
  }
  return brain::write_file_atomically(path, content, clock);
}

}  // namespace vessarin::agent::vessarin
