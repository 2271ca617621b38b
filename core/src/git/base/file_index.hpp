// The list of files git tracks in a workspace's repository, as the window's
// file index, the command palette's file search and the transcript's bare
// file names use it. Listing is pure: git's "ls-files -z" output goes in,
// sorted repository-relative paths come out; list_tracked_files runs the two
// git commands through the runner it is given.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "git/base/git_runner.hpp"

namespace vessarin::git {

namespace stdfs = std::filesystem;

// Larger repositories are cut off in git's output order, before sorting.
inline constexpr std::size_t kFileIndexMaxEntries = 20'000;

inline constexpr std::string_view kNotAGitRepository = "workspace is not a Git repository";
inline constexpr std::string_view kLsFilesFailed = "git ls-files failed";

// One tracked file: `rel` as git prints it relative to the repository's top
// folder, with "/" separators, never starting with "/" or "../" and never
// containing "/../"; `abs` is the top folder joined with it.
struct FileIndexEntry {
  std::string rel;
  stdfs::path abs;
  bool operator==(const FileIndexEntry&) const = default;
};

// One piece of git's output as a kept `rel`: decoded lossily (U+FFFD), "\"
// turned into "/", every leading "./" removed; none for a piece that is
// empty, starts with "/" or "../", or contains "/../".
std::optional<std::string> tracked_relative_path(std::string_view piece);

// The NUL-separated output of "ls-files -z": the first `cap` kept pieces in
// git's order, then sorted byte by byte with duplicates dropped, each joined
// to `top`.
std::vector<FileIndexEntry> parse_tracked_files(std::string_view output, const stdfs::path& top,
                                                std::size_t cap = kFileIndexMaxEntries);

// Lower-cased (ASCII) file name to the one `rel` that has it.
using FileNames = std::map<std::string, std::string>;

// The file names (the text after the last "/" or "\") that occur once among
// `entries`, ASCII-lower-cased, each mapped to its entry's `rel`; a name two
// entries share (in any ASCII case) is left out.
FileNames unique_names(const std::vector<FileIndexEntry>& entries);

// How a listing runs git: the workspace folder and the arguments.
using GitRunner = std::function<GitOutput(const stdfs::path& folder, const std::vector<std::string>& args)>;

// The tracked files of the repository that holds `workspace`, or the error:
// git's trimmed standard error, else kNotAGitRepository (rev-parse) or
// kLsFilesFailed (ls-files). Entries are empty with an error.
struct TrackedFiles {
  std::vector<FileIndexEntry> entries;
  std::optional<std::string> error;
};
TrackedFiles list_tracked_files(const stdfs::path& workspace, const GitRunner& run);

}  // namespace vessarin::git
