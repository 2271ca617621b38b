/*
 * Runs git for commits, merges, restores and small queries, and turns exit codes and output into
 * Status and Result values. The commands share the checkout's index, so the order within a method
 * counts: git_commit_all stages, takes its own folder out, looks whether anything is left and only
 * then commits. git_merge_no_ff follows a failed merge with a second query, because the exit code
 * alone does not separate conflicts from other errors.
 */
#include "git/worktree/git_helpers.hpp"

#include "git/base/commands.hpp"
#include "git/base/git_runner.hpp"
#include "platform/paths.hpp"
#include "util/text.hpp"

namespace vessarin::git::worktree {

namespace {

Status restore_after_dashes(const stdfs::path& folder, std::vector<std::string> args,
                            const std::vector<std::string>& paths, const Clock& clock) {
  args.emplace_back("--");
  args.insert(args.end(), paths.begin(), paths.end());
  // With literal pathspecs a file named "*.txt" matches itself and not each text file in the
  // folder.
  return git_result_from_output(
      run_git_retrying_on_index_lock(folder, args, clock, GitRunOptions{.literal_pathspecs = true}));
}

}  // namespace

// The ":(top)" prefix is pathspec magic, so this value must not go through restore_after_dashes,
// where it would be read as a plain file name.
std::string own_folder_pathspec() { return std::string(":(top)") + platform::kProjectFolder; }

Result<std::string> run_git_for_output(const stdfs::path& folder, const std::vector<std::string>& args,
                                       const Clock& clock) {
  GitOutput out = run_git_retrying_on_index_lock(folder, args, clock);
  if (out.code == 0) return std::move(out.stdout_text);
  std::string err(text::trim(out.stderr_text));
  if (err.empty()) {
    // A silent `add -A` that ends with 128 gives "git add exited with code 128".
    err = "git " + (args.empty() ? std::string() : args.front()) + " exited with code " + std::to_string(out.code);
  }
  return Error(std::move(err));
}

// The views point into `text`, so the output they came from must outlive them. "a\r\n\nb\n" gives
// "a", "" and "b"; callers that want no blank entries drop them, as git_merge_no_ff does.
std::vector<std::string_view> output_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

Status refuse_option_like(std::string_view what, std::string_view value) {
  // Success means "not refused". Only the leading dash is judged, so an empty value passes.
  if (value.empty() || value.front() != '-') return {};
  return Error(ErrorKind::InvalidInput, std::string(what) + " '" + std::string(value) +
                                            "' starts with '-'; refused so git cannot read it as an option.");
}

Status git_commit_with_message(const stdfs::path& folder, std::string_view message, const Clock& clock) {
  const std::string_view trimmed = text::trim(message);
  if (trimmed.empty()) return Error(ErrorKind::InvalidInput, "Commit message is empty.");
  return git_result_from_output(run_git_retrying_on_index_lock(folder, {"commit", "-m", std::string(trimmed)}, clock));
}

// Unlike git_commit_all, this keeps the program's own folder staged when no ignore file covers it,
// and it does not look for an empty index first: `git commit` then exits non-zero.
Status commit_campaign_changes(const stdfs::path& folder, std::string_view label, const Clock& clock) {
  if (auto added = git_result_from_output(run_git_retrying_on_index_lock(folder, {"add", "-A"}, clock)); !added) {
    return added;
  }
  return git_commit_with_message(folder, "campaign: " + std::string(label), clock);
}

Result<bool> git_commit_all(const stdfs::path& folder, std::string_view message, const Clock& clock) {
  if (auto added = run_git_for_output(folder, {"add", "-A"}, clock); !added) return added.error();
  // The program's own folder (run logs, the brain, nested worktrees) lives
  // inside the checkout and a project need not ignore it; staged here it
  // would ride into the merge and collide with the checkout's own copy. It is
  // taken out again rather than excluded from the add: git refuses an
  // exclusion that names a folder an ignore file already covers.
  if (auto kept_out = run_git_for_output(folder, {"reset", "-q", "--", own_folder_pathspec()}, clock); !kept_out) {
    return kept_out.error();
  }
  // Exit 1 means staged differences. Other failures also fall through to the commit, whose own
  // error then reaches the caller.
  if (run_git_retrying_on_index_lock(folder, {"diff", "--cached", "--quiet"}, clock).code == 0) return false;
  if (auto committed = run_git_for_output(folder, {"commit", "-m", std::string(message)}, clock); !committed) {
    return committed.error();
  }
  return true;
}

std::string short_head_sha(const stdfs::path& folder, const Clock& clock) {
  const GitOutput out = run_git_retrying_on_index_lock(folder, {"rev-parse", "--short", "HEAD"}, clock);
  std::string sha(text::trim(out.stdout_text));
  return sha.empty() ? std::string("unknown") : sha;
}

// A branch that points at HEAD itself counts as merged, since a commit is its own ancestor. False
// also covers an unknown branch or a failed run, so it does not prove that the branch holds
// unmerged work.
bool is_merged_into_head(const stdfs::path& folder, std::string_view branch, const Clock& clock) {
  if (!refuse_option_like("Branch", branch)) return false;
  return run_git_retrying_on_index_lock(folder, {"merge-base", "--is-ancestor", "--", std::string(branch), "HEAD"},
                                        clock)
             .code == 0;
}

Result<MergeOutcome> git_merge_no_ff(const stdfs::path& folder, std::string_view branch, std::string_view message,
                                     const Clock& clock) {
  if (auto refused = refuse_option_like("Branch", branch); !refused) return refused.error();
  const GitOutput merge = run_git_retrying_on_index_lock(
      folder, {"merge", "--no-ff", "-m", std::string(message), "--", std::string(branch)}, clock);
  // git also exits 0 when the branch is already contained, so this outcome does not promise a new
  // commit.
  if (merge.code == 0) return MergeOutcome{};
  // The unmerged paths have to be read before the abort, which clears them from the index.
  const GitOutput unmerged =
      run_git_retrying_on_index_lock(folder, {"diff", "--name-only", "--diff-filter=U"}, clock);
  if (unmerged.code == 0) {
    MergeOutcome outcome{.conflicted = true, .conflicts = {}};
    for (std::string_view line : output_lines(unmerged.stdout_text)) {
      if (!line.empty()) outcome.conflicts.emplace_back(line);
    }
    // An empty list means the merge failed for another reason, such as local changes in its way;
    // then nothing is aborted and git's error is returned. The abort's own result is dropped, as
    // the conflict is what the caller has to hear about.
    if (!outcome.conflicts.empty()) {
      (void)run_git_retrying_on_index_lock(folder, {"merge", "--abort"}, clock);
      return outcome;
    }
  }
  std::string err(text::trim(merge.stderr_text));
  if (err.empty()) err = "git merge exited with code " + std::to_string(merge.code);
  return Error(std::move(err));
}

// Restores from the index: unstaged edits to these paths are lost, staged ones stay.
Status git_restore_paths(const stdfs::path& folder, const std::vector<std::string>& paths, const Clock& clock) {
  return restore_after_dashes(folder, {"restore"}, paths, clock);
}

Status git_unstage_paths(const stdfs::path& folder, const std::vector<std::string>& paths, const Clock& clock) {
  Status restored = restore_after_dashes(folder, {"restore", "--staged"}, paths, clock);
  // Before the first commit there is no HEAD to restore the index from, and
  // git refuses without touching anything; `reset` takes the missing HEAD
  // for an empty tree, so the paths leave the index and stay on disk.
  if (!restored.ok() && head_is_unborn(folder, clock)) {
    return restore_after_dashes(folder, {"reset", "-q"}, paths, clock);
  }
  // With a HEAD present, the first error is the one reported.
  return restored;
}

}  // namespace vessarin::git::worktree
