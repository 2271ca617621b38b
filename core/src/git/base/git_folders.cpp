/*
 * Finds the git folder and the shared folder of a workspace, keeps those that lie outside it, and
 * tells the watcher what a changed path below them means. outside_git_folders fills both fields
 * from a single git run. watches turns the fields into folders and trees to watch, and classify
 * judges each reported path against the same two fields.
 */
#include "git/base/git_folders.hpp"

#include <string>
#include <system_error>
#include <vector>

#include "git/base/git_runner.hpp"
#include "util/fs.hpp"
#include "util/text.hpp"

namespace vessarin::git {

namespace {

// The first component of `path` below `folder` and whether more follow.
struct FirstPart {
  std::string name;
  bool deeper = false;
};

// Nullopt means that `folder` is absent or `path` is not below it; an empty name means the folder
// itself. Below /r/.git, the path /r/.git/refs/heads/x gives "refs" with `deeper` true, and
// /r/.git/HEAD gives "HEAD" with it false.
std::optional<FirstPart> first_part_below(const std::optional<stdfs::path>& folder, const stdfs::path& path) {
  if (!folder) return std::nullopt;
  const std::optional<stdfs::path> below = fs::path_below(*folder, path);
  if (!below) return std::nullopt;
  FirstPart part;
  auto it = below->begin();
  if (it == below->end()) return part;  // the folder itself
  part.name = it->string();
  part.deeper = ++it != below->end();
  return part;
}

}  // namespace

ExtraWatches OutsideGitFolders::watches() const {
  ExtraWatches extra;
  if (git_dir) extra.folders.push_back(*git_dir);
  if (common_dir) {
    if (!git_dir || *common_dir != *git_dir) extra.folders.push_back(*common_dir);
    // Branch names may hold slashes, so references lie at varying depths and need a tree watch.
    extra.trees.push_back(*common_dir / "refs");
  }
  return extra;
}

OutsideGitChange OutsideGitFolders::classify(const stdfs::path& path) const {
  const std::optional<FirstPart> in_git = first_part_below(git_dir, path);
  const std::optional<FirstPart> in_common = first_part_below(common_dir, path);
  if (!in_git && !in_common) return OutsideGitChange::NotOutside;
  // For a linked worktree, the path worktrees/w/HEAD matches nothing here, because its first part
  // is "worktrees"; the git_dir test below then finds it as HEAD.
  if (in_common) {
    if (in_common->name == "refs" || (!in_common->deeper && (in_common->name == "packed-refs" || in_common->name == "HEAD"))) {
      return OutsideGitChange::Metadata;
    }
  }
  if (in_git && !in_git->deeper) {
    if (in_git->name == "HEAD") return OutsideGitChange::Metadata;
    if (in_git->name == "index") return OutsideGitChange::Relevant;
  }
  return OutsideGitChange::Ignored;
}

OutsideGitFolders outside_git_folders(const stdfs::path& workspace, const Clock& clock) {
  OutsideGitFolders found;
  const GitOutput out =
      run_git_retrying_on_index_lock(workspace, {"rev-parse", "--absolute-git-dir", "--git-common-dir"}, clock);
  if (out.code != 0) return found;
  std::vector<std::string> lines;
  for (std::string_view rest = out.stdout_text; !rest.empty();) {
    const std::size_t newline = rest.find('\n');
    const std::string_view line = text::trim(rest.substr(0, newline));
    if (!line.empty()) lines.emplace_back(line);
    if (newline == std::string_view::npos) break;
    rest.remove_prefix(newline + 1);
  }
  // The lines come in the order of the two options above, so with any other number of them neither
  // folder could be told apart.
  if (lines.size() != 2) return found;
  auto outside = [&](std::string_view printed) -> std::optional<stdfs::path> {
    stdfs::path dir{std::string(printed)};
    // git prints the common folder relative to where it ran.
    if (dir.is_relative()) dir = workspace / dir;
    // One spelling for both folders and for the paths the watcher reports
    // below them.
    std::error_code ec;
    stdfs::path resolved = stdfs::weakly_canonical(dir, ec);
    if (ec) return std::nullopt;
    if (fs::resolved_path_within(workspace, resolved)) return std::nullopt;
    return resolved;
  };
  found.git_dir = outside(lines[0]);
  found.common_dir = outside(lines[1]);
  return found;
}

}  // namespace vessarin::git
