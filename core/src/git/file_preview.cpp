/*
 * Builds the previews of a file, from disk or from the HEAD commit, and limits their size.
 * file_preview and new_file_diff_preview both read through read_for_preview, which gives either
 * text or a finished answer for errors and binary content. cap_preview_text then shortens what is
 * shown; head_file_preview gets its bytes from git but applies the same NUL test and the same cap.
 */
#include "git/file_preview.hpp"

#include <cerrno>

#include <array>
#include <nlohmann/json.hpp>

#include "git/git_runner.hpp"
#include "util/fs.hpp"
#include "util/text.hpp"

namespace vessarin::git {

namespace {

constexpr std::array<std::string_view, 30> kBinaryExtensions = {
    "png", "jpg",  "jpeg", "gif",   "webp", "ico", "bmp", "pdf", "zip", "gz",  "7z",  "rar", "exe", "dll", "so",
    "dylib", "wasm", "woff", "woff2", "ttf", "otf", "mp3", "mp4", "wav", "webm", "mov", "avi", "bin", "pdb", "obj"};

bool holds_nul(std::string_view bytes) { return bytes.find('\0') != std::string_view::npos; }

FilePreview binary_preview(std::string_view path) {
  return FilePreview{std::string(path), "binary", std::string(kBinaryFileText), false};
}

// The text of one preview kind read from `file`, or the answer that stands
// for it (an error, the binary note).
struct ReadForPreview {
  // Callers test this first and use `answer` only when it is unset. An empty file gives an empty
  // string here, not nullopt.
  std::optional<std::string> text;
  FilePreview answer;
};

ReadForPreview read_for_preview(std::string_view shown_path, const stdfs::path& file) {
  auto read = read_preview_file(file);
  if (!read) return {std::nullopt, preview_error(shown_path, read.error().message)};
  // The outer result carries read errors; an empty inner optional means the bytes were read but
  // hold a NUL.
  if (!*read) return {std::nullopt, binary_preview(shown_path)};
  return {std::move(**read), {}};
}

}  // namespace

Json file_preview_json(const FilePreview& preview) {
  Json out = Json::object();
  out["path"] = preview.path;
  out["kind"] = preview.kind;
  out["text"] = preview.text;
  out["truncated"] = preview.truncated;
  return out;
}

FilePreview preview_error(std::string_view path, std::string_view message) {
  return FilePreview{std::string(path), "error", std::string(message), false};
}

bool path_is_within(const stdfs::path& root, const stdfs::path& path) {
  // Joined to the root, an empty path would name the root itself and pass.
  if (path.empty()) return false;
  // Relative paths are taken from the root, not from the process's working folder.
  return fs::resolved_path_within(root, path.is_relative() ? root / path : path);
}

bool has_binary_extension(const stdfs::path& path) {
  std::string ext = path.extension().string();
  // "notes" has the extension "" and "notes." has "."; neither names a type, and substr(1) on the
  // empty one would throw.
  if (ext.size() < 2) return false;
  ext = text::to_lower_ascii(std::string_view(ext).substr(1));
  for (std::string_view known : kBinaryExtensions) {
    if (ext == known) return true;
  }
  return false;
}

CappedText cap_preview_text(std::string_view text) {
  if (text.size() <= kPreviewCapBytes) return CappedText{std::string(text), false};
  // The character boundary matters when the kept part has no newline: the cut then stands as it is
  // and must not split a character.
  std::size_t cut = text::floor_char_boundary(text, kPreviewCapBytes);
  // Prefers whole lines: with the last newline at index 500, cut becomes 501 and the partial line
  // after it goes.
  if (const auto newline = text.substr(0, cut).rfind('\n'); newline != std::string_view::npos) cut = newline + 1;
  CappedText out{std::string(text.substr(0, cut)), true};
  // Puts the note on a line of its own. The result can therefore be longer than kPreviewCapBytes
  // by the note and one line feed.
  if (out.text.empty() || out.text.back() != '\n') out.text += '\n';
  out.text += kTruncatedNote;
  return out;
}

Result<std::optional<std::string>> read_preview_file(const stdfs::path& file) {
  auto bytes = fs::read_regular_file(file, kPreviewReadLimitBytes);
  if (!bytes) {
    const std::string why = bytes.error().os_code == EFBIG ? "file is too large to preview" : bytes.error().message;
    return Error(bytes.error().kind, "Couldn't read " + file.string() + ": " + why, bytes.error().os_code);
  }
  if (holds_nul(*bytes)) return std::optional<std::string>();
  // nlohmann::json throws when it dumps invalid UTF-8, so the bytes are converted before they can
  // reach file_preview_json.
  return std::optional<std::string>(text::lossy_utf8(*bytes));
}

FilePreview file_preview(std::string_view shown_path, const stdfs::path& file) {
  ReadForPreview read = read_for_preview(shown_path, file);
  if (!read.text) return read.answer;
  CappedText capped = cap_preview_text(*read.text);
  return FilePreview{std::string(shown_path), "file", std::move(capped.text), capped.truncated};
}

// Writes the diff by hand, without git. "a\nb\n" becomes "+a\n+b\n" under "@@ -0,0 +1,2 @@". The
// cap is applied to header and body together, while the line count in the header stays that of the
// whole text read.
FilePreview new_file_diff_preview(std::string_view shown_path, const stdfs::path& file) {
  ReadForPreview read = read_for_preview(shown_path, file);
  if (!read.text) return read.answer;
  const std::string_view content = *read.text;

  std::string body;
  // Room for one '+' per 16 bytes; a file with shorter lines only makes the string grow.
  body.reserve(content.size() + content.size() / 16 + 1);
  std::size_t lines = 0;
  for (std::size_t at = 0; at < content.size();) {
    const std::size_t newline = content.find('\n', at);
    const std::size_t end = newline == std::string_view::npos ? content.size() : newline + 1;
    body += '+';
    body.append(content.substr(at, end - at));
    ++lines;
    at = end;
  }
  const std::string p(shown_path);
  std::string diff = "diff --git a/" + p + " b/" + p + "\nnew file mode 100644\n--- /dev/null\n+++ b/" + p +
                     "\n@@ -0,0 +1," + std::to_string(lines) + " @@\n";
  if (lines == 0) return FilePreview{p, "new", std::move(diff), false};
  diff += body;
  CappedText capped = cap_preview_text(diff);
  return FilePreview{p, "new", std::move(capped.text), capped.truncated};
}

std::optional<CappedText> head_file_preview(const stdfs::path& workspace, std::string_view path) {
  // "HEAD:./path" is read from the folder git runs in; "HEAD:path" would name
  // a file at the repository's top, another file when the workspace is a
  // folder deeper inside its repository.
  const GitOutput out = run_git_retrying_on_index_lock(workspace, {"show", "HEAD:./" + std::string(path)});
  // A path that HEAD does not hold, a repository without commits and binary content all end as
  // nullopt; the caller cannot tell them apart.
  if (out.code != 0 || holds_nul(out.stdout_text)) return std::nullopt;
  return cap_preview_text(out.stdout_text);
}

bool is_git_work_tree(const stdfs::path& folder) {
  return run_git_retrying_on_index_lock(folder, {"rev-parse", "--is-inside-work-tree"}).code == 0;
}

}  // namespace vessarin::git
