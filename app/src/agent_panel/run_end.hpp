// Closing a run in its chat when the applier meets End or Error: review
// findings, the summary entry with its footer and run record, the telemetry
// line, archiving old provider messages, the sign-in failure class, agent
// retention and the hand-back of an isolated worktree. Works on the chat
// given, whichever is shown.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "agent_panel/agent_panel.hpp"
#include "ui/context.hpp"

namespace vessarin::agent_panel {

// Provider messages kept when a chat reaches kArchiveAtMessages; the older
// ones go to the session's evicted log.
inline constexpr std::size_t kArchiveAtMessages = 121;
inline constexpr std::size_t kArchiveKeepMessages = 60;

// A chat that hands work with a prompt to another project holds for it: it
// takes no queued prompt and keeps its agent while it waits. Delivering the
// outcome of that work back to the chat (the cross-project work result, which
// wakes the chat with it and so ends the hold) is a later piece; until it
// exists the chat stops holding once the work has started in the target
// project, or has ended or failed there.
// Every chat of every open project with the origin's session key stops holding.
void stop_holding_for(AgentPanel& panel, const CrossProjectOrigin& origin);
// The holds that runs closed by chat code ended (PanelServices::ended_hold_keys)
// are released, and the list emptied.
void release_ended_holds(AgentPanel& panel);
// Once a frame: a holding chat whose handed-over work no longer waits
// anywhere stops holding. The work waits while an app-control action carries
// it, while a chat's queue holds it, and while a chat that took it has not
// started it (a dispatch confirmation); once a run carries it, it has
// started, and when none of these is left it was dropped before it started.
void release_hand_off_holds(AgentPanel& panel);

// Close the run of `chat`; a cross-project origin it carried is left in
// `svc.ended_hold_keys` for the panel to release.
void end_run(PanelServices& svc, ChatChannel& chat, ui::Context& ctx,
             const std::optional<std::filesystem::path>& project_folder, const std::string& stop_reason);
void fail_run(PanelServices& svc, ChatChannel& chat, ui::Context& ctx,
              const std::optional<std::filesystem::path>& project_folder, const std::string& message);

}  // namespace vessarin::agent_panel
