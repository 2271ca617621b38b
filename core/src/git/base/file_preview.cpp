/*
 * Answers a phone's request for one file by trying a chain of sources until one has something to
 * show. phone_file_diff first turns the request into a checked project-relative path, then asks
 * git for a diff, and falls back to the file on disk, its text at HEAD or a made-up new-file diff.
 * Disk reads go through read_preview_file, which separates errors, binary content and text, and
 * long texts are shortened by cap_preview_text. Failures become previews too, so the caller gets a
 * FilePreview in every case that returns.
 */
#include "git/base/file_preview.hpp"

#include <cerrno>

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>

#include "git/base/git_runner.hpp"
#include "util/fs.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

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
  // When this is set, `answer` is left at its defaults; when it is empty, `answer` is the finished
  // reply and callers return it as it is.
  std::optional<std::string> text;
  FilePreview answer;
};

ReadForPreview read_for_preview(std::string_view shown_path, const stdfs::path& file) {
  // The result has two layers: a failed Result is a read error, while a successful one holding no
  // string means binary content. They must be tested in this order, since the inner optional
  // exists only on success.
  auto read = read_preview_file(file);
  if (!read) return {std::nullopt, preview_error(shown_path, read.error().message)};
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
  // Joined to the root, an empty path would name the root itself and pass the check below.
  if (path.empty()) return false;
  return fs::resolved_path_within(root, path.is_relative() ? root / path : path);
}

bool has_binary_extension(const stdfs::path& path) {
  std::string ext = path.extension().string();
  // A name without an extension gives "" and one ending in a dot gives ".", so neither has
  // anything left to compare after the dot.
  if (ext.size() < 2) return false;
  ext = text::to_lower_ascii(std::string_view(ext).substr(1));
  for (std::string_view known : kBinaryExtensions) {
    if (ext == known) return true;
  }
  return false;
}

CappedText cap_preview_text(std::string_view text) {
  if (text.size() <= kPreviewCapBytes) return CappedText{std::string(text), false};
  std::size_t cut = text::floor_char_boundary(text, kPreviewCapBytes);
  // The search covers only the part before the cap, so the cut can only move back. If the last
  // line break there is at byte 79,990, the cut is 79,991 and the break itself is kept.
  if (const auto newline = text.substr(0, cut).rfind('\n'); newline != std::string_view::npos) cut = newline + 1;
  CappedText out{std::string(text.substr(0, cut)), true};
  if (out.text.empty() || out.text.back() != '\n') out.text += '\n';
  out.text += kTruncatedNote;
  return out;
}

Result<std::optional<std::string>> read_preview_file(const stdfs::path& file) {
  auto bytes = fs::read_regular_file(file, kPreviewReadLimitBytes);
  if (!bytes) {
    // EFBIG stands for a file over the read limit and gets its own wording; other errors keep
    // their message. The kind and system code are passed on either way.
    const std::string why = bytes.error().os_code == EFBIG ? "file is too large to preview" : bytes.error().message;
    return Error(bytes.error().kind, "Couldn't read " + file.string() + ": " + why, bytes.error().os_code);
  }
  if (holds_nul(*bytes)) return std::optional<std::string>();
  return std::optional<std::string>(text::lossy_utf8(*bytes));
}

FilePreview file_preview(std::string_view shown_path, const stdfs::path& file) {
  ReadForPreview read = read_for_preview(shown_path, file);
  if (!read.text) return read.answer;
  CappedText capped = cap_preview_text(*read.text);
  return FilePreview{std::string(shown_path), "file", std::move(capped.text), capped.truncated};
}

FilePreview new_file_diff_preview(std::string_view shown_path, const stdfs::path& file) {
  ReadForPreview read = read_for_preview(shown_path, file);
  if (!read.text) return read.answer;
  const std::string_view content = *read.text;

  std::string body;
  body.reserve(content.size() + content.size() / 16 + 1);
  std::size_t lines = 0;
  for (std::size_t at = 0; at < content.size();) {
    const std::size_t newline = content.find('\n', at);
    // A last line without a line break still counts: "a\nb" gives "+a\n+b" and two lines, while
    // empty content never enters the loop and gives zero.
    const std::size_t end = newline == std::string_view::npos ? content.size() : newline + 1;
    body += '+';
    body.append(content.substr(at, end - at));
    ++lines;
    at = end;
  }
  const std::string p(shown_path);
  // The hunk header states the line count, which is why the body is built before it.
  std::string diff = "diff --git a/" + p + " b/" + p + "\nnew file mode 100644\n--- /dev/null\n+++ b/" + p +
                     "\n@@ -0,0 +1," + std::to_string(lines) + " @@\n";
  if (lines == 0) return FilePreview{p, "new", std::move(diff), false};
  diff += body;
  // The cap applies to the header and the '+' signs as well, so a file slightly below the cap can
  // still come back truncated. The hunk header then still gives the full file's line count.
  CappedText capped = cap_preview_text(diff);
  return FilePreview{p, "new", std::move(capped.text), capped.truncated};
}

std::optional<CappedText> head_file_preview(const stdfs::path& workspace, std::string_view path) {
  // "HEAD:./path" is read from the folder git runs in; "HEAD:path" would name
  // a file at the repository's top, another file when the workspace is a
  // folder deeper inside its repository.
  const GitOutput out = run_git_retrying_on_index_lock(workspace, {"show", "HEAD:./" + std::string(path)});
  if (out.code != 0 || holds_nul(out.stdout_text)) return std::nullopt;
  return cap_preview_text(out.stdout_text);
}

bool is_git_work_tree(const stdfs::path& folder) {
  return run_git_retrying_on_index_lock(folder, {"rev-parse", "--is-inside-work-tree"}).code == 0;
}

Result<std::string> phone_relative_path(std::string_view requested) {
  const std::string_view trimmed = text::trim(requested);
  if (trimmed.empty()) return Error(std::string(kPreviewEmptyPath));
  if (trimmed.find('\0') != std::string_view::npos) return Error(std::string(kPreviewInvalidPath));
  std::string path(trimmed);
  std::replace(path.begin(), path.end(), '\\', '/');
  if (path.starts_with("/") || path.starts_with("~/")) return Error(std::string(kPreviewOutsideProject));
  const auto letter = static_cast<unsigned char>(path[0]);
  // Setting bit 0x20 folds an ASCII capital to lower case, so "C:/x" and "c:x" are both refused.
  // path[0] exists because the empty case has already returned.
  if (path.size() >= 2 && ((letter | 0x20) >= 'a' && (letter | 0x20) <= 'z') && path[1] == ':') {
    return Error(std::string(kPreviewOutsideProject));
  }
  std::string joined;
  // The last segment has no slash after it, so its end is the path's size and `at` then passes it,
  // which ends the loop. "src//./a.txt" comes out as "src/a.txt".
  for (std::size_t at = 0; at <= path.size();) {
    const std::size_t slash = std::min(path.find('/', at), path.size());
    const std::string_view segment = std::string_view(path).substr(at, slash - at);
    at = slash + 1;
    if (segment.empty() || segment == ".") continue;
    // Refused even where it would fold back inside, as in "a/../b", so the result never holds a
    // ".." segment.
    if (segment == "..") return Error(std::string(kPreviewOutsideProject));
    if (!joined.empty()) joined += '/';
    joined.append(segment);
  }
  if (joined.empty()) return Error(std::string(kPreviewEmptyPath));
  return joined;
}

namespace {

// The full path stays below the root: lexically, and, when both resolve,
// with their links followed (a link inside the project may lead out).
bool phone_path_stays_inside(const stdfs::path& root, const stdfs::path& full) {
  if (!fs::path_within(root, full)) return false;
  std::error_code ec;
  // A deleted file has no real path to resolve, so the lexical answer stands and its deletion can
  // still be shown as a diff.
  if (!stdfs::exists(full, ec) || ec) return true;
  const stdfs::path real_full = stdfs::canonical(full, ec);
  if (ec) return true;
  // The root has to be resolved too: if the project is itself opened through a link, a resolved
  // file would not lie below the unresolved root.
  const stdfs::path real_root = stdfs::canonical(root, ec);
  if (ec) return true;
  return fs::path_within(real_root, real_full);
}

bool phone_is_regular_file(const stdfs::path& file) {
  std::error_code ec;
  return stdfs::is_regular_file(file, ec) && !ec;
}

}  // namespace

FilePreview phone_file_diff(const stdfs::path& workspace, std::string_view requested) {
  Result<std::string> relative = phone_relative_path(requested);
  if (!relative) return preview_error(text::trim(requested), relative.error().message);
  const std::string& rel = *relative;
  const stdfs::path root = workspace.lexically_normal();
  const stdfs::path full = (root / stdfs::path(rel)).lexically_normal();
  if (!phone_path_stays_inside(root, full)) return preview_error(rel, kPreviewOutsideProject);

  if (has_binary_extension(stdfs::path(rel))) return binary_preview(rel);

  // Pathspec magic (":(glob)", "*") must not widen the request: the path is
  // one literal file name.
  GitRunOptions literal;
  literal.literal_pathspecs = true;
  const GitOutput diff = run_git_retrying_on_index_lock(root, {"diff", "HEAD", "--", rel}, system_clock(), literal);
  // A failed diff is not yet an error. In a repository without commits HEAD names nothing, but a
  // file on disk can still be shown by the steps below.
  const bool diff_ran = diff.code == 0;
  if (diff_ran) {
    if (diff.stdout_text.find("Binary files") != std::string::npos ||
        diff.stdout_text.find("GIT binary patch") != std::string::npos) {
      return binary_preview(rel);
    }
    // An empty diff means either an unchanged file or one git doesn't track; the ls-files call
    // below tells the two apart by its exit code.
    if (!text::is_blank(diff.stdout_text)) {
      CappedText capped = cap_preview_text(text::lossy_utf8(diff.stdout_text));
      return FilePreview{rel, "diff", std::move(capped.text), capped.truncated};
    }
  }
  const bool tracked =
      run_git_retrying_on_index_lock(root, {"ls-files", "--error-unmatch", "--", rel}, system_clock(), literal).code ==
      0;
  const bool regular = phone_is_regular_file(full);
  if (tracked && regular) return file_preview(rel, full);
  if (tracked) {
    // Reached when the index has the path but the disk has no regular file there, for example one
    // left out by a sparse checkout, where the diff is empty as well.
    if (std::optional<CappedText> head = head_file_preview(root, rel)) {
      return FilePreview{rel, "file", std::move(head->text), head->truncated};
    }
    return FilePreview{rel, "clean", std::string(kPreviewClean), false};
  }
  if (regular) return new_file_diff_preview(rel, full);
  // A diff that ran already shows there is a repository, so git is asked again only after a failed
  // one.
  if (diff_ran || is_git_work_tree(root)) return preview_error(rel, kPreviewNotFound);
  return preview_error(rel, kPreviewNoRepository);
}

}  // namespace vessarin::git
