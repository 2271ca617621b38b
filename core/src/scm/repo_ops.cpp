/*
 * Runs git for repository-wide actions and folds each outcome into a Status, a Result or an
 * optional error text. Local commands started here go through the runner that retries on a held
 * index lock, while fetch, pull and push run under a time limit. A sync goes through sync_pull
 * before it pushes, and a failed pull ends it there. Deleting an untracked path is the one action
 * that changes the disk without git. No state is kept between calls.
 */
#include "scm/repo_ops.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

#include "git/base/commands.hpp"
#include "git/base/github_cli.hpp"
#include "git/base/sync.hpp"
#include "git/worktree/git_helpers.hpp"
#include "util/fs.hpp"
#include "util/text.hpp"

namespace vessarin::scm {

std::string commit_count_phrase(std::uint32_t count) {
  return count == 1 ? std::string("1 commit") : std::to_string(count) + " commits";
}

Status stage_all(const stdfs::path& workspace) {
  // Without a path, -A covers the whole working tree, deletions and untracked files included, even
  // when the workspace is a folder below the top.
  return git::git_result_from_output(git::run_git_retrying_on_index_lock(workspace, {"add", "-A"}));
}

bool delete_untracked_path(const stdfs::path& top, std::string_view path) {
  if (path.empty()) return false;
  stdfs::path relative{std::string(path)};
  if (relative.has_root_name() || relative.has_root_directory()) return false;
  for (const stdfs::path& part : relative) {
    // Checked before normalizing, because lexically_normal would fold "a/../b" into "b" and hide
    // the step upwards.
    if (part == "..") return false;
  }
  relative = relative.lexically_normal();
  // Git lists an untracked folder as "dir/".
  if (!relative.empty() && !relative.has_filename()) relative = relative.parent_path();
  // A path such as "./" normalizes to "." and would name the top itself.
  if (relative.empty() || relative == ".") return false;
  const stdfs::path target = top / relative;
  // A folder on the way may be a link that leads out of the repository: the
  // bound is where the path really lands, not how it reads.
  if (!fs::resolved_path_within(top, target.parent_path())) return false;
  std::error_code ec;
  // symlink_status looks at the link itself: a dangling link still exists and can be removed, and
  // a link to a folder is no directory here, so it goes to the plain remove below.
  const stdfs::file_status st = stdfs::symlink_status(target, ec);
  if (ec || !stdfs::exists(st)) return false;
  if (stdfs::is_directory(st)) {
    // remove_all never follows the links it meets inside.
    stdfs::remove_all(target, ec);
    if (!ec) return true;
    // A failed remove_all may have emptied the folder in part; the plain remove below succeeds
    // only if nothing is left inside.
    ec.clear();
  }
  return stdfs::remove(target, ec) && !ec;
}

Status undo_rename(const stdfs::path& top, const std::string& path, const std::optional<std::string>& orig_path) {
  if (!orig_path) return git::worktree::git_restore_paths(top, {path});
  // Restoring first means that a failure here leaves the renamed file, with its content, still on
  // disk.
  if (Status restored = git::worktree::git_restore_paths(top, {*orig_path}); !restored.ok()) return restored;
  // Without -f git refuses to remove a path that has staged or local changes. Literal pathspecs
  // make "a*.txt" name that one file.
  return git::git_result_from_output(git::run_git_retrying_on_index_lock(
      top, {"rm", "-f", "-q", "--", path}, system_clock(), git::GitRunOptions{.literal_pathspecs = true}));
}

Status create_branch(const stdfs::path& workspace, std::string_view name) {
  const std::string_view trimmed = text::trim(name);
  if (trimmed.empty()) return Error(ErrorKind::InvalidInput, "Branch name is empty.");
  // The check sees the trimmed name, so " -d" is refused just as "-d" is.
  if (git::looks_like_option(trimmed)) return git::worktree::refuse_option_like("Branch name", trimmed);
  return git::git_result_from_output(
      git::run_git_retrying_on_index_lock(workspace, {"checkout", "-b", std::string(trimmed)}));
}

Status switch_branch(const stdfs::path& workspace, std::string_view name) {
  if (git::looks_like_option(name)) return git::worktree::refuse_option_like("Branch name", name);
  // Without "--" a name that is no longer a branch but names a file would
  // restore that file from the index, discarding its changes.
  return git::git_result_from_output(
      git::run_git_retrying_on_index_lock(workspace, {"checkout", std::string(name), "--"}));
}

Status fetch_prune(const stdfs::path& workspace, std::chrono::milliseconds limit) {
  return git::run_git_with_timeout(workspace, {"fetch", "--prune"}, limit);
}

Result<std::vector<std::string>> list_branches(const stdfs::path& workspace) {
  const git::GitOutput out =
      git::run_git_retrying_on_index_lock(workspace, {"for-each-ref", "--format=%(refname:short)", "refs/heads"});
  if (out.code != 0) {
    std::string err(text::trim(out.stderr_text));
    return Error(err.empty() ? std::string("git failed") : std::move(err));
  }
  std::vector<std::string> names;
  for (std::string_view line : git::worktree::output_lines(out.stdout_text)) {
    line = text::trim(line);
    if (!line.empty()) names.emplace_back(line);
  }
  // A branch without commits has no reference yet, so git does not list it;
  // it is still the one HEAD is on, and the picker shows it as current.
  const git::GitOutput head =
      git::run_git_retrying_on_index_lock(workspace, {"symbolic-ref", "-q", "--short", "HEAD"});
  const std::string current(text::trim(head.stdout_text));
  // On a detached HEAD symbolic-ref exits non-zero, so nothing is added; its failure does not fail
  // the list.
  if (head.code == 0 && !current.empty() && std::ranges::find(names, current) == names.end() &&
      git::head_is_unborn(workspace)) {
    // lower_bound relies on for-each-ref sorting by name: with "dev" and "main" listed, an unborn
    // "feat" lands between them.
    names.insert(std::ranges::lower_bound(names, current), current);
  }
  return names;
}

namespace {

std::optional<std::string> sync_pull(const stdfs::path& workspace, std::chrono::milliseconds limit) {
  const Status fast_forward = git::run_git_with_timeout(workspace, {"pull", "--ff-only"}, limit);
  if (fast_forward.ok()) return std::nullopt;
  std::string error = fast_forward.error().message;
  if (git::is_diverged_pull_error(error)) {
    // Rebasing is only tried when there is nothing a failed rebase could
    // leave tangled.
    const git::GitOutput status = git::run_git_retrying_on_index_lock(workspace, {"status", "--porcelain"});
    // Untracked files make this output non-empty too by default, and a status that fails counts as
    // not clean.
    if (status.code == 0 && text::trim(status.stdout_text).empty()) {
      const Status rebased = git::run_git_with_timeout(workspace, {"pull", "--rebase"}, limit);
      if (rebased.ok()) return std::nullopt;
      // No rebase is left in progress, whatever the abort says.
      (void)git::run_git_retrying_on_index_lock(workspace, {"rebase", "--abort"});
      return git::pull_error_guidance(rebased.error().message);
    }
  }
  // Reached when the pull failed for a reason other than divergence, or when the diverged tree was
  // not clean; the text is then the first pull's.
  return git::pull_error_guidance(std::move(error));
}

}  // namespace

std::optional<std::string> run_sync(const stdfs::path& workspace, bool sync, std::chrono::milliseconds limit,
                                    const std::function<void(std::uint8_t)>& phase) {
  // phase must hold a function, since calling an empty std::function throws
  // std::bad_function_call.
  if (!sync) {
    phase(kSyncPublishing);
    const Status published = git::push_current_branch(workspace, /*publish=*/true, limit);
    if (!published.ok()) return published.error().message;
    return std::nullopt;
  }
  phase(kSyncPulling);
  if (std::optional<std::string> error = sync_pull(workspace, limit)) return error;
  phase(kSyncPushing);
  const Status pushed = git::run_git_with_timeout(workspace, {"push"}, limit);
  if (!pushed.ok()) return pushed.error().message;
  return std::nullopt;
}

std::optional<std::string> github_web_url(std::string_view remote_url) {
  static constexpr std::string_view kForms[] = {"git@github.com:", "https://github.com/", "ssh://git@github.com/"};
  std::string_view rest;
  bool matched = false;
  // Each form ends with the separator after the host, so a longer host name that merely begins the
  // same way does not match.
  for (std::string_view form : kForms) {
    if (remote_url.starts_with(form)) {
      rest = remote_url.substr(form.size());
      matched = true;
      break;
    }
  }
  if (!matched) return std::nullopt;
  if (rest.size() > 3 && rest.ends_with(".git")) rest.remove_suffix(4);
  while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  return "https://github.com/" + std::string(rest);
}

std::optional<std::string> remote_web_url(const stdfs::path& workspace) {
  const git::GitOutput out = git::run_git_retrying_on_index_lock(workspace, {"remote", "get-url", "origin"});
  if (out.code != 0) return std::nullopt;
  return github_web_url(text::trim(out.stdout_text));
}

}  // namespace vessarin::scm
