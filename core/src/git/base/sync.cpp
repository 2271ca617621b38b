/*
 * Pushes the current branch, explains failed pulls and reads counts from git's shortstat line.
 * Pushing is the part that runs git; the other functions work purely on text handed to them.
 * pull_error_guidance shares its test for diverged branches with callers through
 * is_diverged_pull_error.
 */
#include "git/base/sync.hpp"

#include <limits>

#include "git/base/git_runner.hpp"
#include "util/text.hpp"

namespace vessarin::git {

namespace {

// A fixed ASCII set, so the result does not vary with the locale and bytes above 127 need no cast.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

}  // namespace

Status push_current_branch(const std::filesystem::path& workspace, bool publish, std::chrono::milliseconds limit) {
  if (!publish) return run_git_with_timeout(workspace, {"push"}, limit);
  // The branch HEAD names, also before its first commit (when a revision
  // lookup of HEAD would fail and read as detached); nothing when detached.
  const GitOutput head = run_git_retrying_on_index_lock(workspace, {"symbolic-ref", "-q", "--short", "HEAD"});
  const std::string branch(head.code == 0 ? std::string(text::trim(head.stdout_text)) : std::string());
  if (branch.empty()) return Error(std::string(kDetachedHeadCannotPublish));
  // A name that git would read as an option never reaches its command line.
  if (branch.front() == '-') return Error(ErrorKind::InvalidInput, "Refusing to publish the branch \"" + branch + "\".");
  // "-u" records the upstream, so that later pushes can go without `publish`.
  return run_git_with_timeout(workspace, {"push", "-u", "origin", branch}, limit);
}

// Looks for git's English wording in any letter case; a translated message would not be
// recognised.
bool is_diverged_pull_error(std::string_view error) {
  const std::string lower = text::to_lower_ascii(error);
  return contains(lower, "not possible to fast-forward") || contains(lower, "diverging") ||
         (contains(lower, "failed to merge") && contains(lower, "fast-forward"));
}

std::string pull_error_guidance(std::string error) {
  const std::string lower = text::to_lower_ascii(error);
  // Tested before divergence, so an error that mentions both gets the advice about local edits.
  // git's own text is kept below the advice.
  if (contains(lower, "would be overwritten")) {
    return "Can't pull the latest commits \u2014 local edits would be overwritten.\n"
           "Commit, stash, or discard those files, then retry.\n\n" +
           error;
  }
  if (is_diverged_pull_error(error)) {
    return "Can't sync \u2014 this branch and the remote have diverged.\n"
           "Commit or stash any local edits so Sync can rebase, then retry.\n"
           "If rebase hits a conflict, resolve or abort it and retry Sync.\n\n" +
           error;
  }
  return error;
}

// For "3 files changed, 10 insertions(+)" the key "insertion" selects the second piece and gives
// 10; a key without the plural "s" also matches "1 insertion(+)". A missing key gives 0, as git
// leaves out kinds of change that did not occur.
std::uint32_t shortstat_count(std::string_view line, std::string_view key) {
  std::string_view part;
  bool found = false;
  while (true) {
    const std::size_t comma = line.find(',');
    const std::string_view piece = line.substr(0, comma);
    if (contains(piece, key)) {
      part = piece;
      found = true;
      break;
    }
    if (comma == std::string_view::npos) break;
    line.remove_prefix(comma + 1);
  }
  if (!found) return 0;

  std::size_t i = 0;
  while (i < part.size() && is_space(part[i])) ++i;
  std::size_t end = i;
  while (end < part.size() && !is_space(part[end])) ++end;
  std::string_view word = part.substr(i, end - i);
  if (!word.empty() && word.front() == '+') word.remove_prefix(1);
  if (word.empty()) return 0;
  std::uint64_t value = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked after every digit, so `value` stays within 32 bits before the next multiplication
    // and the 64-bit arithmetic cannot overflow.
    if (value > std::numeric_limits<std::uint32_t>::max()) return 0;
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace vessarin::git
