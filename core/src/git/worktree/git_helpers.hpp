// The small git operations the campaign machinery, source control and
// mission completion share: output conventions, commits, the merge of a
// branch into the current one, restoring and unstaging paths.
//
// Every command runs through the retrying git runner
// (git::run_git_retrying_on_index_lock) as an argument vector. Names from
// outside (branches, revisions) that start with "-" are refused before git
// starts, and "--" ends the options wherever git takes it, so no name is
// ever read as an option; paths come after "--" as file names, never
// patterns. Judging one finished run is git::git_result_from_output, and a
// file's content at a revision is git::git_show_blob.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"
#include "util/time.hpp"

namespace vessarin::git::worktree {

namespace stdfs = std::filesystem;

// Exit 0 gives the standard output; otherwise the standard error trimmed,
// or "git {first argument} exited with code {status}" when that is blank.
Result<std::string> run_git_for_output(const stdfs::path& folder, const std::vector<std::string>& args,
                                       const Clock& clock = system_clock());

// The lines of git's output, LF or CR LF endings, without their endings
// (a final line feed ends the last line; it starts no empty one).
std::vector<std::string_view> output_lines(std::string_view text);

// A value from outside that git would take for an option: "{what} '{value}'
// starts with '-'; refused so git cannot read it as an option." (InvalidInput).
Status refuse_option_like(std::string_view what, std::string_view value);

// `commit -m <message trimmed>`; an empty message fails with "Commit message
// is empty." and runs nothing.
Status git_commit_with_message(const stdfs::path& folder, std::string_view message,
                               const Clock& clock = system_clock());

// `add -A`, then a commit with "campaign: {label}".
Status commit_campaign_changes(const stdfs::path& folder, std::string_view label,
                               const Clock& clock = system_clock());

// The pathspec of the program's own ".vessarin" folder at the top of the
// checkout, wherever in it git runs.
std::string own_folder_pathspec();

// `add -A`, then the program's own ".vessarin" folder unstaged again
// (`reset -- <own folder>`); nothing staged (`diff --cached --quiet` exits 0) gives false
// without a commit; otherwise `commit -m <message>` gives true or its error.
Result<bool> git_commit_all(const stdfs::path& folder, std::string_view message,
                            const Clock& clock = system_clock());

// `rev-parse --short HEAD` trimmed, "unknown" when blank; the exit status is
// not looked at.
std::string short_head_sha(const stdfs::path& folder, const Clock& clock = system_clock());

// `merge-base --is-ancestor <branch> HEAD` exits 0. False for a branch that
// starts with "-".
bool is_merged_into_head(const stdfs::path& folder, std::string_view branch, const Clock& clock = system_clock());

// The merge of a branch into the current one: merged, or conflicted with
// the paths git left unmerged (the merge is aborted again).
struct MergeOutcome {
  bool conflicted = false;
  std::vector<std::string> conflicts;
};

// `merge --no-ff -m <message> -- <branch>`. On failure, the paths of `diff
// --name-only --diff-filter=U` when it exits 0 and lists any make the result
// conflicted, after `merge --abort`; otherwise the error is the merge's
// standard error trimmed, or "git merge exited with code {status}".
Result<MergeOutcome> git_merge_no_ff(const stdfs::path& folder, std::string_view branch, std::string_view message,
                                     const Clock& clock = system_clock());

// `restore -- <paths...>` and `restore --staged -- <paths...>`, in the order
// given. On a branch without commits unstaging is `reset -q -- <paths...>`.
Status git_restore_paths(const stdfs::path& folder, const std::vector<std::string>& paths,
                         const Clock& clock = system_clock());
Status git_unstage_paths(const stdfs::path& folder, const std::vector<std::string>& paths,
                         const Clock& clock = system_clock());

}  // namespace vessarin::git::worktree
