// Prompt drafts: the prompts an operator writes now and runs later, kept per
// workspace in `.vessarin/prompt-drafts.json` (written atomically in one
// pretty form the phone reads too), with copies of documents from outside
// the workspace staged under `.vessarin/draft-attachments/<id>/`. A file that
// exists but does not read is moved aside, never replaced; a staged path
// from the file is followed only when it stays inside the staging folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"
#include "util/time.hpp"

namespace vessarin::files {

inline constexpr std::size_t kMaxDraftDocuments = 5;

struct PromptDraftDoc {
  std::string name;
  std::string context_path;
  std::string source;      // "workspace", "external" or "paste"
  std::string staged_rel;  // "<id>/<file>" below draft-attachments; empty for a workspace file
  bool operator==(const PromptDraftDoc&) const = default;
};

struct PromptDraft {
  std::uint64_t id = 0;
  std::string text;
  std::vector<std::string> images;  // data URLs
  std::vector<PromptDraftDoc> documents;
  bool operator==(const PromptDraft&) const = default;
};

std::filesystem::path prompt_drafts_path(const std::filesystem::path& workspace);
std::filesystem::path draft_attachments_dir(const std::filesystem::path& workspace);
std::filesystem::path draft_staging_dir(const std::filesystem::path& workspace, std::uint64_t id);

// The file's content: two-space pretty JSON, keys in their fixed order,
// "[]" for no drafts.
std::string prompt_drafts_text(const std::vector<PromptDraft>& drafts);
// The drafts of a file's content; one bad draft rejects the whole file
// (the error says where).
Result<std::vector<PromptDraft>> parse_prompt_drafts(std::string_view text);
// The largest id plus 1 (1 for none); the largest possible id stays itself.
std::uint64_t next_draft_id(const std::vector<PromptDraft>& drafts);

// Writes the file atomically (the `.vessarin` folder made when missing).
Status save_prompt_drafts(const std::filesystem::path& workspace, const std::vector<PromptDraft>& drafts);

struct PromptDraftsLoad {
  std::vector<PromptDraft> drafts;
  std::uint64_t next_id = 1;
  // The file did not read and was moved here, so no save replaces it.
  std::optional<std::filesystem::path> moved_to;
};
// Reads the workspace's drafts (a missing file: none). After a load that
// read the file (or found none) the staging area is swept of the folders of
// drafts that no longer exist; a file that did not read is moved aside and
// nothing is swept.
PromptDraftsLoad load_prompt_drafts(const std::filesystem::path& workspace, const Clock& clock);

// Removes the real folders under draft-attachments named by a decimal number
// no draft in `drafts` has. Links, files and other names stay; a
// draft-attachments that is itself a link is not looked into.
void sweep_draft_staging(const std::filesystem::path& workspace, const std::vector<PromptDraft>& drafts);

// The staged file of `staged_rel` for the draft `id`: only "<id>/<name>"
// with a name of letters, digits, "-", "." and "_", resolved with its links
// and still inside the real draft-attachments folder; nothing otherwise.
std::optional<std::filesystem::path> resolve_staged_document(const std::filesystem::path& workspace, std::uint64_t id,
                                                             std::string_view staged_rel);
// Deletes a draft's staging folder (not when it is a link or lies elsewhere).
void remove_draft_staging(const std::filesystem::path& workspace, std::uint64_t id);
// Deletes one staged document's copy, when resolve_staged_document finds it.
void remove_staged_document(const std::filesystem::path& workspace, std::uint64_t id, std::string_view staged_rel);

// A display name as a staged file name: every character but ASCII letters,
// digits, "-", "." and "_" becomes "_".
std::string staged_file_name(std::string_view display_name);

// Attaches files to the draft `id`: images as PNG data URLs (or their own
// bytes when the PNG cannot be made), workspace text files by their relative
// path, outside text files as staged copies (a free name of "-2" to "-999";
// all taken: the file is skipped). With `images_only` other files are
// skipped. A sixth document ends the call. Nothing is reported.
void attach_files_to_draft(std::vector<PromptDraft>& drafts, const std::filesystem::path& workspace, std::uint64_t id,
                           const std::vector<std::filesystem::path>& paths, bool images_only);

}  // namespace vessarin::files
