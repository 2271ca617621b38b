/*
 * Sorts attachments by name and pasted text by content, without opening a file. The path checks
 * all work on the lower-cased file name or extension, so letter case never matters. For pasted
 * text, pasted_document_name asks pasted_text_kind for a kind and builds a file name from it.
 */
#include "files/attachment_kinds.hpp"

#include <algorithm>
#include <iterator>

#include "util/text.hpp"

namespace vessarin::files {

namespace {

// Entries must be lower case and without a dot, because they are compared with what
// attachment_extension returns.
constexpr std::string_view kTextExtensions[] = {
    "c",      "h",      "rs",      "md",        "js",         "ts",           "py",          "go",
    "kt",     "cs",     "rb",      "sh",        "txt",        "log",          "yml",         "csv",
    "tsv",    "xml",    "css",     "tsx",       "jsx",        "cpp",          "hpp",         "php",
    "zsh",    "ps1",    "bat",     "cmd",       "sql",        "env",          "ini",         "cfg",
    "svg",    "ron",    "vue",     "nfo",       "out",        "err",          "toml",        "json",
    "yaml",   "html",   "java",    "bash",      "conf",       "lock",         "diff",        "scss",
    "less",   "text",   "jsonc",   "swift",     "patch",      "svelte",       "gradle",      "graphql",
    "gitignore", "properties", "dockerignore", "editorconfig"};

constexpr std::string_view kTextNames[] = {"readme",    "gemfile",  "license",   "authors",    "makefile",
                                                      "procfile",  "changelog", "dockerfile", "cargo.lock",
                                                      "package-lock.json"};

std::string lower_file_name(const std::filesystem::path& path) {
  return text::to_lower_ascii(path.filename().string());
}

// Returns a view into the caller's characters, so the result is valid only as long as they are.
std::string_view trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

std::string attachment_extension(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  const std::size_t dot = name.rfind('.');
  // A leading dot does not start an extension: ".profile" gives an empty text, while "a.tar.GZ"
  // gives "gz".
  if (dot == std::string::npos || dot == 0) return {};
  return text::to_lower_ascii(std::string_view(name).substr(dot + 1));
}

bool is_image_path(const std::filesystem::path& path) {
  const std::string ext = attachment_extension(path);
  return ext == "png" || ext == "jpg" || ext == "gif" || ext == "bmp" || ext == "jpeg" || ext == "webp";
}

std::string image_mime_for_path(const std::filesystem::path& path) {
  const std::string ext = attachment_extension(path);
  if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
  if (ext == "gif") return "image/gif";
  if (ext == "webp") return "image/webp";
  // This is also the answer for a name without an extension, so the result does not prove that the
  // path is an image; is_image_path tells that.
  return "image/png";
}

bool is_text_document_path(const std::filesystem::path& path) {
  const std::string ext = attachment_extension(path);
  if (!ext.empty() && std::find(std::begin(kTextExtensions), std::end(kTextExtensions), ext) != std::end(kTextExtensions)) {
    return true;
  }
  const std::string name = lower_file_name(path);
  if (std::find(std::begin(kTextNames), std::end(kTextNames), name) != std::end(kTextNames)) return true;
  // Catches names such as "Dockerfile.dev", whose extension is not in the list.
  return name.size() >= 10 && name.starts_with("dockerfile");
}

std::string normalise_line_ends(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out.push_back('\n');
      // Skips the second half of a CR LF pair, so "a\r\nb\rc" becomes "a\nb\nc" and not a text
      // with an extra blank line.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::string pasted_text_kind(std::string_view text) {
  std::string_view line;
  // Finds the first line that is not blank; it alone decides the kind. For blank text `line` ends
  // up empty.
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    line = trim(text.substr(0, end));
    if (!line.empty()) break;
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  const std::string lower = text::to_lower_ascii(line);
  const auto has = [&](std::string_view w) { return lower.find(w) != std::string::npos; };
  // The word tests come before the bracket tests, so a first line of {"error": 1} counts as
  // "stack-trace", not "pasted-json". They match inside words too: "Rebuilding" contains "build".
  if (has("error") || has("panic") || has("stack")) return "stack-trace";
  if (has("cargo") || has("npm ") || has("build")) return "build-output";
  // Must stay ahead of the front() calls, which need at least one character.
  if (line.empty()) return "pasted-text";
  if (line.front() == '<') return "pasted-markup";
  if (line.front() == '[' || line.front() == '{') return "pasted-json";
  return "pasted-text";
}

std::string pasted_document_name(std::string_view text, std::size_t held) {
  const std::string kind = pasted_text_kind(text);
  if (held == 0) return kind + ".txt";
  // The first document gets no number and the next starts at 2: with held = 1 a JSON paste is
  // named "pasted-json-2.txt".
  return kind + "-" + std::to_string(held + 1) + ".txt";
}

}  // namespace vessarin::files
