// Files a prompt names: the "@path" mentions of its text and the documents
// attached to the composer become read-only file contexts of the run. Each is
// checked against the workspace (no absolute paths, no "..", nothing that
// resolves outside it, regular files only), read and cut to a fixed size.
// Resolution never fails as a whole: every problem is listed with its reason
// and the prompt goes out with what resolved.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sessions/session_save.hpp"
#include "util/blocking_pool.hpp"
#include "sessions/transcript.hpp"

namespace vessarin::agent_panel {

inline constexpr std::size_t kMaxFileContexts = 5;
inline constexpr std::size_t kMaxFileContextChars = 8000;

// The "@..." words of `text`, without the at sign and trailing punctuation,
// each once, in order; words that keep a second at sign are no mention.
std::vector<std::string> extract_at_mentions(std::string_view text);

enum class FileContextErrorKind : std::uint8_t {
  EmptyMention,
  AbsolutePath,
  EscapesWorkspace,
  Missing,
  NotRegularFile,
  Unreadable
};

struct FileContextError {
  std::string mention;
  std::string message;
  FileContextErrorKind kind = FileContextErrorKind::Missing;
  bool operator==(const FileContextError&) const = default;
};

struct FileContextResolution {
  std::vector<sessions::FileContext> resolved;
  std::vector<FileContextError> errors;
  std::vector<std::string> omitted;
};

// Resolves the attached `documents` and the mentions of `prompt` against
// `workspace`: at most five contexts (inline document texts first), each
// cut to 8000 characters.
FileContextResolution resolve_workspace_attachments(const std::vector<sessions::AttachedDocument>& documents,
                                                    const std::filesystem::path& workspace, std::string_view prompt);

// Only the normal components of `path`, joined with "/".
std::string normalise_context_path(std::string_view path);

// The run reads attached files from the prompt's documents: each resolved
// context joins `documents` as a workspace document carrying its text, or
// gives its text to the document of the same path that has none.
void add_mention_documents(std::vector<sessions::AttachedDocument>& documents,
                           const std::vector<sessions::FileContext>& contexts);

// Whether resolving `prompt` with `documents` reads files at all.
bool attachments_need_reads(const std::vector<sessions::AttachedDocument>& documents, std::string_view prompt);

// The reads of a prompt's documents and mentions, made by a job so the frame
// never waits on the disk: what was asked, and the resolution once it is in.
class MentionReads {
 public:
  // Hands the reads to `pool`; `wake` asks for a frame once
  // they are in.
  static std::shared_ptr<MentionReads> start(std::vector<sessions::AttachedDocument> documents,
                                             std::filesystem::path workspace, std::string prompt,
                                             BlockingPool& pool,
                                             std::function<void()> wake);
  const std::string& prompt() const { return prompt_; }
  const std::filesystem::path& workspace() const { return workspace_; }
  bool done() const { return done_.load(std::memory_order_acquire); }
  // The resolution once the reads are in (taken once); none before.
  std::optional<FileContextResolution> take();

 private:
  std::string prompt_;
  std::filesystem::path workspace_;
  std::atomic<bool> done_{false};
  std::mutex mu_;
  std::optional<FileContextResolution> answer_;
};

struct ChatPrompts;
// The file contexts a kickoff's prompt names in `folder`: at once when it
// names none; else read by a job the first call starts (again when the
// prompt changed meanwhile), none until they are in.
std::optional<std::vector<sessions::FileContext>> kickoff_file_contexts(
    ChatPrompts& prompts, const std::filesystem::path& folder, const std::string& prompt,
    BlockingPool& pool, std::function<void()> wake);

}  // namespace vessarin::agent_panel
