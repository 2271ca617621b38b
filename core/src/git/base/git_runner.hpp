// How the engine runs git: always as an argument vector (never through a
// shell), with terminal prompts and optional locks switched off so a git
// process never waits on the operator and status-type commands never take the
// index lock. Callers that pass paths put "--" before them.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.hpp"
#include "util/result.hpp"
#include "util/time.hpp"

namespace vessarin::git {

namespace stdfs = std::filesystem;

// Shown whenever git cannot be started at all.
inline constexpr std::string_view kGitMissingGuidance =
    "Git is not installed, or is not on PATH. Install Git with your system's package manager "
    "(for example `sudo apt install git`), then restart Vessarin so it picks up the new PATH.";

// Why git could not be started in `folder`: the folder is gone, or else Git
// itself is missing (kGitMissingGuidance).
std::string git_start_failure_text(const stdfs::path& folder);

inline constexpr std::chrono::milliseconds kNetworkGitLimit{90'000};

// What one git run keeps of its output. Output past the limit is never a
// cut result: the run fails (code -1, output_cut_text in `stderr_text`).
inline constexpr std::size_t kGitCaptureLimit = 64u << 20;

struct GitRunOptions {
  // Standard output as git's own bytes, undecoded: names that are not valid
  // UTF-8 must reach the next git command exactly as git printed them.
  bool raw_stdout = false;
  // The paths after "--" are file names, never patterns: "[ab].txt" names
  // that file alone, not a.txt and b.txt (GIT_LITERAL_PATHSPECS=1).
  bool literal_pathspecs = false;
  std::size_t capture_limit = kGitCaptureLimit;
};

// "git {arguments} printed more than {limit} bytes; its output was not used."
std::string output_cut_text(const std::vector<std::string>& args, std::size_t limit);

// One finished git run. `code` is -1 when git could not be started (then
// `stderr_text` holds kGitMissingGuidance) or did not exit normally.
struct GitOutput {
  std::string stdout_text;
  std::string stderr_text;
  int code = -1;
};

// The prepared git process: program "git", the arguments in order, the folder
// as working directory, GIT_TERMINAL_PROMPT=0 and GIT_OPTIONAL_LOCKS=0,
// standard input closed.
platform::ProcessSpec git_command(const stdfs::path& folder, const std::vector<std::string>& args);

// " "-joined arguments, for messages.
std::string join_args(const std::vector<std::string>& args);

// What the operator reads when a git command that waits on a network was
// ended at its limit: "git {arguments} stopped after {seconds} seconds without
// finishing. Check your network, ..., then retry Sync."
std::string network_limit_text(const std::vector<std::string>& args, std::chrono::milliseconds limit);

// Runs once to completion and reports what git said.
GitOutput run_git(const stdfs::path& folder, const std::vector<std::string>& args, const GitRunOptions& options = {});

// The standard way to run git: repeats while another git process holds
// index.lock (25 ms doubling to 200 ms between runs, at most 8 runs).
GitOutput run_git_retrying_on_index_lock(const stdfs::path& folder, const std::vector<std::string>& args,
                                         const Clock& clock = system_clock(), const GitRunOptions& options = {});

// For commands that may wait on a network or a credential helper (fetch,
// pull, push): the whole process tree is ended after `limit`. Success, or the
// trimmed standard error ("git exited with code N" when that is empty).
Status run_git_with_timeout(const stdfs::path& folder, const std::vector<std::string>& args,
                            std::chrono::milliseconds limit = kNetworkGitLimit);

// Runs git and gives its trimmed standard output. With `index_file`, git
// works against that private index (GIT_INDEX_FILE). Failures: "failed to run
// git: {error}" when it cannot start; on a non-zero exit its trimmed standard
// error, or "git {arguments} exited {code}" when that is empty.
Result<std::string> run_git_capture(const stdfs::path& folder, const std::vector<std::string>& args,
                                    const std::optional<stdfs::path>& index_file = std::nullopt);

}  // namespace vessarin::git
