// The model of one file's diff as the source-control views show it, the
// parser from git's unified diff text, a one-line label for a hunk, the
// identity of a computed diff and what the diff worker is given. Diffs are
// full-file diffs (999999 lines of context): one hunk carries every line of
// the file with its line numbers. Everything here but read_worktree_text is
// pure.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/result.hpp"

namespace vessarin::git {

namespace stdfs = std::filesystem;

// One row of a diff. The text is the line without its marker character;
// line numbers start at 1, and a side the row is not on keeps 0.
struct DiffRow {
  enum class Kind : std::uint8_t {
    Hunk,     // a hunk header: the whole line, "@@" included
    Added,    // only on the new side (new_line)
    Removed,  // only on the old side (old_line)
    Context,  // on both sides
  };
  Kind kind = Kind::Context;
  std::uint32_t old_line = 0;
  std::uint32_t new_line = 0;
  std::string text;

  static DiffRow hunk(std::string line) { return {Kind::Hunk, 0, 0, std::move(line)}; }
  static DiffRow added(std::uint32_t new_line, std::string text) { return {Kind::Added, 0, new_line, std::move(text)}; }
  static DiffRow removed(std::uint32_t old_line, std::string text) {
    return {Kind::Removed, old_line, 0, std::move(text)};
  }
  static DiffRow context(std::uint32_t old_line, std::uint32_t new_line, std::string text) {
    return {Kind::Context, old_line, new_line, std::move(text)};
  }
  bool operator==(const DiffRow&) const = default;
};

// A parsed "@@ -a,b +c,d @@ section" line.
struct HunkHeader {
  std::string section;  // what follows the second "@@", trimmed; may be empty
  std::uint32_t old_start = 0;
  std::uint32_t old_count = 0;
  std::uint32_t new_start = 0;
  std::uint32_t new_count = 0;
  bool operator==(const HunkHeader&) const = default;
};

// The rows of a unified diff: header lines before the first hunk and git's
// "\ No newline at end of file" notes give none; the empty piece after the
// final newline is dropped. A hunk header that does not parse still gives a
// Hunk row and leaves the line counters as they were.
std::vector<DiffRow> parse_diff_rows(std::string_view diff);

std::optional<HunkHeader> parse_hunk_header(std::string_view line);

// "start[,count]" (a missing count is 1), each an unsigned 32-bit decimal
// with at most one leading '+'.
std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_line_range(std::string_view range);

// A hunk's label for the review marks: "Lines 3–8 · +2 · in fn parse_line",
// "Added line 1", "Removed lines 5–6"; a header that does not parse is its
// own trimmed text ("Changed section" when blank).
std::string describe_hunk(std::string_view header_line);

// "line {start}" for a count of at most 1, else "lines {start}–{last}".
std::string line_range_text(std::uint32_t start, std::uint32_t count);

// The 35 words ("fn", "class", "function", ...) that never name a hunk's
// context, compared in ASCII lower case.
bool is_code_keyword(std::string_view word);

// At most `limit` characters: a longer text keeps its first (limit-1)/2 and
// its last limit-1-(limit-1)/2 characters around "…".
std::string truncate_middle(std::string_view text, std::size_t limit);

// The identity of one computed diff: the diff cache's key, sent to the worker
// and echoed back with its reply.
struct DiffKey {
  // Relative to the repository's top: the status path as git's bytes
  // (GitFileChange::git_path).
  std::string path;
  // The commit whose version is compared; absent for the working tree and
  // the index.
  std::optional<std::string> revision;
  // Changes whenever anything the diff depends on changes.
  std::uint64_t fingerprint = 0;
  bool staged = false;
  bool untracked = false;
  bool dark = true;  // the highlighter's palette
  bool operator==(const DiffKey&) const = default;
};

// What the diff worker is given.
struct DiffRequest {
  DiffKey key;
  stdfs::path workspace;
  // The repository's top (GitStatusSnapshot::top): the key's path is
  // relative to it, so git runs and files are read there. Empty: the
  // workspace.
  stdfs::path top;

  const stdfs::path& repository_folder() const { return top.empty() ? workspace : top; }
};

inline constexpr std::uintmax_t kWorktreePreviewLimit = 1'000'000;

// The text of `folder`/`path` for a diff's new side, or the refusal the
// operator reads: "Could not read {path}: {why}", "File is too large to
// preview ({size} bytes; limit 1000000).", "File is binary; text preview
// skipped." (a NUL in the first 8192 bytes), "File is not valid UTF-8; text
// preview skipped.". Only regular files are read (a FIFO never blocks it).
Result<std::string> read_worktree_text(const stdfs::path& folder, std::string_view path);

// Whether `bytes` holds a NUL byte within its first 8192: content shown as
// binary.
bool looks_binary(std::string_view bytes);

}  // namespace vessarin::git
