// How the engine runs the GitHub CLI `gh`: always as an argument vector (no
// shell), with prompts and update checks switched off, standard input closed,
// a time limit on the caller's Clock and the caller's stop flag, so a `gh`
// call never waits on the operator and never outlives its limit. The two
// readiness probes (installed, signed in) live here for every `gh` caller.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.hpp"
#include "util/cancel.hpp"
#include "util/result.hpp"
#include "util/time.hpp"

namespace vessarin::git {

namespace stdfs = std::filesystem;

// The limit of the readiness probes and other quick local `gh` and git calls.
inline constexpr std::int64_t kGhProbeLimitMs = 15000;

// The bounds of one external command: a limit on `clock` and a stop flag.
struct CommandBounds {
  std::int64_t limit_ms = kGhProbeLimitMs;
  const Clock* clock = &system_clock();
  CancelFlag stop;  // a default flag is never raised
};

// One finished (or ended) external command.
struct CommandOutcome {
  std::optional<int> exit_code;  // absent when it did not exit by itself
  std::string stdout_text;       // lossy UTF-8, as printed
  std::string stderr_text;
  bool timed_out = false;  // ended at its limit
  bool stopped = false;    // ended by the stop flag

  bool exited_zero() const { return exit_code && *exit_code == 0 && !timed_out && !stopped; }
};

// Runs `gh` with exactly `args` in `folder` (the process's folder when
// absent). Fails only when `gh` cannot be started (the runner's text).
Result<CommandOutcome> run_gh_command(const std::optional<stdfs::path>& folder, const std::vector<std::string>& args,
                                      const CommandBounds& bounds);

// `git_command(folder, args)` run within `bounds`.
Result<CommandOutcome> run_git_bounded(const stdfs::path& folder, const std::vector<std::string>& args,
                                       const CommandBounds& bounds);

// True only when `gh --version` starts and exits with code 0.
bool gh_available(const CommandBounds& bounds = {});

// The account `gh auth status` reports as signed in; none when `gh` cannot run
// or reports no account.
std::optional<std::string> github_auth_status(const CommandBounds& bounds = {});

// The account named by `gh auth status` output (standard output followed by
// standard error): the first line containing "Logged in" that names one,
// either as "account NAME" or, as older releases print it, "Logged in to HOST
// as NAME".
std::optional<std::string> auth_status_account(std::string_view text);

// A value a command would read as an option: it begins with '-'. Positional
// values the model supplies (selectors, commits) that look like this are
// refused before any command runs.
bool looks_like_option(std::string_view value);

}  // namespace vessarin::git
