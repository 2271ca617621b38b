#include "git/base/commands.hpp"

#include "util/text.hpp"

namespace vessarin::git {

Status git_result_from_output(const GitOutput& out) {
  if (out.code == 0) return {};
  std::string err(text::trim(out.stderr_text));
  if (err.empty()) err = "git exited with code " + std::to_string(out.code);
  return Error(std::move(err));
}

std::optional<std::string> git_show_blob(const stdfs::path& folder, std::string_view revision, std::string_view path,
                                         const Clock& clock) {
  if (!revision.empty() && revision.front() == '-') return std::nullopt;
  // The index version is written ":0:path" (stage 0, what ":path" means):
  // after ":" alone a name such as "1:notes" or "/todo" would be read as a
  // conflict stage or a search of commit messages.
  std::string object(revision.empty() ? std::string_view(":0") : revision);
  object += ':';
  object += path;
  GitOutput out = run_git_retrying_on_index_lock(folder, {"show", std::move(object)}, clock);
  if (out.code != 0) return std::nullopt;
  return std::move(out.stdout_text);
}

Status git_stage_paths(const stdfs::path& folder, const std::vector<std::string>& paths, const Clock& clock) {
  std::vector<std::string> args = {"add", "--"};
  args.insert(args.end(), paths.begin(), paths.end());
  return git_result_from_output(
      run_git_retrying_on_index_lock(folder, args, clock, GitRunOptions{.literal_pathspecs = true}));
}

bool head_is_unborn(const stdfs::path& folder, const Clock& clock) {
  // HEAD must be a symbolic reference to a branch...
  const GitOutput head = run_git_retrying_on_index_lock(folder, {"symbolic-ref", "-q", "HEAD"}, clock);
  if (head.code != 0 || text::trim(head.stdout_text).empty()) return false;
  // ...that resolves to nothing: quietly, with exit code 1. A reference that
  // names a missing commit still resolves, and a folder git cannot read
  // fails with another code.
  return run_git_retrying_on_index_lock(folder, {"rev-parse", "-q", "--verify", "HEAD"}, clock).code == 1;
}

}  // namespace vessarin::git
