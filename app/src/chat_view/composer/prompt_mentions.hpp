// Files a prompt names: the "@path" mentions of its text and the documents
// attached to the composer become read-only file contexts of the run. Each is
// checked against the workspace (no absolute paths, no "..", nothing that
// resolves outside it, regular files only), read and cut to a fixed size.
// Resolution never fails as a whole: every problem is listed with its reason
// and the prompt goes out with what resolved.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "sessions/session_save.hpp"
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

}  // namespace vessarin::agent_panel
