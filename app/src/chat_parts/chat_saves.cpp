#include "chat_parts/chat_saves.hpp"

#include <memory>
#include <utility>

#include "chat_text/notice_records.hpp"
#include "sessions/session_record.hpp"
#include "sessions/session_store.hpp"
#include "util/blocking_pool.hpp"
#include "util/encoding.hpp"
#include "workspace/local_state.hpp"

namespace vessarin::agent_panel {

namespace {

// Runs `fn(session, chat)` on each parked session's shown chat, then on its
// list, session by session, in the order they were opened.
template <typename F>
void for_each_parked_chat(PanelSessions chats, F&& fn) {
  for (ProjectSession& s : chats.sessions) {
    if (!chats.is_shown(s)) s.for_each([&](ChatChannel& c) { fn(s, c); });
  }
}

sessions::SessionWriter& writer_of(PanelServices& panel) {
  if (!panel.session_writer) panel.session_writer = std::make_shared<sessions::SessionWriter>(BlockingPool::global());
  return *panel.session_writer;
}

// The end-of-frame save of one chat that asked for it. The request is taken
// first: a streaming save held back by the rate sets it again.
void save_requested_chat(PanelServices& panel, ChatChannel& chat, const std::filesystem::path& workspace,
                         const Clock& clock) {
  if (!chat.record.save_requested) return;
  chat.record.save_requested = false;
  (void)save_chat(panel, chat, workspace, SaveUrgency::Streaming, clock);
}

}  // namespace

// The chat with `channel_id` anywhere in the panel (shown, listed or parked).
ChatChannel* find_chat(PanelSessions chats, std::uint64_t channel_id) {
  ChatChannel* found = nullptr;
  chats.for_each_chat([&](ChatChannel& c) {
    if (found == nullptr && c.channel_id == channel_id) found = &c;
  });
  return found;
}

std::optional<Json> composer_draft_json(const ChatChannel& chat) {
  if (chat.prompts.composer_text.empty() && chat.prompts.composer_images.empty() && chat.prompts.composer_documents.empty()) {
    return std::nullopt;
  }
  Json draft = Json::object();
  draft["input"] = chat.prompts.composer_text;
  Json attachments = Json::array();
  for (const ImageAttachment& image : chat.prompts.composer_images) {
    Json a = Json::object();
    a["name"] = image.name;
    a["dataUrl"] = image.data_url;
    attachments.push_back(std::move(a));
  }
  draft["attachments"] = std::move(attachments);
  draft["documents"] = sessions::draft_documents_to_json(chat.prompts.composer_documents);
  return draft;
}

Json queued_prompts_to_json(const OperatorQueue& queue) {
  Json out = Json::array();
  for (const OperatorQueueEntry& e : queue) {
    Json j = Json::object();
    j["display"] = e.display;
    j["prompt"] = e.prompt;
    Json contexts = Json::array();
    for (const sessions::FileContext& c : e.file_contexts) contexts.push_back(sessions::file_context_to_json(c));
    j["fileContexts"] = std::move(contexts);
    j["images"] = Json(e.image_data_urls);
    j["documents"] = sessions::draft_documents_to_json(e.documents);
    out.push_back(std::move(j));
  }
  return out;
}

sessions::SaveFingerprint chat_save_fingerprint(const ChatChannel& chat, const std::optional<Json>& draft) {
  std::optional<std::string_view> front;
  if (!chat.prompts.operator_queue.empty()) front = chat.prompts.operator_queue.front().prompt;
  return sessions::save_fingerprint(chat.transcript.entries, chat.transcript.api_messages.size(), draft, chat.prompts.operator_queue.size(),
                                    front, chat.prompts.queue_paused);
}

SaveOutcome save_session(PanelServices& panel, ChatChannel& chat, const std::filesystem::path& workspace, SaveUrgency urgency,
                         const Clock& clock) {
  return save_chat(panel, chat, workspace, urgency, clock);
}

SaveOutcome save_chat(PanelServices& panel, ChatChannel& chat, const std::filesystem::path& workspace,
                      SaveUrgency urgency, const Clock& clock) {
  if (chat.record.never_saved) return SaveOutcome::NothingToSave;
  // A chat waiting for its last session is saved once that session is in
  // it, so what joined it meanwhile lands in that session, not a new one.
  if (chat.record.restore_pending) {
    chat.record.save_requested = true;
    return SaveOutcome::Deferred;
  }
  if (!chat.record.run_folder_override) chat.record.run_folder_override = workspace;

  std::optional<Json> draft = composer_draft_json(chat);
  if (chat.transcript.entries.empty() && !draft && chat.prompts.operator_queue.empty()) return SaveOutcome::NothingToSave;

  const sessions::SaveFingerprint fingerprint = chat_save_fingerprint(chat, draft);
  if (chat.record.save_fingerprint == fingerprint || chat.record.save_in_flight == fingerprint) return SaveOutcome::Unchanged;

  const std::int64_t now = clock.monotonic_ms();
  if (urgency == SaveUrgency::Streaming && chat.run.running && chat.record.last_save_handover_ms &&
      now - *chat.record.last_save_handover_ms < kStreamingSaveMs) {
    chat.record.save_requested = true;
    return SaveOutcome::Deferred;
  }

  sessions::SessionSaveValue value;
  if (chat.record.session_id && sessions::matches_cached_regex(*chat.record.session_id)) {
    value.id = *chat.record.session_id;
  } else {
    // A chat without a session yet keeps the id drawn for its first write
    // until that write reports, so a second save before then lands in the
    // same file instead of starting another session.
    if (!chat.record.save_pending_id) chat.record.save_pending_id = encoding::uuid_v4();
    value.id = *chat.record.save_pending_id;
  }
  value.title_candidate = sessions::title_candidate(chat.transcript.entries, chat.prompts.composer_text, chat.prompts.composer_images.size(),
                                                    chat.prompts.composer_documents.size());
  value.turns.reserve(chat.transcript.entries.size());
  for (const sessions::TranscriptEntry& e : chat.transcript.entries) {
    value.turns.push_back(sessions::transcript_entry_to_json(e));
    // A card's entry is marked, so once reopened without its card it is not
    // read as a run's outcome.
    if (e.role == sessions::EntryRole::Summary && e.notice && (e.notice->dispatch || e.notice->campaign)) {
      value.turns.back()["card"] = true;
    }
  }
  Json messages = sessions::provider_messages_to_json(chat.transcript.api_messages);
  value.api_messages.reserve(messages.size());
  for (Json& m : messages) value.api_messages.push_back(std::move(m));
  value.composer_draft = std::move(draft);
  value.queued_prompts = queued_prompts_to_json(chat.prompts.operator_queue);
  value.queue_paused = chat.prompts.queue_paused;
  if (chat.record.assigned_agent && !chat.record.assigned_agent->id.empty()) value.agent_id = chat.record.assigned_agent->id;
  value.session_key = chat.session_key;

  writer_of(panel).submit(
      sessions::SessionWriteJob{chat.channel_id, chat.record.save_epoch, workspace, std::move(value), fingerprint});
  chat.record.save_in_flight = fingerprint;
  chat.record.last_save_handover_ms = now;
  return SaveOutcome::HandedOver;
}

std::vector<SaveFailure> drain_session_saves(PanelServices& panel, PanelSessions chats) {
  std::vector<SaveFailure> failures;
  if (!panel.session_writer) return failures;
  while (auto result = panel.session_writer->results()->try_recv()) {
    ChatChannel* chat = find_chat(chats, result->chat);
    // A chat closed since, or reset into another session: the report is old.
    if (!chat || chat->record.save_epoch != result->epoch) continue;
    if (chat->record.save_in_flight == result->fingerprint) chat->record.save_in_flight.reset();
    if (result->ok) {
      chat->record.session_id = result->id;
      chat->record.save_fingerprint = result->fingerprint;
      if (chat->record.save_pending_id == result->id) chat->record.save_pending_id.reset();
    } else {
      failures.push_back(SaveFailure{chat->channel_id, result->error});
      // Nothing was written under that id: the next attempt draws a new one.
      if (!chat->record.session_id && chat->record.save_pending_id == result->id) chat->record.save_pending_id.reset();
    }
  }
  return failures;
}

void end_frame_session_step(PanelServices& panel, PanelSessions chats, const std::optional<std::filesystem::path>& workspace,
                            const Clock& clock) {
  drain_session_saves(panel, chats);
  // A run that ends in a chat that is not shown (another chat of this
  // project, or a chat of a project in the background) is written now, not
  // when the operator next leaves or closes it: a crash in between would
  // lose it. The rate of streaming saves holds per chat.
  if (workspace) {
    chats.shown().for_each([&](ChatChannel& c) { save_requested_chat(panel, c, *workspace, clock); });
  }
  for_each_parked_chat(chats,
                       [&](ProjectSession& p, ChatChannel& c) { save_requested_chat(panel, c, p.folder, clock); });
}

void save_project_chats(PanelServices& panel, ProjectSession& project, const std::filesystem::path& workspace) {
  (void)save_session(panel, project.visible, workspace, SaveUrgency::Now);
  for (ChatChannel& c : project.channels) (void)save_chat(panel, c, workspace);
}

void save_parked_project(PanelServices& panel, PanelSessions chats, const std::filesystem::path& folder) {
  for (ProjectSession& p : chats.sessions) {
    if (chats.is_shown(p) || !workspace::paths_equal(p.folder, folder)) continue;
    p.for_each([&](ChatChannel& c) { (void)save_chat(panel, c, p.folder); });
  }
}

void save_all_sessions_and_wait(PanelServices& panel, PanelSessions chats, const std::optional<std::filesystem::path>& workspace) {
  const std::optional<std::filesystem::path> shown = chats.shown().visible.project_folder ? chats.shown().visible.project_folder
                                                                                  : workspace;
  if (shown) save_project_chats(panel, chats.shown(), *shown);
  for_each_parked_chat(chats, [&](ProjectSession& p, ChatChannel& c) { (void)save_chat(panel, c, p.folder); });
  if (panel.session_writer) panel.session_writer->wait_idle();
  drain_session_saves(panel, chats);
}

}  // namespace vessarin::agent_panel
