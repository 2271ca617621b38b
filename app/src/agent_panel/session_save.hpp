// Saving the agent panel's chats as session files, and the per-frame and
// per-project steps around it. The UI thread only compares fingerprints and
// builds values; the panel's SessionWriter writes them on the blocking pool
// and the frame drains its reports (drain_session_saves), adopting a
// session's id and fingerprint only once its file was written.
//
// What this part of the window holds (the maps, core/ and app/ARCHITECTURE.md, point here):
// Chat session files of the panel (`app/src/agent_panel/session_save.hpp`, `session_open.cpp`): `save_session`
// (fingerprint check, value built on the UI thread, handed to the panel's `sessions::SessionWriter`; while a run
// streams at most once a second), `drain_session_saves` (ids and fingerprints adopted only on a written file),
// `end_frame_session_step` (the panel pass's end of frame: every chat of every open project that asked for a save,
// shown or not) and `restore_last_session` (its first-frame restore, read on the pool and filled in by
// `take_restored_session`), `AgentPanel::open_saved_session`,
// `reset_session`, `add_workspace_document`, `open_saved_conversation` (from `ProjectHost::open_saved_chat`). Leaves
// save first: `save_project_chats` when the chats follow a project open (open_workspace step 6) and at
// `ProjectHost::close_project`, `save_parked_project` in `ProjectHost::remove_recent_project`;
// `save_all_sessions_and_wait` at the window's close
// (`AppShell::on_exit`); the quit for a self-restart saves through `prepare_relaunch` (`relaunch_resume.hpp`).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chat_parts/panel_services.hpp"
#include "chat_parts/project_session.hpp"
#include "util/json.hpp"
#include "util/time.hpp"

namespace vessarin::agent_panel {

class AgentPanel;
struct ChatChannel;

// How soon a save must reach the writer. While the chat's run streams, the
// saves its events ask for go out at most once a second (kStreamingSaveMs);
// the end of a run, every leave of the chat and the window's close go at once.
enum class SaveUrgency : std::uint8_t { Streaming, Now };
inline constexpr std::int64_t kStreamingSaveMs = 1000;

// What a save did with its chat.
enum class SaveOutcome : std::uint8_t {
  NothingToSave,  // empty chat
  Unchanged,      // the fingerprint equals the saved (or the in-flight) one
  Deferred,       // streaming and handed over less than a second ago; save_requested stays set
  HandedOver,     // a value went to the writer
};

// The composer's draft object, or none when the composer holds nothing.
std::optional<Json> composer_draft_json(const ChatChannel& chat);
// The operator queue in its saved form, front first.
Json queued_prompts_to_json(const OperatorQueue& queue);
// The fingerprint of everything of `chat` a save writes.
sessions::SaveFingerprint chat_save_fingerprint(const ChatChannel& chat, const std::optional<Json>& draft);

// Saves `chat` into `workspace`'s sessions folder (UI thread): sets the run
// folder when unset, then hands the chat's value to the panel's writer
// unless nothing is to be saved or nothing changed.
SaveOutcome save_chat(PanelServices& svc, ChatChannel& chat, const std::filesystem::path& workspace,
                      SaveUrgency urgency = SaveUrgency::Now, const Clock& clock = system_clock());
// The same for the visible chat.
SaveOutcome save_session(PanelServices& panel, ChatChannel& chat, const std::filesystem::path& workspace,
                         SaveUrgency urgency = SaveUrgency::Now, const Clock& clock = system_clock());

// A save the writer could not write: the chat's id and the reason.
struct SaveFailure {
  std::uint64_t chat = 0;
  std::string error;
};

// Takes the writer's reports: a written session gives its chat the id and
// fingerprint; a failed one lets the next request write again. Gives the
// failed saves of chats still in the panel, in report order.
std::vector<SaveFailure> drain_session_saves(PanelServices& panel, PanelSessions chats);

// The end of the panel's frame: the writer's reports, then the save (Streaming)
// of every chat of every open project that asked for one: the shown
// project's chats when a project is shown, and each parked project's.
void end_frame_session_step(PanelServices& panel, PanelSessions chats, const std::optional<std::filesystem::path>& workspace,
                            const Clock& clock = system_clock());

// The first frame of the panel for a project: once per opened project, an
// empty and idle visible chat is to be replaced by the requested session
// (restore_session_id, taken) or else the newest saved one. The listing and
// the session are read on the blocking pool; the chat's queue waits
// (`ChatSessionRecord::restore_pending`) until take_restored_session.
void restore_last_session(AgentPanel& panel, const ui::Context& ctx, const std::filesystem::path& workspace);
// Asks the pool for the session `id` of `workspace` (none: the newest saved
// one) for the visible chat; with `report_failure` an unreadable session
// leaves kOpenFailedNote in the chat.
void ask_session_read(AgentPanel& panel, const std::filesystem::path& workspace, std::optional<std::string> id,
                      bool report_failure);
inline constexpr std::string_view kOpenFailedNote =
    "Couldn't open that conversation (the saved session is missing or unreadable).";
// A later frame: the read session fills the chat it was asked for, with
// what joined the chat meanwhile after it; an answer whose chat or project
// went, or whose chat started a run, is dropped. True when a session was
// restored.
bool take_restored_session(AgentPanel& panel, const ui::Context& ctx);
// Drops the restore still being read (a session opened on purpose, another
// project's restore); its chat's queue and saves wait no longer.
void cancel_session_restore(AgentPanel& panel);

// Every chat of the shown project (`workspace`), saved before the chats are
// dropped or moved aside (closing, switching or removing a project).
void save_project_chats(PanelServices& panel, ProjectSession& project, const std::filesystem::path& workspace);
// The parked project in `folder`: each of its chats saved.
void save_parked_project(PanelServices& panel, PanelSessions chats, const std::filesystem::path& folder);
// The window's close (and a self-relaunch): every chat of every open project
// saved, then waits until the writer has written them all.
void save_all_sessions_and_wait(PanelServices& panel, PanelSessions chats, const std::optional<std::filesystem::path>& workspace);

}  // namespace vessarin::agent_panel
