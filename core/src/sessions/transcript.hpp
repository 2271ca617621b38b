// A chat's transcript as it is saved: the entries (prompts, replies,
// reasoning, tool calls, summaries, notes, errors) with their tool part,
// attached documents, image data URLs and per-run records, the writer and the
// tolerant reader of their saved form, and the stored form of the provider
// conversation kept beside it. Images stay data URLs here; the window decodes
// them into textures of its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/model/chat_message.hpp"
#include "agent/model/run_records.hpp"
#include "util/json.hpp"

namespace vessarin::chat_text {
struct NoticeRecords;
}

namespace vessarin::sessions {

enum class EntryRole : std::uint8_t { User, Assistant, Reasoning, Tool, Summary, Note, Error };
// "user", "assistant", "reasoning", "tool", "summary", "note", "error".
std::string_view entry_role_name(EntryRole role);
// Exactly one of the names above (case matters).
std::optional<EntryRole> parse_entry_role(std::string_view name);

enum class ToolStatus : std::uint8_t { Running, Done, Failed };

enum class DocumentSource : std::uint8_t { Paste, Workspace, External };
// "paste", "workspace", "external".
std::string_view document_source_name(DocumentSource source);

// The subscription providers whose sign-in a failed run may ask to renew.
enum class ProviderKind : std::uint8_t { Grok, Codex, Copilot };
// "grok", "codex", "copilot".
std::string_view provider_kind_name(ProviderKind kind);

struct TranscriptTool {
  std::string id;  // the tool call id
  std::string name;
  std::string summary;  // one-line label of the call
  std::string result;
  ToolStatus status = ToolStatus::Running;
  std::optional<std::uint64_t> elapsed_ms;
  // Not saved:
  std::vector<std::string> progress;
  std::optional<std::chrono::steady_clock::time_point> started;
};

struct AttachedDocument {
  std::string name;
  std::string context_path;  // the path the model sees it under
  std::uint64_t serial = 0;  // next_document_serial(); not saved
  std::shared_ptr<const std::string> text;  // null when the content is not loaded
  std::uint64_t char_count = 0;
  std::uint64_t line_count = 0;
  DocumentSource source = DocumentSource::Paste;
};

// The next number of the process's document counter (starts at 1).
std::uint64_t next_document_serial();

// An image of an entry: its data URL ("data:{mime};base64,{payload}") and the
// name it is shown under. Names are not saved; a read entry names its images
// "image 1", "image 2", ... by their position.
struct EntryImage {
  std::string data_url;
  std::string name;
  bool operator==(const EntryImage&) const = default;
};

struct TranscriptEntry {
  EntryRole role = EntryRole::Note;
  std::string text;
  std::optional<std::uint64_t> thinking_ms;           // saved as "ms"
  std::optional<std::uint64_t> checkpoint_watermark;  // edit checkpoint when the prompt was sent
  std::optional<std::uint64_t> history_watermark;     // provider messages when the prompt was sent
  std::vector<EntryImage> images;
  std::vector<AttachedDocument> documents;
  std::optional<TranscriptTool> tool;
  std::optional<agent::ContextBreakdown> context_breakdown;
  std::optional<ProviderKind> auth_recovery;
  std::optional<agent::RunRecord> run_record;
  // The number of the dispatch whose card this summary entry carries: kept
  // so a reopened chat's numbers are never handed out again.
  std::optional<std::uint64_t> dispatch_no;
  // A summary entry that carried a dispatch or campaign card (saved as
  // "card": true). The card itself is not saved, so a reopened chat's entry
  // has nothing to show and makes no row.
  bool card_entry = false;
  // Not saved:
  std::optional<std::chrono::steady_clock::time_point> reasoning_started;
  // The run-time cards of a note or summary (hook, dispatch, campaign,
  // progression; chat_text/notice_records.hpp); none for a read entry.
  std::shared_ptr<const chat_text::NoticeRecords> notice;
};

// "synth_" and 16 lower-case hex digits: SipHash-1-3 (zero keys) over the
// name, 0xFF, the summary, 0xFF, the result's first 256 characters, 0xFF,
// and the result's length in bytes as 8 little-endian bytes. Stands in for
// the call id of a tool record that has none; equal inputs give equal ids
// across runs and program starts.
std::string synth_tool_id(std::string_view name, std::string_view summary, std::string_view result);

// The saved form of one entry, keys in their fixed order.
Json transcript_entry_to_json(const TranscriptEntry& entry);
// One saved object per entry, in order (a JSON array).
Json transcript_to_json(const std::vector<TranscriptEntry>& entries);
// Reads one saved entry; nullopt when it must be dropped (not an object, or
// no exact lower-case role). A bad part (document, context breakdown, run
// record) is left out and the rest kept.
std::optional<TranscriptEntry> transcript_entry_from_json(const Json& value);
// Every readable entry of a saved array, in order; a non-array gives none.
std::vector<TranscriptEntry> transcript_from_json(const Json& array);

// The transcript form of a document (keys name, contextPath, source,
// charCount, lineCount, then text when loaded).
Json document_to_json(const AttachedDocument& document);
// nullopt when the value is not an object or has no text "name".
std::optional<AttachedDocument> document_from_json(const Json& value);

// The stored form of the provider conversation ("apiMessages" and the
// evicted-items log): one object per message, in order. The tool calls'
// callers are not stored.
Json provider_messages_to_json(const agent::Conversation& messages);
// Skips elements that cannot be read and keeps the rest.
agent::Conversation provider_messages_from_json(const Json& array);

}  // namespace vessarin::sessions
