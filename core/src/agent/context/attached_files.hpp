// Workspace files the operator attaches to a prompt, rendered into one block
// of reference text for the model. Each file is wrapped in an
// <attached_file path="..."> element; the content cannot end its own element
// early, since a closing tag inside it is escaped.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vessarin::agent::context {

inline constexpr std::size_t kAttachmentMaxChars = 8000;
inline constexpr std::string_view kAttachedFilesHeader =
    "The operator explicitly attached these workspace files as context. Use them as read-only reference material; "
    "the path headers are workspace-relative.\n";

struct AttachedFile {
  std::string path;     // workspace-relative, "/" separators
  std::string content;  // at most kAttachmentMaxChars characters
  bool truncated = false;
  bool operator==(const AttachedFile&) const = default;
};

struct AttachmentText {
  std::string content;
  bool truncated = false;
};

// The first 8000 characters; truncated when more remained.
AttachmentText take_attachment_text(std::string_view text);

// The normal components of a relative path (root, ".", ".." dropped), each
// decoded lossily, joined with "/".
std::string attachment_display_path(const std::filesystem::path& relative);

// The header and one element per file; empty for no files.
std::string render_attached_files(const std::vector<AttachedFile>& files);

}  // namespace vessarin::agent::context
