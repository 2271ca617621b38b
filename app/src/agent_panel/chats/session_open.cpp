// Turning a saved session back into the visible chat, emptying the chat
// before another session is shown, and attaching workspace files to the
// composer. Everything runs on the UI thread on the embedded chat.
#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>

#include "agent_panel/agent_panel.hpp"
#include "agent_panel/parts/session_save.hpp"
#include "chat_view/composer/attachments.hpp"
#include "sessions/session_record.hpp"
#include "sessions/session_store.hpp"
#include "ui/texture.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace vessarin::agent_panel {

namespace {

constexpr std::string_view kRunActiveNote = "Finish or stop the current run before opening another conversation.";

// Each CR LF becomes LF, then each remaining CR becomes LF.
std::string normalize_line_ends(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// A pasted or external document with its text; none when the text is blank.
std::optional<sessions::AttachedDocument> text_document(std::string_view raw, std::string name,
                                                        std::string context_path, sessions::DocumentSource source) {
  std::string text = normalize_line_ends(raw);
  if (text::trim(text).empty()) return std::nullopt;
  sessions::AttachedDocument d;
  d.name = std::move(name);
  d.context_path = std::move(context_path);
  d.serial = sessions::next_document_serial();
  d.char_count = text::char_count(text);
  d.line_count = static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n')) + 1;
  d.text = std::make_shared<const std::string>(std::move(text));
  d.source = source;
  return d;
}

// The name and context path of a saved draft document.
std::pair<std::string, std::string> document_names(const Json& element) {
  std::optional<std::string> name = json::text_if(element, "name");
  if (!name || name->empty()) name = "document.txt";
  std::optional<std::string> path = json::text_if(element, "contextPath");
  return {*name, path ? *path : *name};
}

ChatImageTextures& textures_of(AgentPanel& panel, const ui::Context& ctx) {
  return composer_image_textures(panel.services, ctx);
}

void append_note(ChatChannel& chat, std::string_view text) {
  sessions::TranscriptEntry note;
  note.role = sessions::EntryRole::Note;
  note.text = std::string(text);
  chat.transcript.entries.push_back(std::move(note));
}

}  // namespace

// The transcript view's state points into the conversation that was shown:
// row heights, the live-text reveal, scroll and highlight targets, the Focus
// rows, the entries held back from the live view. A chat whose content is
// replaced as a whole starts from a fresh view, which rebuilds all of it.
void drop_view_state(ChatChannel& chat) { chat.view = ChatView{}; }

namespace {

void restore_draft(AgentPanel& panel, const ui::Context& ctx, const Json& draft) {
  ChatChannel& chat = panel.visible();
  chat.prompts.composer_text = json::text_if(draft, "input").value_or("");
  chat.prompts.composer_images.clear();
  chat.prompts.composer_documents.clear();
  if (const Json* attachments = json::find_member(draft, "attachments"); attachments && attachments->is_array()) {
    ChatImageTextures& textures = textures_of(panel, ctx);
    for (std::size_t i = 0; i < attachments->size(); ++i) {
      const Json& a = (*attachments)[i];
      const std::optional<std::string> url = json::text_if(a, "dataUrl");
      if (!url) continue;
      std::optional<std::string> name = json::text_if(a, "name");
      if (!name || name->empty()) name = "Draft image";
      if (auto image = textures.image_from_data_url(*url, *name, i)) chat.prompts.composer_images.push_back(std::move(*image));
    }
  }
  if (const Json* documents = json::find_member(draft, "documents"); documents && documents->is_array()) {
    for (const Json& d : *documents) {
      if (!d.is_object()) continue;
      auto [name, path] = document_names(d);
      const std::optional<std::string> source = json::text_if(d, "source");
      if (source == "workspace") {
        (void)panel.add_workspace_document(path);
        continue;
      }
      const std::optional<std::string> text = json::text_if(d, "text");
      if (!text) continue;
      const auto kind = source == "external" ? sessions::DocumentSource::External : sessions::DocumentSource::Paste;
      (void)add_composer_document(chat, *text, std::move(name), kind);
    }
  }
}

std::optional<OperatorQueueEntry> queued_entry(AgentPanel& panel, const ui::Context& ctx, const Json& element) {
  if (!element.is_object()) return std::nullopt;
  const std::string prompt = json::text_if(element, "prompt").value_or("");
  const std::string_view trimmed = text::trim(prompt);
  if (trimmed.empty()) return std::nullopt;
  OperatorQueueEntry e;
  std::optional<std::string> display = json::text_if(element, "display");
  e.display = display && !display->empty() ? *display : std::string(trimmed);
  e.prompt = prompt;
  if (const Json* images = json::find_member(element, "images"); images && images->is_array()) {
    for (const Json& i : *images) {
      if (i.is_string()) e.image_data_urls.push_back(i.get<std::string>());
    }
    if (!e.image_data_urls.empty()) {
      ChatImageTextures& textures = textures_of(panel, ctx);
      for (std::size_t k = 0; k < e.image_data_urls.size(); ++k) {
        if (auto image = textures.image_from_data_url(e.image_data_urls[k], "Queued image " + std::to_string(k + 1), k)) {
          e.images.push_back(std::move(*image));
        }
      }
    }
  }
  if (const Json* contexts = json::find_member(element, "fileContexts"); contexts && contexts->is_array()) {
    for (const Json& c : *contexts) {
      if (auto context = sessions::file_context_from_json(c)) e.file_contexts.push_back(std::move(*context));
    }
  }
  if (const Json* documents = json::find_member(element, "documents"); documents && documents->is_array()) {
    for (const Json& d : *documents) {
      if (!d.is_object()) continue;
      auto [name, path] = document_names(d);
      const std::optional<std::string> source = json::text_if(d, "source");
      if (source == "workspace") {
        sessions::AttachedDocument doc;
        doc.name = std::move(name);
        doc.context_path = std::move(path);
        doc.serial = sessions::next_document_serial();
        doc.source = sessions::DocumentSource::Workspace;
        e.documents.push_back(std::move(doc));
        continue;
      }
      const std::optional<std::string> text = json::text_if(d, "text");
      if (!text) continue;
      const auto kind = source == "external" ? sessions::DocumentSource::External : sessions::DocumentSource::Paste;
      if (auto doc = text_document(*text, std::move(name), std::move(path), kind)) e.documents.push_back(std::move(*doc));
    }
  }
  e.sequence_id = panel.services.next_queue_sequence();
  return e;
}

}  // namespace

bool AgentPanel::open_saved_session(const ui::Context& ctx, const std::filesystem::path& workspace,
                                    std::string_view id) {
  if (!sessions::matches_cached_regex(id)) return false;
  // A session opened on purpose takes the place of the restore still read.
  cancel_session_restore();
  std::optional<sessions::SavedSession> session = sessions::read_chat_session(workspace, id);
  if (!session) return false;
  apply_saved_session(ctx, workspace, std::move(*session));
  return true;
}

void AgentPanel::apply_saved_session(const ui::Context& ctx, const std::filesystem::path& workspace,
                                     sessions::SavedSession saved) {
  std::optional<sessions::SavedSession> session(std::move(saved));
  ChatChannel& chat = visible();
  // What joined the chat before the session was read goes after it.
  std::vector<sessions::TranscriptEntry> meanwhile = std::move(chat.transcript.entries);
  OperatorQueue queued_meanwhile = std::move(chat.prompts.operator_queue);
  chat.prompts.operator_queue.clear();

  std::vector<sessions::TranscriptEntry> turns;
  turns.reserve(session->turns.size());
  std::size_t skipped_turns = 0;
  for (const Json& t : session->turns) {
    if (auto entry = sessions::transcript_entry_from_json(t)) {
      turns.push_back(std::move(*entry));
    } else {
      ++skipped_turns;
    }
  }
  agent::Conversation messages = sessions::provider_messages_from_json(Json(session->api_messages));
  const std::size_t skipped_messages =
      session->api_messages.size() > messages.size() ? session->api_messages.size() - messages.size() : 0;

  chat.transcript.entries = std::move(turns);
  chat.transcript.api_messages = std::move(messages);
  drop_view_state(chat);
  chat.record.session_id = session->id;
  if (session->mission_session_id && !text::trim(*session->mission_session_id).empty()) {
    chat.session_key = *session->mission_session_id;
  }
  chat.record.run_folder_override = workspace;

  if (session->composer_draft) restore_draft(*this, ctx, *session->composer_draft);

  if (session->queue_paused) chat.prompts.queue_paused = *session->queue_paused;
  chat.prompts.operator_queue.clear();
  if (session->queued_prompts && session->queued_prompts->is_array()) {
    for (const Json& q : *session->queued_prompts) {
      if (auto entry = queued_entry(*this, ctx, q)) chat.prompts.operator_queue.push_back(std::move(*entry));
    }
  }

  if (skipped_turns > 0 || skipped_messages > 0) {
    append_note(chat, "Resumed this conversation, but " + std::to_string(skipped_turns) +
                          " transcript turn(s) and " + std::to_string(skipped_messages) +
                          " model-history message(s) couldn't be restored (the saved session looks partial or is "
                          "from an older format).");
  }
  for (sessions::TranscriptEntry& e : meanwhile) chat.transcript.entries.push_back(std::move(e));
  for (OperatorQueueEntry& e : queued_meanwhile) {
    e.sequence_id = services.next_queue_sequence();
    chat.prompts.operator_queue.push_back(std::move(e));
  }
  chat.chat_swapped = true;
  auto_fold_transcript();
}

void AgentPanel::reset_session(bool keep_session_id) {
  ChatChannel& chat = visible();
  // The conversation and its fold state go; a fold's report finds another
  // epoch and is dropped.
  chat.transcript = ChatTranscript{};
  // What waited to run in it goes too: the queue, kickoffs and wake-ups,
  // the one-run effort override, the images of the draft and its notice. A
  // chat holding for work handed to another project stops waiting: the
  // conversation that asked for it is gone from here. The draft's text and
  // documents, the paused switch, the images for the next prompt and a fresh
  // context asked for stay.
  ChatPrompts prompts;
  prompts.composer_text = std::move(chat.prompts.composer_text);
  prompts.composer_documents = std::move(chat.prompts.composer_documents);
  prompts.pending_images = std::move(chat.prompts.pending_images);
  prompts.queue_paused = chat.prompts.queue_paused;
  prompts.fresh_context_pending = chat.prompts.fresh_context_pending;
  chat.prompts = std::move(prompts);
  chat.mission_focus.reset();
  chat.mission_card = MissionCardState{};
  chat.pending_dispatch_confirmation.reset();
  // Usage and cost belong to the conversation left behind: a past one
  // opened here starts from nothing, not from the old chat's sums; so does
  // all the last run reported (the model it priced, its plan offer, its
  // findings). The operator's provider and model choice stay.
  chat.usage = ChatChannel::UsageSums{};
  chat.report = RunReport{};
  // What the last run left on the chat; a run still going keeps its own.
  if (!chat.run.running) chat.run = ChatRun::ended(chat.run, false);
  drop_view_state(chat);
  // The saves of the session left behind no longer concern this chat; the
  // session id survives only when asked to.
  ChatSessionRecord record;
  if (keep_session_id) record.session_id = std::move(chat.record.session_id);
  record.run_folder_override = std::move(chat.record.run_folder_override);
  record.save_epoch = chat.record.save_epoch + 1;
  chat.record = std::move(record);
  windows.queued_modal_open = false;
  chat.chat_swapped = true;
}

bool AgentPanel::add_workspace_document(std::string_view path) {
  return agent_panel::add_workspace_document(visible(), path);
}

bool AgentPanel::open_saved_conversation(const ui::Context& ctx, const std::filesystem::path& project,
                                         std::string_view session_key) {
  if (project_running()) {
    append_note(visible(), kRunActiveNote);
    return false;
  }
  (void)save_session(services, visible(), visible().project_folder.value_or(project), SaveUrgency::Now);
  reset_session(false);
  restore.attempted = true;
  if (!sessions::matches_cached_regex(session_key)) {
    append_note(visible(), kOpenFailedNote);
    return false;
  }
  // The session file is read on the pool; take_restored_session fills the
  // chat (or leaves the note) at a later frame.
  (void)ctx;
  ask_session_read(project, std::string(session_key), true);
  return true;
}

}  // namespace vessarin::agent_panel
