// Saving a chat as its session file, split so the window's frame never waits
// on the disk: the UI thread computes a cheap fingerprint of what would be
// saved and, only when it changed, builds the value to save (the JSON of the
// transcript, model history, composer draft and queue). The ordered
// SessionWriter writes values on the blocking pool — merging each with the
// file already on disk, then refreshing the index — and reports every
// outcome back on a channel that the window drains once per frame.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sessions/session_record.hpp"
#include "sessions/transcript.hpp"
#include "util/channel.hpp"
#include "util/json.hpp"
#include "util/result.hpp"
#include "util/time.hpp"

namespace vessarin {
class BlockingPool;
}

namespace vessarin::sessions {

namespace stdfs = std::filesystem;

// The hash the save fingerprint compares texts with: SipHash-1-3 (zero keys)
// over the text's bytes followed by one 0xFF byte, so "" and no text differ
// from a text that merely ends where another begins.
std::uint64_t text_hash(std::string_view text);

// What decides whether a chat needs writing again: when every value equals
// the last saved one, nothing saved has changed. Cheap to compute on every
// frame: counts and a few hashes, never a serialisation of the transcript.
struct SaveFingerprint {
  std::uint64_t entry_count = 0;
  std::uint64_t message_count = 0;
  std::uint64_t last_reasoning_bits = 0;  // the last entry's reasoning start, as a bit pattern
  std::uint64_t last_text_hash = 0;
  std::uint64_t draft_hash = 0;           // of the composer draft's compact JSON
  std::uint64_t queued_count = 0;
  std::uint64_t front_prompt_hash = 0;    // of the front queued prompt's text
  bool queue_paused = false;
  bool operator==(const SaveFingerprint&) const = default;
};

// The fingerprint of a chat from the parts it is made of; `draft` is the
// composer draft object when the composer holds anything.
SaveFingerprint save_fingerprint(const std::vector<TranscriptEntry>& transcript, std::size_t message_count,
                                 const std::optional<Json>& draft, std::size_t queued_count,
                                 std::optional<std::string_view> front_prompt, bool queue_paused);

// A file handed to the model with a prompt: its workspace path, its text
// (possibly cut) and whether it was cut.
struct FileContext {
  std::string path;
  std::string contents;
  bool truncated = false;
  bool operator==(const FileContext&) const = default;
};

Json file_context_to_json(const FileContext& context);
// nullopt unless an object with a string "path" and a string "contents";
// "truncated" counts only when it is a boolean.
std::optional<FileContext> file_context_from_json(const Json& value);

// The draft form of a document (composer drafts and queued prompts): a
// workspace document is saved by path only; a pasted or external document
// with its text. nullopt for a pasted or external document whose text is not
// loaded, which is left out.
std::optional<Json> draft_document_to_json(const AttachedDocument& document);
Json draft_documents_to_json(const std::vector<AttachedDocument>& documents);

// The text a chat's title is taken from when its session has none yet: the
// first user entry's text; else the trimmed composer text; else a count of
// the attached images, else of the attached documents; else "".
std::string title_candidate(const std::vector<TranscriptEntry>& transcript, std::string_view composer_text,
                            std::size_t image_count, std::size_t document_count);

// Everything a save writes, built on the UI thread. `id` is the session's id
// (a new UUID for a chat that has none yet, chosen before the write so that
// later values of the same chat land in the same file).
struct SessionSaveValue {
  std::string id;
  std::vector<Json> turns;
  std::vector<Json> api_messages;
  std::optional<Json> composer_draft;
  Json queued_prompts = Json::array();
  bool queue_paused = false;
  std::string title_candidate;
  std::optional<std::string> agent_id;  // the assigned agent's id, when there is one
  std::string session_key;              // the chat's mission session key, "" when none
};

// Writes `value` into `workspace`'s sessions folder: creates the folder,
// merges with the session already stored under the id (its creation time,
// its non-empty title, its external session id, its agent and mission ids
// where the chat has none), writes the file, then refreshes the index (a
// failed index write is ignored: the next listing rebuilds the entry).
Status write_session_value(const stdfs::path& workspace, const SessionSaveValue& value,
                           const Clock& clock = system_clock());

// One value waiting for the writer. `chat` names the chat it came from and
// `epoch` the chat's session at the time (a reset starts a new one), so a
// late report is never applied to a different session.
struct SessionWriteJob {
  std::uint64_t chat = 0;
  std::uint64_t epoch = 0;
  stdfs::path workspace;
  SessionSaveValue value;
  SaveFingerprint fingerprint;
};

struct SessionWriteResult {
  std::uint64_t chat = 0;
  std::uint64_t epoch = 0;
  std::string id;
  SaveFingerprint fingerprint;
  bool ok = false;
  std::string error;  // why the write failed; empty when it did not
};

// The one ordered writer of session files. Jobs run one at a time on the
// blocking pool in the order handed over; a newer job for the same session
// of a chat whose previous job has not started yet takes that job's place
// (only the newest state matters), so a burst of saves writes once. Every
// job that runs reports on results().
class SessionWriter {
 public:
  using WriteFn = std::function<Status(const stdfs::path& workspace, const SessionSaveValue& value)>;

  // `write` defaults to write_session_value with the system clock.
  explicit SessionWriter(BlockingPool& pool, WriteFn write = {});
  ~SessionWriter();  // waits for the jobs handed over
  SessionWriter(const SessionWriter&) = delete;
  SessionWriter& operator=(const SessionWriter&) = delete;

  void submit(SessionWriteJob job);
  // Reports of finished jobs, in job order. Polled by the UI thread.
  const ChannelPtr<SessionWriteResult>& results() const { return results_; }
  // Blocks until every job handed over has been written (the window's close).
  void wait_idle();
  // Jobs waiting or being written.
  std::size_t pending() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
  ChannelPtr<SessionWriteResult> results_;
  BlockingPool& pool_;
};

}  // namespace vessarin::sessions
