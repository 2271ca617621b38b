// Closing a run in its chat when the applier meets End or Error: review
// findings, the summary entry with its footer and run record, the telemetry
// line, archiving old provider messages (their files written on the pool), the sign-in failure class, agent
// retention and the hand-back of an isolated worktree. Works on the chat
// given, whichever is shown.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "chat_parts/panel_services.hpp"
#include "chat_parts/project_session.hpp"
#include "ui/context.hpp"

namespace vessarin::agent_panel {

class AgentPanel;

// Provider messages kept when a chat reaches kArchiveAtMessages; the older
// ones go to the session's evicted log.
inline constexpr std::size_t kArchiveAtMessages = 121;
inline constexpr std::size_t kArchiveKeepMessages = 60;

// A chat that hands work with a prompt to another project holds for it: it
// takes no queued prompt and keeps its agent while it waits. The hold ends
// when the outcome of that work is delivered back to it
// (cross_project_result.hpp), when the work was dropped before any run
// carried it (below), or when the chat is reset.
// Once a frame: a holding chat whose handed-over work no longer waits
// anywhere stops holding. The work waits while an app-control action carries
// it, while a chat's queue holds it, and while a chat that took it carries it
// (waiting for a dispatch confirmation or running it); when none of these is
// left it was dropped before a run ended with it.
void release_hand_off_holds(PanelSessions chats);

// Close the run of `chat`; the outcome for a cross-project origin it carried
// is left in `svc.cross_project_reports` for the panel to deliver.
void end_run(PanelServices& svc, ChatChannel& chat, ui::Context& ctx,
             const std::optional<std::filesystem::path>& project_folder, const std::string& stop_reason);
void fail_run(PanelServices& svc, ChatChannel& chat, ui::Context& ctx,
              const std::optional<std::filesystem::path>& project_folder, const std::string& message);

// The run end's file work answers here: the telemetry line and the
// checkpoint index (read and written on the run folder's brain lane) fill
// in the summary's checkpoint to restore, and the evicted log's append lets
// the chat drop the archived messages with its "Consolidated" note. An
// answer whose chat or project closed is dropped.
bool drain_run_end_records(PanelSessions chats, PanelServices& svc);
// A run start's roster count answers here: the progression card takes its
// level and bar, and a run that already ended puts the card on its summary
// then. An answer for a closed chat or an earlier run is dropped.
bool drain_agent_runs_recorded(PanelSessions chats, PanelServices& svc);

}  // namespace vessarin::agent_panel
