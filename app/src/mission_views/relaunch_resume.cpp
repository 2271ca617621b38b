/*
 * Carries the chats over a self-restart by putting on disk what the next process needs, and undoes
 * its own changes when a save fails. prepare_relaunch first saves the projects' channels, then
 * takes a snapshot of each project's active chat, closes its running tool rows, queues a
 * continuation, and writes the checkpoint, the hand-off note and the save. The snapshot has to
 * come before the first change, and failures can be judged only once the writer is idle. With no
 * failure the panel is marked as closing; otherwise the snapshots go back, the notes are removed
 * and each chat that failed gets a notice.
 */
#include "chat_parts/panel_services.hpp"
#include "chat_parts/project_session.hpp"
#include "window_api/app_command.hpp"
#include "mission_views/relaunch_resume.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

#include "chat_parts/chat_saves.hpp"
#include "chat_parts/run_services.hpp"
#include "relaunch/restart_handoff.hpp"
#include "util/text.hpp"

namespace vessarin::agent_panel {

namespace {

namespace stdfs = std::filesystem;
using sessions::EntryRole;
using sessions::ToolStatus;
using sessions::TranscriptEntry;

// What the quit may change in one chat, kept to put back when the restart
// is called off.
struct RelaunchChatBefore {
  // Not owned: the chat has to stay at this address until relaunch_put_back has run.
  ChatChannel* chat = nullptr;
  std::vector<TranscriptEntry> transcript;
  OperatorQueue queue;
  bool queue_paused = false;
  std::optional<agent::AgentEvent> live_run_start;
  ChatLights lights;
};

// Copies instead of moving, because the chat goes on to be edited and saved. A change made before
// this call would become part of what is put back.
RelaunchChatBefore relaunch_keep(ChatChannel& chat) {
  return RelaunchChatBefore{&chat,
                            chat.transcript.entries,
                            chat.prompts.operator_queue,
                            chat.prompts.queue_paused,
                            chat.run.live_run_start,
                            chat.view.lights};
}

// Moves the kept state out, so a snapshot can be put back only once.
void relaunch_put_back(RelaunchChatBefore& before) {
  ChatChannel& chat = *before.chat;
  chat.transcript.entries = std::move(before.transcript);
  chat.prompts.operator_queue = std::move(before.queue);
  chat.prompts.queue_paused = before.queue_paused;
  chat.run.live_run_start = std::move(before.live_run_start);
  chat.view.lights = before.lights;
}

// The indicators a live run shows; the run is gone with the process.
void reset_live_indicators(ChatChannel& chat) {
  chat.run.live_run_start.reset();
  chat.view.lights = ChatLights{};
}

// A chat's folder counts only while it exists: a deleted project's folder
// is never made again by a save or a hand-off.
std::optional<stdfs::path> existing_folder(const std::optional<stdfs::path>& folder) {
  if (!folder || folder->empty()) return std::nullopt;
  std::error_code ec;
  // The error_code overload makes an unreadable path count as missing instead of throwing in the
  // middle of the quit.
  if (!stdfs::is_directory(*folder, ec)) return std::nullopt;
  return folder;
}

// Step three for one project's active chat: the continuation, the
// checkpoint (not for the chat whose run already took one), the hand-off and
// the save.
void relaunch_project_chat(PanelServices& panel, ChatChannel& chat, const stdfs::path& workspace,
                           const RelaunchRequest& request, RelaunchOutcome& outcome) {
  (void)queue_restart_continuation(panel, chat, workspace, request.board);
  if (request.board != nullptr) {
    if (chat.session_key != request.origin_session) {
      (void)relaunch::checkpoint_claimed_mission_for_relaunch(*request.board, workspace, chat.session_key);
    }
    // The continuation is in the queue by now, so the prompt texts written into the note include
    // it.
    const Clock& clock = request.clock != nullptr ? *request.clock : system_clock();
    if (relaunch::write_restart_handoff(*request.board, workspace, chat.session_key, queued_prompt_texts(chat), clock)
            .ok()) {
      // Lists only notes that were really written, since a call-off deletes by this list. A note
      // that fails does not stop the restart; only failed saves do.
      outcome.handoffs.push_back(workspace);
    }
  }
  (void)save_chat(panel, chat, workspace, SaveUrgency::Now);
}

std::string restart_not_saved_text(std::string_view reason) {
  std::string out(kRestartNotSavedNotice);
  // The notice has to contain {}: without it find gives npos and replace throws. The reason "disk
  // full" reads "could not be saved (disk full)".
  out.replace(out.find("{}"), 2, reason.empty() ? std::string_view("unknown error") : reason);
  return out;
}

}  // namespace

void mark_interrupted_rows(std::vector<TranscriptEntry>& transcript) {
  for (TranscriptEntry& e : transcript) {
    // Rows that already ended keep their status, so a second pass over the same transcript changes
    // nothing.
    if (!e.tool || e.tool->status != ToolStatus::Running) continue;
    e.tool->status = ToolStatus::Failed;
    if (text::is_blank(e.tool->result)) e.tool->result = std::string(kInterruptedRowText);
  }
}

bool queue_restart_continuation(PanelServices& svc, ChatChannel& chat, const stdfs::path& workspace,
                                relaunch::MissionBoard* board) {
  // The label marks a continuation that is already waiting, so a second call does not stack
  // another one.
  const bool queued = std::any_of(chat.prompts.operator_queue.begin(), chat.prompts.operator_queue.end(),
                                  [](const OperatorQueueEntry& e) { return e.display == kContinueAfterRestartLabel; });
  if (queued || board == nullptr || chat.session_key.empty()) return false;
  if (!board->find_claimed_mission(workspace, chat.session_key)) return false;
  OperatorQueueEntry entry;
  entry.display = std::string(kContinueAfterRestartLabel);
  entry.prompt = std::string(kContinueAfterRestartPrompt);
  entry.sequence_id = svc.next_queue_sequence();
  chat.prompts.operator_queue.insert(chat.prompts.operator_queue.begin(), std::move(entry));
  // Only a newly queued continuation lifts the pause; the early returns leave it as it was.
  chat.prompts.queue_paused = false;
  return true;
}

std::vector<std::string> queued_prompt_texts(const ChatChannel& chat) {
  std::vector<std::string> out;
  out.reserve(chat.prompts.operator_queue.size());
  for (const OperatorQueueEntry& e : chat.prompts.operator_queue) out.push_back(e.prompt);
  return out;
}

RelaunchOutcome prepare_relaunch(PanelServices& panel, PanelSessions chats, const RelaunchRequest& request) {
  RelaunchOutcome outcome;
  ProjectSession& shown = chats.shown();
  std::vector<ProjectSession*> parked = parked_sessions(chats);

  // 1.
  outcome.run_in_progress =
      shown.visible.run.running || std::any_of(parked.begin(), parked.end(), [](const ProjectSession* p) {
        return p->visible.run.running;
      });
  outcome.phone_body =
      std::string(outcome.run_in_progress ? kRestartPhoneBodyInterrupted : kRestartPhoneBodyIdle);

  // The other chats go first, so each project's active chat is its newest
  // session: the one the relaunched window restores.
  const std::optional<stdfs::path> shown_folder =
      existing_folder(shown.visible.project_folder ? shown.visible.project_folder : request.workspace);
  // The request's workspace steps in only when the chat names no folder. A named folder that is
  // gone leaves shown_folder empty instead of sending the chat to another project.
  if (shown_folder) {
    for (ChatChannel& c : shown.channels) (void)save_chat(panel, c, *shown_folder);
  }
  for (ProjectSession* p : parked) {
    if (!existing_folder(p->folder)) continue;
    for (ChatChannel& c : p->channels) (void)save_chat(panel, c, p->folder);
  }

  std::vector<RelaunchChatBefore> before;
  before.reserve(parked.size() + 1);

  // 2-3.
  ChatChannel& current = shown.visible;
  // Kept before the rows are marked and the notice is added, so a call-off brings back the running
  // rows, the queue and the lights.
  before.push_back(relaunch_keep(current));
  mark_interrupted_rows(current.transcript.entries);
  const bool noticed = !current.transcript.entries.empty() && current.transcript.entries.back().role == EntryRole::Note &&
                       current.transcript.entries.back().text == kRestartNotice;
  // A notice that is already the last row is not repeated. It has to be in the transcript before
  // relaunch_project_chat saves the chat.
  if (!noticed) {
    current.transcript.entries.push_back(new_transcript_entry(EntryRole::Note, std::string(kRestartNotice)));
    reset_live_indicators(current);
  }
  if (shown_folder) relaunch_project_chat(panel, current, *shown_folder, request, outcome);

  // 4.
  for (ProjectSession* p : parked) {
    // Kept even when the folder is gone, because the rows are marked either way.
    before.push_back(relaunch_keep(p->visible));
    mark_interrupted_rows(p->visible.transcript.entries);
    if (existing_folder(p->folder)) relaunch_project_chat(panel, p->visible, p->folder, request, outcome);
  }

  // A save that failed would lose that chat with the process.
  if (panel.session_writer) panel.session_writer->wait_idle();
  outcome.failures = drain_session_saves(panel, chats);
  if (outcome.failures.empty()) {
    panel.closing_for_restart = true;
    return outcome;
  }

  outcome.saved = false;
  // Has to happen before the notices below are added, or restoring the transcripts would wipe them
  // out.
  for (RelaunchChatBefore& b : before) relaunch_put_back(b);
  std::vector<stdfs::path> armed = outcome.handoffs;
  if (!request.origin_workspace.empty()) armed.push_back(request.origin_workspace);
  if (shown_folder) armed.push_back(*shown_folder);
  for (const stdfs::path& ws : outcome.handoffs) {
    std::error_code ec;
    stdfs::remove(relaunch::restart_handoff_path(ws), ec);
  }
  if (request.board != nullptr) {
    std::vector<stdfs::path> done;
    for (const stdfs::path& ws : armed) {
      // One folder can be in the list as a hand-off, as the origin and as the shown folder; it is
      // cleared once. Folders that no longer exist are passed over.
      if (std::find(done.begin(), done.end(), ws) != done.end() || !existing_folder(ws)) continue;
      done.push_back(ws);
      (void)request.board->set_restart_resume_pending(ws, {});
    }
  }
  outcome.handoffs.clear();
  // One notice per chat: failures for chats 4, 4 and 7 give two notices, and chat 4 shows its
  // first reason.
  std::vector<std::uint64_t> told;
  for (const SaveFailure& f : outcome.failures) {
    if (std::find(told.begin(), told.end(), f.chat) != told.end()) continue;
    told.push_back(f.chat);
    chats.for_each_chat([&](ChatChannel& c) {
      if (c.channel_id == f.chat) c.transcript.entries.push_back(new_transcript_entry(EntryRole::Note, restart_not_saved_text(f.error)));
    });
  }
  return outcome;
}

}  // namespace vessarin::agent_panel
