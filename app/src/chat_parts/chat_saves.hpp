// Saving the chats as session files: the value of a chat built on the UI
// thread, handed to the services' SessionWriter that writes it on the
// blocking pool, and the reports drained at a later frame, a session's id
// and fingerprint adopted only once its file was written; the per-frame
// step that saves every chat that asked, and the saves of a project's
// chats before they are dropped or moved aside. The panel's session restore
// (agent_panel/parts/session_save.hpp) and the quit for a self-restart
// (mission_views/relaunch_resume.hpp) save through these.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "chat_parts/chat_channel.hpp"
#include "chat_parts/panel_services.hpp"
#include "chat_parts/project_session.hpp"
#include "util/json.hpp"
#include "util/time.hpp"

namespace vessarin::agent_panel {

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

// The chat with `channel_id` anywhere in the panel (shown, listed or
// parked); none when it closed.
ChatChannel* find_chat(PanelSessions chats, std::uint64_t channel_id);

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

// Every chat of the shown project (`workspace`), saved before the chats are
// dropped or moved aside (closing, switching or removing a project).
void save_project_chats(PanelServices& panel, ProjectSession& project, const std::filesystem::path& workspace);
// The parked project in `folder`: each of its chats saved.
void save_parked_project(PanelServices& panel, PanelSessions chats, const std::filesystem::path& folder);
// The window's close (and a self-relaunch): every chat of every open project
// saved, then waits until the writer has written them all.
void save_all_sessions_and_wait(PanelServices& panel, PanelSessions chats, const std::optional<std::filesystem::path>& workspace);

}  // namespace vessarin::agent_panel
