/*
 * Carries the outcome of work delegated to another project back to the chat that asked for it.
 * Queued reports are drained in order, and each one becomes a note and a wake prompt that are
 * offered to the chats until one accepts. The accepting chat only has its state changed: the
 * kickoff is left pending on it, not started here. When no chat accepts, a notice command is
 * pushed, and either way a repaint is requested.
 */
#include "agent_panel/parts/cross_project_result.hpp"

#include <utility>
#include <vector>

#include "agent_panel/run_start/panel_run.hpp"
#include "window_api/app_command.hpp"
#include "workspace/local_state.hpp"

namespace vessarin::agent_panel {

std::string cross_project_note(const std::filesystem::path& target_project, std::string_view status) {
  return "Cross-project work in " + workspace::project_display_name(target_project) + " " + std::string(status) + ".";
}

std::string cross_project_wake_prompt(std::string_view note) {
  return "[cross-project handoff] " + std::string(note) +
         "\n\nThe delegated project work has reached a terminal state. Review the result above and continue the "
         "originating task if anything remains.";
}

std::string cross_project_lost_text(const std::filesystem::path& target_project, std::string_view status) {
  return "Cross-project work in " + workspace::project_display_name(target_project) + " " + std::string(status) +
         ", but its originating conversation is no longer available.";
}

bool deliver_cross_project_result(const CrossProjectOrigin& origin, const std::string& note,
                                  const std::string& wake_prompt, ChatChannel& chat) {
  // Both checks come before the first write, so a refused chat stays exactly as it was. A chat
  // without a project folder never matches.
  if (!chat.project_folder || !workspace::paths_equal(*chat.project_folder, origin.origin_folder)) return false;
  if (chat.session_key != origin.origin_session_key) return false;
  chat.prompts.holding = false;
  chat.prompts.kickoff_requested = true;
  chat.prompts.wakeup_pending = true;
  chat.transcript.entries.push_back(new_transcript_entry(sessions::EntryRole::Note, note));
  chat.prompts.pending_kickoff = PendingKickoff{note, wake_prompt};
  chat.record.save_requested = true;
  return true;
}

void report_cross_project_result(app::CommandList& commands, PanelSessions chats, const CrossProjectOrigin& origin,
                                 std::string_view status, ui::Context& ctx) {
  const std::string note = cross_project_note(origin.target_project, status);
  const std::string wake = cross_project_wake_prompt(note);
  bool delivered = false;
  auto offer = [&](ChatChannel& chat) {
    // The callback cannot stop the walk, so the flag turns later calls into no-ops and the result
    // lands in one chat at most.
    if (!delivered) delivered = deliver_cross_project_result(origin, note, wake, chat);
  };
  // The shown project's chats, the visible one first, then each parked
  // project's the same way.
  chats.for_each_chat(offer);
  if (delivered) {
    ctx.request_repaint("cross-project result");
    return;
  }
  commands.push(app::cmd::ShowNotice{cross_project_lost_text(origin.target_project, status)});
  ctx.request_repaint("cross-project result lost");
}

void settle_cross_project_reports(PanelServices& svc, app::CommandList& commands, PanelSessions chats, ui::Context& ctx) {
  if (svc.cross_project_reports.empty()) return;
  // The queue is emptied before the loop, so a report added during delivery waits for the next
  // call and cannot disturb this iteration.
  std::vector<CrossProjectReport> reports = std::exchange(svc.cross_project_reports, {});
  for (const CrossProjectReport& r : reports) report_cross_project_result(commands, chats, r.origin, r.status, ctx);
}

}  // namespace vessarin::agent_panel
