// The git state of one folder as a plain record: branch and upstream, ahead
// and behind, and the changed paths sorted into staged, unstaged, untracked,
// conflicted and ignored, each with its line counts. Read from git's
// porcelain v2 status and two numstat runs, all with NUL-separated records,
// so any file name (spaces, tabs, newlines, quotes, non-ASCII) arrives
// whole. Nothing here writes to the repository.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "util/time.hpp"

namespace vessarin::git {

namespace stdfs = std::filesystem;

// One changed path. Letters are git's porcelain letters ('.' for an unchanged
// side); untracked paths carry '?' on both sides and conflicted ones 'U' on
// both sides, whatever git's own pair was.
struct GitFileChange {
  // Relative to the repository's top, as shown (lossy UTF-8).
  std::string path;
  char index = '.';
  char working_tree = '.';
  // For a rename or copy: where it came from (shown form).
  std::optional<std::string> orig_path;
  // Absent when unknown or when git counts the file as binary.
  std::optional<std::uint32_t> insertions;
  std::optional<std::uint32_t> deletions;
  // The same paths as git's own bytes: what commands, file reads and diff
  // keys take. Equal to the shown form unless the name is not valid UTF-8.
  std::string git_path;
  std::optional<std::string> git_orig_path;

  bool operator==(const GitFileChange&) const = default;
};

struct GitStatusSnapshot {
  std::vector<GitFileChange> staged;      // index side changed; working_tree '.'
  std::vector<GitFileChange> unstaged;    // working-tree side changed; index '.'
  std::vector<GitFileChange> untracked;   // '?', '?', never counted
  std::vector<std::string> ignored;       // git's "matching" mode: a wholly ignored folder once
  std::vector<GitFileChange> conflicted;  // 'U', 'U'
  std::optional<std::string> error;       // why the state could not be read
  std::optional<std::string> branch;      // absent when HEAD is detached
  std::optional<std::string> upstream;    // such as origin/main
  std::uint32_t ahead = 0;
  std::uint32_t behind = 0;
  bool is_repo = false;                   // the status command succeeded
  // The branch has no commit yet (a new repository, an orphan branch): no
  // history, nothing to compare with upstream, nothing to push.
  bool unborn = false;
  // Whether any remote is configured; read only for an unborn branch, where
  // it decides whether publishing is offered at all.
  std::optional<bool> has_remote;
  // The repository's top folder: every path above is relative to it, also
  // when the folder read is a folder deeper inside the repository, so
  // commands that take those paths run here.
  stdfs::path top;
};

// Reads `folder`: status (porcelain v2, branch headers, ignored in matching
// mode), the top folder, then the staged and the working-tree numstat, all
// through the retrying runner. Never fails as a call: a failed status gives
// `is_repo` false and git's message (or "git status exited with code {}") in
// `error`; a failed numstat only leaves its counts absent.
GitStatusSnapshot read_git_status(const stdfs::path& folder, const Clock& clock = system_clock());

// Fills the snapshot's lists and branch fields from the NUL-separated output
// of `git status --porcelain=v2 --branch -z` (git's bytes). Records that
// break the format are skipped or give empty paths; nothing is read past a
// record's end.
void parse_porcelain_v2(std::string_view output, GitStatusSnapshot& snapshot);

// The record after its first `fields` space-separated fields (the path, with
// any spaces in it); empty when the record has no more than that.
std::string_view path_after_fields(std::string_view record, std::size_t fields);

// Places one ordinary or renamed record: into `staged` when `x` is not '.',
// into `unstaged` when `y` is not '.', counts absent. Paths are git's bytes.
void push_status_entry(GitStatusSnapshot& snapshot, char x, char y, std::string_view path,
                       std::optional<std::string_view> orig_path);

struct LineCounts {
  std::optional<std::uint32_t> insertions;  // absent for git's "-" (binary)
  std::optional<std::uint32_t> deletions;
  bool operator==(const LineCounts&) const = default;
};

// The output of `git diff --numstat -z` as path (git's bytes) -> counts. A
// rename's counts belong to its new path. A record whose counts are neither
// "-" nor an unsigned 32-bit decimal (one leading '+' allowed) is skipped; a
// later record of the same path replaces an earlier one.
std::unordered_map<std::string, LineCounts> parse_numstat(std::string_view output);

}  // namespace vessarin::git
