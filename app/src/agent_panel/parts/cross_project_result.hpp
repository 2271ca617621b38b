// Work handed to another project reports back. A chat that opened another
// project with a prompt holds while that work goes on there; when the run
// that carries it ends, fails or cannot start, the chat that asked gets a
// note with the outcome and a wake-up kickoff that lets its agent go on,
// whether its project is shown or parked. When that chat is gone the
// operator gets a notice instead.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "chat_parts/panel_services.hpp"
#include "chat_parts/project_session.hpp"
#include "ui/context.hpp"

namespace vessarin::app {
class CommandList;
}

namespace vessarin::agent_panel {

class AgentPanel;

// "Cross-project work in {project} {status}." with the target folder's name.
std::string cross_project_note(const std::filesystem::path& target_project, std::string_view status);
// The prompt that wakes the chat that asked: "[cross-project handoff] {note}"
// and a paragraph asking the agent to go on.
std::string cross_project_wake_prompt(std::string_view note);
// The operator's notice when the chat that asked no longer exists.
std::string cross_project_lost_text(const std::filesystem::path& target_project, std::string_view status);

// When `chat` is the one that asked (its project folder is the origin's,
// compared as folders, and its session key the origin's), it stops holding,
// takes the note and the wake-up as its pending kickoff (replacing an earlier
// one) and asks to be saved; true then. Any other chat is left alone.
bool deliver_cross_project_result(const CrossProjectOrigin& origin, const std::string& note,
                                  const std::string& wake_prompt, ChatChannel& chat);

// Delivers `status` (a word such as "finished" or "failed: {}") to the chat
// that asked: the visible chat, the shown project's other chats, then each
// parked project's visible chat and other chats, the first that accepts.
// None accepting shows the lost-work text as a notice (`cmd::ShowNotice`).
void report_cross_project_result(app::CommandList& commands, PanelSessions chats, const CrossProjectOrigin& origin,
                                 std::string_view status, ui::Context& ctx);

// Reports the outcomes chat code left in `svc.cross_project_reports`
// (runs it closed, PanelServices cannot reach other chats), and empties it.
void settle_cross_project_reports(PanelServices& svc, app::CommandList& commands, PanelSessions chats, ui::Context& ctx);

}  // namespace vessarin::agent_panel
