// What a chat's session file keeps of it besides its transcript and
// prompts, and the bookkeeping of its saves.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "agent/roster/roster.hpp"
#include "sessions/session_save.hpp"

namespace vessarin::agent_panel {

struct ChatSessionRecord {
  // The session saved for this chat (none until its first save).
  std::optional<std::string> session_id;
  std::optional<agent::roster::Agent> assigned_agent;
  std::optional<std::filesystem::path> run_folder_override;
  // The fingerprint of the last saved state, the one handed to the writer
  // and not yet reported, the id drawn for a chat whose first save is still
  // under way, the session epoch that a reset moves on so a late report
  // never lands in a new session.
  std::optional<sessions::SaveFingerprint> save_fingerprint;
  std::optional<sessions::SaveFingerprint> save_in_flight;
  std::optional<std::string> save_pending_id;
  std::uint64_t save_epoch = 0;
  // The chat shows screenshot mode's fixture conversation: it is never
  // written into the project's sessions.
  bool never_saved = false;
  std::optional<std::int64_t> last_save_handover_ms;
  bool save_requested = false;
  // The project's last session is being read to be restored into this
  // chat: its queue waits, so work queued meanwhile runs after it.
  bool restore_pending = false;
};

}  // namespace vessarin::agent_panel
