/*
 * Fills the visible chat from a saved session in two steps: a pool job reads the file into a
 * shared slot, and a later frame polls the slot and applies the answer. `panel.restore.pending`
 * and the chat's `restore_pending` flag are set together and cleared together by
 * `cancel_session_restore`. One restore is pending at a time, since a new request cancels the one
 * before.
 */
#include "agent_panel/session_save.hpp"
#include "agent_panel/agent_panel.hpp"

#include <utility>

#include "sessions/session_record.hpp"
#include "sessions/session_store.hpp"
#include "util/blocking_pool.hpp"
#include "workspace/local_state.hpp"

namespace vessarin::agent_panel {

// The pool job is not stopped; its answer lands in a slot that the panel no longer polls.
void cancel_session_restore(AgentPanel& panel) {
  if (!panel.restore.pending) return;
  if (ChatChannel* chat = find_chat(panel.open_sessions(), panel.restore.pending->chat)) chat->record.restore_pending = false;
  panel.restore.pending.reset();
}

void ask_session_read(AgentPanel& panel, const std::filesystem::path& workspace, std::optional<std::string> id,
                      bool report_failure) {
  cancel_session_restore(panel);
  ChatChannel& chat = panel.visible();
  // The listing (which may rewrite the sessions index) and the session file
  // are read on the pool; the chat is filled at a later frame.
  auto answer = std::make_shared<agent::SharedSlot<std::optional<sessions::SavedSession>>>();
  chat.record.restore_pending = true;
  // The save epoch is kept beside the channel id to tell the same chat from one that has since
  // moved on to another session.
  panel.restore.pending = PendingSessionRestore{chat.channel_id, chat.record.save_epoch, workspace, answer, report_failure};
  BlockingPool::global().post([answer, workspace, id = std::move(id), repaint = panel.services.ctx]() mutable {
    if (!id) {
      const std::vector<sessions::SessionSummary> saved = sessions::list_saved_sessions(workspace);
      if (!saved.empty()) id = saved.front().id;
    }
    std::optional<sessions::SavedSession> session;
    if (id) session = sessions::read_chat_session(workspace, *id);
    // The answer is put before the repaint is asked for, so the frame it wakes finds it.
    answer->put(std::move(session));
    repaint.request_repaint("saved session read");
  });
}

void restore_last_session(AgentPanel& panel, const ui::Context& ctx, const std::filesystem::path& workspace) {
  (void)ctx;
  if (panel.restore.attempted) return;
  // Set before the checks below, so a chat that is busy or not empty uses up the attempt too.
  panel.restore.attempted = true;
  cancel_session_restore(panel);
  ChatChannel& chat = panel.visible();
  if (!chat.transcript.entries.empty() || chat.run.running) return;
  std::optional<std::string> id = std::exchange(panel.restore.session_id, std::nullopt);
  // A requested id that fails the check ends the restore; it does not fall back to the newest
  // session.
  if (id && !sessions::matches_cached_regex(*id)) return;
  ask_session_read(panel, workspace, std::move(id), false);
}

bool take_restored_session(AgentPanel& panel, const ui::Context& ctx) {
  if (!panel.restore.pending) return false;
  // The outer optional is empty while the read still runs; the inner one is empty when the read
  // ended without a session.
  std::optional<std::optional<sessions::SavedSession>> answer = panel.restore.pending->answer->take();
  if (!answer) return false;
  // Moved out first, because the cancel resets `pending`. The optional still holds a value after
  // the move, so the cancel can look up the chat and clear its flag.
  const PendingSessionRestore asked = std::move(*panel.restore.pending);
  cancel_session_restore(panel);
  // The chat must still be the shown one of the same project, in the same
  // session, and idle: anything else went on without the restore.
  ChatChannel& chat = panel.visible();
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
  if (!panel.shown().folder.empty() && !workspace::paths_equal(panel.shown().folder, asked.workspace)) return false;
  if (chat.project_folder && !workspace::paths_equal(*chat.project_folder, asked.workspace)) return false;
  panel.apply_saved_session(ctx, asked.workspace, std::move(**answer));
  return true;
}

}  // namespace vessarin::agent_panel
