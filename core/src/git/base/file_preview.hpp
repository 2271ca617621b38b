// What a paired phone is shown of one file of the project: the pieces the
// phone's file-diff answer is made of. A preview never carries more than
// kPreviewCapBytes of content plus the truncation note, so one answer stays
// small enough for the phone's socket; binary content is never sent. The
// phone's path comes from outside: the caller checks it with path_is_within
// before any piece here touches the disk or git.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "util/json.hpp"
#include "util/result.hpp"

namespace vessarin::git {

namespace stdfs = std::filesystem;

inline constexpr std::size_t kPreviewCapBytes = 80'000;
// A file larger than this is never read for a preview (it could not be sent
// whole anyway, and reading it would hold the memory of the whole file).
inline constexpr std::size_t kPreviewReadLimitBytes = 16u << 20;

inline constexpr std::string_view kTruncatedNote = "\u2026 truncated";
inline constexpr std::string_view kBinaryFileText = "Binary file \u2014 not shown.";

// The answer to the phone, its fields the keys of the event's data.
struct FilePreview {
  std::string path;  // as the phone asked for it
  std::string kind;  // "error", "file", "binary", "new" (and the bridge's "diff", "clean")
  std::string text;
  bool truncated = false;
};

// {"path", "kind", "text", "truncated"}, in that order.
Json file_preview_json(const FilePreview& preview);

struct CappedText {
  std::string text;
  bool truncated = false;
};

// Kind "error" with `message` as the text.
FilePreview preview_error(std::string_view path, std::string_view message);

// True when `path` is `root` or lies below it once ".." is folded and links
// are resolved on both sides, so neither "a/../../etc/passwd" nor a link
// inside the project that leads out passes. A relative path is read against
// the root; an empty path is never within.
bool path_is_within(const stdfs::path& root, const stdfs::path& path);

// True for the 30 extensions (ASCII case ignored) that are answered as
// binary without looking at the file: png, jpg, ..., obj.
bool has_binary_extension(const stdfs::path& path);

// Texts of at most kPreviewCapBytes bytes come back whole; a longer text is
// cut after its last line break before the cap (at the cap, moved back to a
// character's start, when there is none), ended by a line break and
// "… truncated".
CappedText cap_preview_text(std::string_view text);

// The file's text (lossy UTF-8), none when it holds a NUL byte, or the error
// text "Couldn't read {file}: {why}". Only regular files of at most
// kPreviewReadLimitBytes are read: a FIFO or device gives "not a regular
// file" at once, a larger file "file is too large to preview".
Result<std::optional<std::string>> read_preview_file(const stdfs::path& file);

// Kind "file" with the capped content; "binary" with kBinaryFileText; an
// unreadable file is a preview_error.
FilePreview file_preview(std::string_view shown_path, const stdfs::path& file);

// Kind "new": a diff that adds the whole file ("diff --git a/p b/p", "new file
// mode 100644", "--- /dev/null", "+++ b/p", "@@ -0,0 +1,n @@", then every
// line with '+' in front), capped; an empty file sends the header alone.
FilePreview new_file_diff_preview(std::string_view shown_path, const stdfs::path& file);

// The capped text of `path` (relative to `workspace`) as last committed; none
// when git has no such file at HEAD or the content holds a NUL byte. The path
// is read from the workspace folder, also when that folder lies deeper inside
// its repository.
std::optional<CappedText> head_file_preview(const stdfs::path& workspace, std::string_view path);

// True when git finds `folder` inside a work tree.
bool is_git_work_tree(const stdfs::path& folder);

inline constexpr std::string_view kPreviewEmptyPath = "Empty path.";
inline constexpr std::string_view kPreviewInvalidPath = "Invalid path.";
inline constexpr std::string_view kPreviewOutsideProject = "Path must stay inside the project.";
inline constexpr std::string_view kPreviewNotFound = "File not found in this project.";
inline constexpr std::string_view kPreviewNoRepository = "Not a Git repository, and that file is not on disk.";
inline constexpr std::string_view kPreviewClean = "No uncommitted changes.";

// The phone's path made project-relative: trimmed, backslashes as slashes,
// "" and "." segments dropped; refused when empty, holding a NUL, absolute
// ("/", "~/", a drive letter) or climbing (".."). The error is the answer's
// text.
Result<std::string> phone_relative_path(std::string_view requested);

// The whole answer to a phone's request for one file of `workspace`: the
// path checked (a link that leads out of the project is refused), then the
// binary note by extension (no git), the uncommitted diff against HEAD, the
// tracked file's text (or its text at HEAD), an untracked file as a new-file
// diff, or why there is nothing. Runs git: off the UI thread.
FilePreview phone_file_diff(const stdfs::path& workspace, std::string_view requested);

}  // namespace vessarin::git
