// The git bodies of the source-control panel's repository jobs, free of the
// window: each runs one operation to its end on the calling thread and says
// how it went. The window's jobs (app/src/source_control) run them on the
// blocking pool and turn the outcome into ScmMsg replies.
//
// Names and paths come from the operator's screen and from the repository
// itself, so none may reach git as an option: paths follow "--" and are read
// as file names (never patterns), branch names that start with '-' are
// refused before git starts, and a switch ends its revision with "--" so a
// name git cannot find as a branch is never taken for a file to restore.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "git/base/git_runner.hpp"
#include "util/result.hpp"

namespace vessarin::scm {

namespace stdfs = std::filesystem;

// "1 commit" for 1, otherwise "{n} commits" (also for 0).
std::string commit_count_phrase(std::uint32_t count);

// `add -A` in the workspace.
Status stage_all(const stdfs::path& workspace);

// Deletes one untracked path (relative to `top`, the folder the status paths
// are relative to). Nothing happens for an empty, absolute or parent-stepping
// path, nor when the folder that holds it lies outside `top` once its links
// are resolved. The last component is removed as it is: a folder with
// everything in it, a file, or a link (never what it points to). Failures are
// not reported; the caller refreshes the status either way. True when
// something was removed.
bool delete_untracked_path(const stdfs::path& top, std::string_view path);

// Undoes a working-tree rename at `top` (the folder the status paths are
// relative to): the old path comes back from the index (`restore`), then the
// renamed path leaves the index and the disk (`rm -f`), so nothing of the
// rename stays behind, not even an empty file listed as added. Without the
// old path the renamed one alone is restored. The first failure is git's
// own text; the removal is not tried after a failed restore.
Status undo_rename(const stdfs::path& top, const std::string& path, const std::optional<std::string>& orig_path);

// `checkout -b <name trimmed>`; a blank name gives "Branch name is empty.",
// a name starting with '-' is refused; git judges the rest.
Status create_branch(const stdfs::path& workspace, std::string_view name);

// `checkout <name> --`; a name starting with '-' is refused.
Status switch_branch(const stdfs::path& workspace, std::string_view name);

// `fetch --prune`, ended after `limit`.
Status fetch_prune(const stdfs::path& workspace, std::chrono::milliseconds limit = git::kNetworkGitLimit);

// The local branches (`for-each-ref --format=%(refname:short) refs/heads`),
// one per non-blank line, trimmed, in git's order, with the current branch
// added in its place while it has no commit (git lists only branches that
// have one). A failure is git's trimmed standard error, or "git failed".
Result<std::vector<std::string>> list_branches(const stdfs::path& workspace);

// The phases a sync reports while it runs.
inline constexpr std::uint8_t kSyncPulling = 0;
inline constexpr std::uint8_t kSyncPushing = 1;
inline constexpr std::uint8_t kSyncPublishing = 2;

// With `sync`: `pull --ff-only`; a divergence on a clean tree is retried as
// `pull --rebase` (a failed rebase is aborted); then `push`. Without: publish
// the current branch to origin (`push -u origin <branch>`). Every network
// command is ended after `limit`. `phase` is told each phase as it starts.
// Gives the final error (explained for the operator), or none on success.
std::optional<std::string> run_sync(const stdfs::path& workspace, bool sync, std::chrono::milliseconds limit,
                                    const std::function<void(std::uint8_t)>& phase);

// The web address of a GitHub remote in its SSH shorthand, HTTPS or ssh://
// form: "https://github.com/" and the path without a final ".git" and
// trailing '/'. Any other remote gives none.
std::optional<std::string> github_web_url(std::string_view remote_url);

// `remote get-url origin` turned into its web address (none when git fails).
std::optional<std::string> remote_web_url(const stdfs::path& workspace);

}  // namespace vessarin::scm
