/*
 * Turns a chat's state into a change fingerprint and a savable value, merges that value with the
 * stored session, and runs the writes in order off the UI thread. SessionWriter keeps waiting jobs
 * in a State block shared with one drain task on the pool: submit fills the queue, the task
 * empties it and sends one result per job. The default write is write_session_value, which reads
 * the old record before save_chat_session replaces the file. The mutex guards the queue and the
 * running flag and is not held during a write.
 */
#include "sessions/session_save.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <utility>

#include "sessions/session_store.hpp"
#include "util/blocking_pool.hpp"
#include "util/siphash.hpp"
#include "util/text.hpp"

namespace vessarin::sessions {

std::uint64_t text_hash(std::string_view text) {
  SipHasher13 h;
  h.write(text);
  h.write_u8(0xFF);
  return h.finish();
}

// Only the last entry's text is hashed, so the cost does not grow with the number of entries.
// While a reply streams into entry 12, entry_count stays 12 and last_text_hash changes. An absent
// part leaves its hash at 0.
SaveFingerprint save_fingerprint(const std::vector<TranscriptEntry>& transcript, std::size_t message_count,
                                 const std::optional<Json>& draft, std::size_t queued_count,
                                 std::optional<std::string_view> front_prompt, bool queue_paused) {
  SaveFingerprint f;
  f.entry_count = transcript.size();
  f.message_count = message_count;
  if (!transcript.empty()) {
    const TranscriptEntry& last = transcript.back();
    if (last.reasoning_started) {
      f.last_reasoning_bits = static_cast<std::uint64_t>(last.reasoning_started->time_since_epoch().count());
    }
    f.last_text_hash = text_hash(last.text);
  }
  if (draft) f.draft_hash = text_hash(json::dump_compact(*draft));
  f.queued_count = queued_count;
  if (front_prompt) f.front_prompt_hash = text_hash(*front_prompt);
  f.queue_paused = queue_paused;
  return f;
}

Json file_context_to_json(const FileContext& context) {
  Json j = Json::object();
  j["path"] = context.path;
  j["contents"] = context.contents;
  j["truncated"] = context.truncated;
  return j;
}

std::optional<FileContext> file_context_from_json(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  const auto path = value.find("path");
  const auto contents = value.find("contents");
  if (path == value.end() || !path->is_string() || contents == value.end() || !contents->is_string()) {
    return std::nullopt;
  }
  FileContext out;
  out.path = path->get<std::string>();
  out.contents = contents->get<std::string>();
  if (const auto t = value.find("truncated"); t != value.end() && t->is_boolean()) out.truncated = t->get<bool>();
  return out;
}

std::optional<Json> draft_document_to_json(const AttachedDocument& document) {
  Json j = Json::object();
  j["name"] = document.name;
  j["contextPath"] = document.context_path;
  j["source"] = std::string(document_source_name(document.source));
  // Returns before the text check, so a workspace document is kept even when its text is not
  // loaded.
  if (document.source == DocumentSource::Workspace) return j;
  if (!document.text) return std::nullopt;
  j["text"] = *document.text;
  return j;
}

Json draft_documents_to_json(const std::vector<AttachedDocument>& documents) {
  Json out = Json::array();
  for (const AttachedDocument& d : documents) {
    if (auto j = draft_document_to_json(d)) out.push_back(std::move(*j));
  }
  return out;
}

std::string title_candidate(const std::vector<TranscriptEntry>& transcript, std::string_view composer_text,
                            std::size_t image_count, std::size_t document_count) {
  for (const TranscriptEntry& e : transcript) {
    // The first user entry decides even when its text is empty; the composer and the attachments
    // are then not consulted.
    if (e.role == EntryRole::User) return e.text;
  }
  const std::string_view trimmed = text::trim(composer_text);
  if (!trimmed.empty()) return std::string(trimmed);
  // Images win over documents: one image with two documents gives the singular image text, three
  // images give "3 image attachment draft".
  if (image_count == 1) return "Image attachment draft";
  if (image_count > 1) return std::to_string(image_count) + " image attachment draft";
  if (document_count == 1) return "Document attachment draft";
  if (document_count > 1) return std::to_string(document_count) + " document attachment draft";
  return "";
}

Status write_session_value(const stdfs::path& workspace, const SessionSaveValue& value, const Clock& clock) {
  if (!matches_cached_regex(value.id)) return Error(ErrorKind::InvalidInput, std::string(kInvalidSessionId));
  std::error_code ec;
  const stdfs::path dir = sessions_dir(workspace);
  stdfs::create_directories(dir, ec);
  if (ec) return Error(ErrorKind::Io, "Couldn't create " + dir.string() + ": " + ec.message(), ec.value());
  if (!stdfs::is_directory(dir, ec)) return Error(ErrorKind::Io, dir.string() + " is not a folder");

  const std::string now = timefmt::rfc3339_ms(clock.now_ms());
  // Must be read before the save below overwrites the file. A missing and an unreadable file both
  // give nullopt, so either starts a new record with created_at set to now.
  const std::optional<SavedSession> existing = read_chat_session(workspace, value.id, clock);

  SavedSession s;
  s.id = value.id;
  s.agent_kind = std::string(kAgentKindGrok);
  if (existing) s.cli_session_id = existing->cli_session_id;
  s.created_at = existing ? existing->created_at : now;
  s.updated_at = now;
  s.first_user_prompt = existing && !existing->first_user_prompt.empty()
                            ? existing->first_user_prompt
                            : summarize_first_prompt(value.title_candidate);
  // An empty agent id counts as none and falls back to the stored one, so a save cannot clear it.
  if (value.agent_id && !value.agent_id->empty()) {
    s.agent_id = value.agent_id;
  } else if (existing) {
    s.agent_id = existing->agent_id;
  }
  // These come from the value alone: a save without a composer draft drops the stored one.
  s.turns = value.turns;
  s.api_messages = value.api_messages;
  s.composer_draft = value.composer_draft;
  s.queued_prompts = value.queued_prompts;
  s.queue_paused = value.queue_paused;
  if (!text::trim(value.session_key).empty()) {
    s.mission_session_id = value.session_key;
  } else if (existing) {
    s.mission_session_id = existing->mission_session_id;
  }
  return save_chat_session(workspace, s);
}

// Held by shared_ptr from both the writer and the drain task. The queue holds waiting jobs only,
// since the one being written has been popped; write is set in the constructor and read without
// the lock afterwards.
struct SessionWriter::State {
  std::mutex mu;
  std::condition_variable idle;
  std::deque<SessionWriteJob> queue;
  bool running = false;  // a drain task is on the pool
  WriteFn write;
};

SessionWriter::SessionWriter(BlockingPool& pool, WriteFn write)
    : state_(std::make_shared<State>()), results_(make_channel<SessionWriteResult>()), pool_(pool) {
  state_->write = write ? std::move(write) : WriteFn([](const stdfs::path& ws, const SessionSaveValue& v) {
    return write_session_value(ws, v);
  });
}

SessionWriter::~SessionWriter() { wait_idle(); }

void SessionWriter::submit(SessionWriteJob job) {
  bool start = false;
  {
    std::lock_guard lock(state_->mu);
    // Only a newer state of the same session replaces a waiting job: the
    // last value of a session the chat has just left must still be written.
    auto same = std::find_if(state_->queue.begin(), state_->queue.end(), [&](const SessionWriteJob& j) {
      return j.chat == job.chat && j.epoch == job.epoch && j.value.id == job.value.id && j.workspace == job.workspace;
    });
    // The newer job keeps its predecessor's place: with A1 and B1 waiting, A2 leaves A2, B1.
    if (same != state_->queue.end()) {
      *same = std::move(job);
    } else {
      state_->queue.push_back(std::move(job));
    }
    // Set under the same lock as the push, so at most one drain task is active and this writer's
    // writes cannot overlap.
    if (!state_->running) {
      state_->running = true;
      start = true;
    }
  }
  if (!start) return;
  pool_.post([state = state_, results = results_] {
    for (;;) {
      SessionWriteJob job;
      {
        std::lock_guard lock(state->mu);
        // The empty check and the clearing of running share one lock. Were they apart, a submit in
        // between would see running still true, post no task and leave its job waiting.
        if (state->queue.empty()) {
          state->running = false;
          state->idle.notify_all();
          return;
        }
        job = std::move(state->queue.front());
        state->queue.pop_front();
      }
      bool ok = false;
      std::string error;
      try {
        Status written = state->write(job.workspace, job.value);
        ok = written.ok();
        if (!ok) error = written.error().message;
      } catch (const std::exception& e) {
        ok = false;  // a throwing write (out of memory) is a failed save, retried later
        error = e.what();
      }
      // Sent before the loop can clear running, so once wait_idle returns the reports of the
      // finished jobs have been sent.
      results->send(SessionWriteResult{job.chat, job.epoch, job.value.id, job.fingerprint, ok, std::move(error)});
    }
  });
}

// Must not be called from inside a write function: running stays true until that write returns, so
// the wait would not end.
void SessionWriter::wait_idle() {
  std::unique_lock lock(state_->mu);
  state_->idle.wait(lock, [&] { return !state_->running && state_->queue.empty(); });
}

std::size_t SessionWriter::pending() const {
  std::lock_guard lock(state_->mu);
  return state_->queue.size() + (state_->running ? 1 : 0);
}

}  // namespace vessarin::sessions
