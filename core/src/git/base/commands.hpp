// Small git services the source-control panel, the mission engine and the
// phone share: judging one run, reading a file's version out of git, and
// staging paths. Paths are relative to the folder git runs in and always come
// after "--" (or inside one "revision:path" argument), so no name is ever
// read as an option.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "git/base/git_runner.hpp"
#include "util/result.hpp"
#include "util/time.hpp"

namespace vessarin::git {

namespace stdfs = std::filesystem;

// Success for exit code 0; otherwise the standard error trimmed, or "git
// exited with code {code}" when that is blank. Standard output is dropped.
Status git_result_from_output(const GitOutput& out);

// The content of `path` at `revision` ("" names the index version): git
// `show` with the one argument "revision:path", where the path is read from
// the repository's top. None when git fails, and for a revision that starts
// with '-', which git would take for an option.
std::optional<std::string> git_show_blob(const stdfs::path& folder, std::string_view revision, std::string_view path,
                                         const Clock& clock = system_clock());

// git `add`, `--`, the paths (file names, never patterns), through the
// retrying runner; the paths are relative to `folder`.
Status git_stage_paths(const stdfs::path& folder, const std::vector<std::string>& paths,
                       const Clock& clock = system_clock());

// Whether HEAD names a branch that has no commit yet: a repository just made
// with `init`, or an orphan branch. That is a state, not a failure, though
// every command that needs a commit fails in it. False for a detached HEAD,
// for a branch whose reference is there (even when its commit is missing
// from a damaged repository) and where git cannot read the folder at all.
bool head_is_unborn(const stdfs::path& folder, const Clock& clock = system_clock());

}  // namespace vessarin::git
