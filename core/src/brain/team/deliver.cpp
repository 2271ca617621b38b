/*
 * Pushes the checked-out branch's head commit to its upstream branch and reports pushed, pending
 * or failed. Queries in the workspace first collect the branch, both commit ids, the remote and
 * its URL, and the first unsuitable answer ends the attempt as pending. The remote check, the
 * history checks and the push then run in a temporary bare repository that reads the project's
 * objects. Both commits are held as full ids from the start, so what was checked is what gets
 * pushed even if the branch moves meanwhile. The workspace's tracking ref is touched only after a
 * successful push.
 */
#include "brain/team/deliver.hpp"

#include <stdlib.h>

#include <optional>
#include <system_error>
#include <vector>

#include "git/base/git_runner.hpp"
#include "platform/process.hpp"
#include "util/env.hpp"
#include "util/private_temp_folder.hpp"
#include "util/text.hpp"

namespace vessarin::team {

namespace {

// A workspace git value: the trimmed output when git exits 0.
std::optional<std::string> deliver_value(const stdfs::path& workspace, const std::vector<std::string>& args) {
  git::GitOutput out = git::run_git_retrying_on_index_lock(workspace, args);
  // Success with no output gives an empty string, not nullopt, so callers must test for emptiness
  // where it matters.
  if (out.code != 0) return std::nullopt;
  return std::string(text::trim(out.stdout_text));
}

// For commands whose exit code is the answer: `git config` exits with 1 when no key matches, which
// differs from failing to read the configuration.
int deliver_code(const stdfs::path& workspace, const std::vector<std::string>& args) {
  return git::run_git_retrying_on_index_lock(workspace, args).code;
}

// The temporary bare repository; removed with everything in it when delivery
// ends, whatever the result.
using PushRepository = PrivateTempFolder;

// Holds paths only; the PushRepository owns the folder and must outlive every `run`.
struct IsolatedGit {
  stdfs::path folder;
  std::string objects;

  // Started directly, with no configuration of the system, the user or the
  // repository and no inherited GIT_ variable.
  Result<platform::ProcessResult> run(const std::vector<std::string>& args,
                                      std::optional<std::chrono::milliseconds> limit = std::nullopt) const {
    platform::ProcessSpec spec;
    spec.argv = {"git"};
    spec.argv.insert(spec.argv.end(), args.begin(), args.end());
    spec.cwd = folder;
    // Inherited variables such as GIT_DIR or GIT_WORK_TREE would point git at another repository
    // than `folder`.
    for (const auto& [name, value] : env::entries()) {
      if (name.starts_with("GIT_")) spec.env.remove.push_back(name);
    }
    spec.env.set["GIT_CONFIG_NOSYSTEM"] = "1";
    spec.env.set["GIT_CONFIG_GLOBAL"] = "/dev/null";
    // Git then fails when it lacks credentials instead of waiting for someone to type them at a
    // terminal.
    spec.env.set["GIT_TERMINAL_PROMPT"] = "0";
    // The new repository has no objects of its own. Without this link the head and upstream ids
    // would be unknown in it.
    spec.env.set["GIT_ALTERNATE_OBJECT_DIRECTORIES"] = objects;
    spec.timeout = limit;
    spec.end_tree_at_exit = true;
    return platform::run_process(spec);
  }
};

bool deliver_exited_zero(const platform::ProcessResult& r) { return r.success(); }

std::string deliver_failure_text(const platform::ProcessResult& r, const std::vector<std::string>& args,
                                 std::optional<std::chrono::milliseconds> limit) {
  if (r.timed_out && limit) return git::network_limit_text(args, *limit);
  return r.stderr_text;
}

// The pieces are views into `text`, which must outlive them. A closing separator leaves an empty
// last piece, "a\nb\n" giving "a", "b" and "", so callers skip empty ones.
std::vector<std::string_view> deliver_pieces(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = text.find(separator, start);
    if (end == std::string_view::npos) {
      pieces.push_back(text.substr(start));
      break;
    }
    pieces.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

bool has_line_break(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

}  // namespace

TeamDeliveryResult deliver_team_commit(const stdfs::path& workspace) {
  // Fails on a detached HEAD, where there is no branch and so no upstream to deliver to.
  auto branch = deliver_value(workspace, {"symbolic-ref", "--quiet", "HEAD"});
  if (!branch) return DeliveryPending{};
  auto head = deliver_value(workspace, {"rev-parse", "--verify", "HEAD^{commit}"});
  if (!head) return DeliveryPending{};
  auto upstream = deliver_value(workspace, {"rev-parse", "--verify", "@{upstream}^{commit}"});
  if (!upstream) return DeliveryPending{};
  auto remote = deliver_value(workspace, {"for-each-ref", "--format=%(upstream:remotename)", *branch});
  if (!remote) return DeliveryPending{};
  auto remote_ref = deliver_value(workspace, {"for-each-ref", "--format=%(upstream:remoteref)", *branch});
  if (!remote_ref) return DeliveryPending{};
  // A leading "-" could be read as an option, and "." is git's name for an upstream that is a
  // branch of this same repository.
  if (remote->empty() || remote->starts_with("-") || *remote == "." || has_line_break(*remote)) {
    return DeliveryPending{};
  }
  // "refs/heads/" alone has 11 characters and passes here; check-ref-format then refuses it for
  // its final slash.
  if (remote_ref->size() < 11 || !remote_ref->starts_with("refs/heads/")) return DeliveryPending{};
  if (deliver_code(workspace, {"check-ref-format", *remote_ref}) != 0) return DeliveryPending{};
  // Only exit 1, no such key, lets delivery go on. The isolated git ignores rewrite rules, so with
  // one present it would contact a different address than the user's own push. Lower case suffices
  // because git matches against keys with section and variable names lowered.
  if (deliver_code(workspace, {"config", "--get-regexp", "^url\\..*\\.(insteadof|pushinsteadof)$"}) != 1) {
    return DeliveryPending{};
  }
  if (deliver_code(workspace, {"config", "--get-all", "remote." + *remote + ".pushurl"}) != 1) {
    return DeliveryPending{};
  }
  // Read untrimmed: a second URL comes on a line of its own.
  git::GitOutput urls = git::run_git_retrying_on_index_lock(workspace, {"config", "--get-all", "remote." + *remote + ".url"});
  if (urls.code != 0) return DeliveryPending{};
  std::string url(text::trim(urls.stdout_text));
  // Two configured URLs show up as a line break inside the trimmed text. "::" is git's form for
  // naming a remote helper to run.
  if (url.empty() || url.starts_with("-") || has_line_break(url) || url.find("::") != std::string::npos) {
    return DeliveryPending{};
  }
  if (deliver_value(workspace, {"rev-parse", "--is-shallow-repository"}) != std::optional<std::string>("false")) {
    return DeliveryPending{};
  }
  auto grafts = deliver_value(workspace, {"rev-parse", "--git-path", "info/grafts"});
  if (!grafts) return DeliveryPending{};
  std::error_code ec;
  // Git may answer with a relative or an absolute path; joining an absolute one onto the workspace
  // yields it unchanged. Failing to find out counts as pending too.
  if (stdfs::exists(workspace / *grafts, ec) || ec) return DeliveryPending{};
  // "git@host:team.git" counts as network and "../shared.git" as local. "host:team.git", without a
  // user, also falls to the local branch, where it stays pending unless such a path exists.
  const bool network = url.find("://") != std::string::npos ||
                       (url.find('@') != std::string::npos && url.find(':') != std::string::npos);
  if (!network) {
    // Relative URLs are meant from the workspace, but the push runs in the temporary folder, where
    // "../shared.git" would lead elsewhere.
    const stdfs::path local = stdfs::canonical(workspace / url, ec);
    if (ec) return DeliveryPending{};
    url = local.generic_string();
  }

  PushRepository repository;
  if (auto failed = repository.create(kPushFolderPrefix)) return DeliveryFailed{*failed};
  auto objects = deliver_value(workspace, {"rev-parse", "--path-format=absolute", "--git-path", "objects"});
  if (!objects) return DeliveryPending{};
  // The bare repository must use the hash of the objects it borrows, since SHA-1 and SHA-256 ids
  // are not interchangeable.
  auto format = deliver_value(workspace, {"rev-parse", "--show-object-format=storage"});
  if (!format || (*format != "sha1" && *format != "sha256")) return DeliveryPending{};

  const IsolatedGit isolated{repository.path(), *objects};
  const auto run = [&](const std::vector<std::string>& args,
                       std::optional<std::chrono::milliseconds> limit) -> Result<platform::ProcessResult> {
    return isolated.run(args, limit);
  };
  const std::vector<std::string> init = {"init", "--bare", "--template=", "--object-format=" + *format, "."};
  auto inited = run(init, std::nullopt);
  if (!inited) return DeliveryFailed{inited.error().message};
  if (!deliver_exited_zero(*inited)) return DeliveryFailed{inited->stderr_text};

  // A remote that never answers would hold this worker for good: the
  // network commands get the network limit.
  const std::vector<std::string> ls_remote = {"ls-remote", "--refs", "--", url, *remote_ref};
  auto listed = run(ls_remote, git::kNetworkGitLimit);
  if (!listed) return DeliveryFailed{listed.error().message};
  if (!deliver_exited_zero(*listed)) return DeliveryFailed{deliver_failure_text(*listed, ls_remote, git::kNetworkGitLimit)};
  // One exact line is expected. A deleted branch gives empty output and a moved one another id,
  // and both stay pending.
  if (text::trim(listed->stdout_text) != *upstream + "\t" + *remote_ref) return DeliveryPending{};

  // A commit counts as its own ancestor, so an already delivered head passes, yields no commits
  // below and ends as pushed.
  auto ancestor = run({"--no-replace-objects", "merge-base", "--is-ancestor", *upstream, *head}, std::nullopt);
  if (!ancestor) return DeliveryFailed{ancestor.error().message};
  if (!deliver_exited_zero(*ancestor)) return DeliveryPending{};

  auto commits = run({"--no-replace-objects", "rev-list", *upstream + ".." + *head}, std::nullopt);
  if (!commits) return DeliveryFailed{commits.error().message};
  if (!deliver_exited_zero(*commits)) return DeliveryFailed{commits->stderr_text};
  for (std::string_view line : deliver_pieces(commits->stdout_text, '\n')) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty()) continue;
    // Each commit is inspected, not just the end result, because a file added and later removed
    // still travels in the history. `--root` covers a parentless commit, `-m` makes merges list
    // their files, `--no-renames` shows a moved file under its old name too, and `-z` keeps
    // unusual names unquoted.
    auto names = run({"--no-replace-objects", "diff-tree", "--root", "-m", "--no-renames", "--no-commit-id",
                      "--name-only", "-z", "-r", std::string(line)},
                     std::nullopt);
    if (!names) return DeliveryFailed{names.error().message};
    if (!deliver_exited_zero(*names)) return DeliveryFailed{names->stderr_text};
    for (std::string_view name : deliver_pieces(names->stdout_text, '\0')) {
      // The final slash matters: ".vessarin-team-old/x" does not pass as team content.
      if (!name.empty() && !name.starts_with(".vessarin-team/")) return DeliveryPending{};
    }
  }

  // The source is the checked id, not a branch name. Without a leading "+" the refspec stays
  // fast-forward only, so a remote that moved since the listing rejects the push.
  const std::vector<std::string> push = {"-c", "push.followTags=false", "push", "--no-verify", "--no-follow-tags",
                                         "--recurse-submodules=no", "--", url, *head + ":" + *remote_ref};
  auto pushed = run(push, git::kNetworkGitLimit);
  if (!pushed) return DeliveryFailed{pushed.error().message};
  if (!deliver_exited_zero(*pushed)) {
    return DeliveryFailed{std::string(text::trim(deliver_failure_text(*pushed, push, git::kNetworkGitLimit)))};
  }
  // The branch's remote-tracking ref moves to the pushed commit, as a plain
  // push does: left behind, it no longer matches the remote, and the next
  // publication would stay pending until someone fetched. It moves only from
  // the commit the checks above saw; failing to move it undoes no push.
  if (auto tracking = deliver_value(workspace, {"for-each-ref", "--format=%(upstream)", *branch});
      tracking && tracking->starts_with("refs/remotes/") && !has_line_break(*tracking)) {
    (void)deliver_code(workspace, {"update-ref", "-m", "team publication pushed", *tracking, *head, *upstream});
  }
  return DeliveryPushed{};
}

}  // namespace vessarin::team
