/*
 * Refills the shown chat from a saved session without blocking the frame. A request notes the
 * chat, its save epoch and the workspace, and a pool task reads the session into a shared slot. A
 * later call to take_restored_session collects the answer and applies it only if the chat still
 * fits what was noted. The panel holds one pending request at a time, so a new one replaces the
 * old.
 */
#include "agent_panel/agent_panel.hpp"

#include <utility>

#include "agent_panel/parts/session_save.hpp"
#include "sessions/session_record.hpp"
#include "sessions/session_store.hpp"
#include "util/blocking_pool.hpp"
#include "workspace/local_state.hpp"

namespace vessarin::agent_panel {

void AgentPanel::cancel_session_restore() {
  if (!restore.pending) return;
  // The chat may be gone by now, hence the lookup. The pool task is not stopped: it shares
  // ownership of the slot, and its answer simply goes unread.
  if (ChatChannel* chat = find_chat(open_sessions(), restore.pending->chat)) chat->record.restore_pending = false;
  restore.pending.reset();
}

void AgentPanel::ask_session_read(const std::filesystem::path& workspace, std::optional<std::string> id,
                                  bool report_failure) {
  cancel_session_restore();
  ChatChannel& chat = visible();
  // The listing (which may rewrite the sessions index) and the session file
  // are read on the pool; the chat is filled at a later frame.
  auto answer = std::make_shared<agent::SharedSlot<std::optional<sessions::SavedSession>>>();
  chat.record.restore_pending = true;
  restore.pending = PendingSessionRestore{chat.channel_id, chat.record.save_epoch, workspace, answer, report_failure};
  BlockingPool::global().post([answer, workspace, id = std::move(id), repaint = services.ctx]() mutable {
    // With no id the first listed session is used. If the listing is empty too, an empty answer is
    // still put, so the request does not stay pending.
    if (!id) {
      const std::vector<sessions::SessionSummary> saved = sessions::list_saved_sessions(workspace);
      if (!saved.empty()) id = saved.front().id;
    }
    std::optional<sessions::SavedSession> session;
    if (id) session = sessions::read_chat_session(workspace, *id);
    answer->put(std::move(session));
    repaint.request_repaint("saved session read");
  });
}

void AgentPanel::restore_last_session(const ui::Context& ctx, const std::filesystem::path& workspace) {
  (void)ctx;
  if (restore.attempted) return;
  // Set before the checks below, so returning early for a chat with entries or a running one also
  // uses up the attempt.
  restore.attempted = true;
  cancel_session_restore();
  ChatChannel& chat = visible();
  if (!chat.transcript.entries.empty() || chat.run.running) return;
  std::optional<std::string> id = std::exchange(restore.session_id, std::nullopt);
  // A rejected id ends the restore; it does not fall back to the first listed session.
  if (id && !sessions::matches_cached_regex(*id)) return;
  ask_session_read(workspace, std::move(id), false);
}

bool AgentPanel::take_restored_session(const ui::Context& ctx) {
  if (!restore.pending) return false;
  // The outer optional is empty until the task has answered, the inner one when no session could
  // be read.
  std::optional<std::optional<sessions::SavedSession>> answer = restore.pending->answer->take();
  if (!answer) return false;
  const PendingSessionRestore asked = std::move(*restore.pending);
  cancel_session_restore();
  // The chat must still be the shown one of the same project, in the same
  // session, and idle: anything else went on without the restore.
  ChatChannel& chat = visible();
  if (chat.channel_id != asked.chat || chat.record.save_epoch != asked.epoch) return false;
  if (!*answer) {
    if (asked.report_failure) {
      sessions::TranscriptEntry note;
      note.role = sessions::EntryRole::Note;
      note.text = std::string(kOpenFailedNote);
      chat.transcript.entries.push_back(std::move(note));
    }
    return false;
  }
  if (chat.run.running) return false;
  // An empty shown folder, or a chat without a project folder, does not rule the session out.
  if (!shown().folder.empty() && !workspace::paths_equal(shown().folder, asked.workspace)) return false;
  if (chat.project_folder && !workspace::paths_equal(*chat.project_folder, asked.workspace)) return false;
  apply_saved_session(ctx, asked.workspace, std::move(**answer));
  return true;
}

}  // namespace vessarin::agent_panel
