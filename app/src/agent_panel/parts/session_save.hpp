// The agent panel's chats as session files: the saves (chat_parts/chat_saves.hpp)
// and the panel's restore of a project's last session. The UI thread only
// compares fingerprints and builds values; the panel's SessionWriter writes
// them on the blocking pool and the frame drains its reports
// (drain_session_saves), adopting a session's id and fingerprint only once
// its file was written.
//
// What this part of the window holds (the maps, core/ and app/ARCHITECTURE.md, point here):
// Chat session files of the panel (`app/src/agent_panel/parts/session_save.hpp`, `session_open.cpp`, the saves in
// `chat_parts/chat_saves.hpp`): `save_session`
// (fingerprint check, value built on the UI thread, handed to the panel's `sessions::SessionWriter`; while a run
// streams at most once a second), `drain_session_saves` (ids and fingerprints adopted only on a written file),
// `end_frame_session_step` (the panel pass's end of frame: every chat of every open project that asked for a save,
// shown or not) and `restore_last_session` (its first-frame restore, read on the pool and filled in by
// `take_restored_session`), `AgentPanel::open_saved_session`,
// `reset_session`, `add_workspace_document`, `open_saved_conversation` (from `ProjectHost::open_saved_chat`). Leaves
// save first: `save_project_chats` when the chats follow a project open (open_workspace step 6) and at
// `ProjectHost::close_project`, `save_parked_project` in `ProjectHost::remove_recent_project`;
// `save_all_sessions_and_wait` at the window's close (`AppShell::on_exit`); the quit for a self-restart saves
// through `prepare_relaunch` (`mission_views/relaunch_resume.hpp`).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chat_parts/chat_saves.hpp"
#include "chat_parts/panel_services.hpp"
#include "chat_parts/project_session.hpp"
#include "util/json.hpp"
#include "util/time.hpp"

namespace vessarin::agent_panel {

struct ChatChannel;

// What a chat shows when the past conversation the operator picked could not
// be read.
inline constexpr std::string_view kOpenFailedNote =
    "Couldn't open that conversation (the saved session is missing or unreadable).";

}  // namespace vessarin::agent_panel
