/*
 * Builds git processes, runs them and turns the ways a run can end into results a caller can show.
 * Each run here starts from git_command, and the runners then add their own limits or variables to
 * the prepared process. run_git reports every ending as a GitOutput, which
 * run_git_retrying_on_index_lock reads to decide on another run. run_git_with_timeout and
 * run_git_capture run once and give an error for anything but exit code 0.
 */
#include "git/base/git_runner.hpp"

#include <algorithm>

#include "util/blocking_check.hpp"
#include "util/text.hpp"

namespace vessarin::git {

namespace {

// The file name alone is not enough: a failure such as a denied permission on index.lock would not
// pass by waiting. Git's wording varies in case, so the text is lowered first.
bool holds_index_lock(std::string_view stderr_text) {
  const std::string lower = text::to_lower_ascii(stderr_text);
  return lower.find("index.lock") != std::string::npos &&
         (lower.find("file exists") != std::string::npos ||
          lower.find("another git process") != std::string::npos);
}

std::string trimmed(std::string_view s) { return std::string(text::trim(s)); }

}  // namespace

std::string git_start_failure_text(const stdfs::path& folder) {
  // A git that cannot start in a folder that is gone (a workspace deleted
  // while a job waited) is not a missing Git: say what is missing.
  std::error_code ec;
  if (!folder.empty() && !stdfs::is_directory(folder, ec)) {
    return "Git could not run in " + folder.string() + ": the folder does not exist.";
  }
  return std::string(kGitMissingGuidance);
}

platform::ProcessSpec git_command(const stdfs::path& folder, const std::vector<std::string>& args) {
  // The arguments are joined only while blocking is checked, so other runs don't pay for building
  // the text.
  if (blocking_is_checked()) note_blocking("git", join_args(args));
  platform::ProcessSpec spec;
  spec.argv.reserve(args.size() + 1);
  spec.argv.emplace_back("git");
  spec.argv.insert(spec.argv.end(), args.begin(), args.end());
  spec.cwd = folder;
  spec.env.set["GIT_TERMINAL_PROMPT"] = "0";
  spec.env.set["GIT_OPTIONAL_LOCKS"] = "0";
  return spec;
}

std::string join_args(const std::vector<std::string>& args) {
  std::string out;
  for (const std::string& a : args) {
    if (!out.empty()) out += ' ';
    out += a;
  }
  return out;
}

std::string network_limit_text(const std::vector<std::string>& args, std::chrono::milliseconds limit) {
  // The cast drops fractions: 90,000 ms reads "90 seconds" and 1,500 ms reads "1 seconds".
  return "git " + join_args(args) + " stopped after " +
         std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count()) +
         " seconds without finishing. Check your network, VPN, remote permissions, or Git credential helper, then "
         "retry Sync.";
}

std::string output_cut_text(const std::vector<std::string>& args, std::size_t limit) {
  return "git " + join_args(args) + " printed more than " + std::to_string(limit) +
         " bytes; its output was not used.";
}

GitOutput run_git(const stdfs::path& folder, const std::vector<std::string>& args, const GitRunOptions& options) {
  platform::ProcessSpec spec = git_command(folder, args);
  spec.raw_stdout = options.raw_stdout;
  spec.max_capture_bytes = options.capture_limit;
  if (options.literal_pathspecs) spec.env.set["GIT_LITERAL_PATHSPECS"] = "1";
  auto run = platform::run_process(spec);
  if (!run) return GitOutput{"", git_start_failure_text(folder), -1};
  // Cut output is refused before the exit code is looked at, because a list that ends early could
  // still parse and pass for a complete, shorter one.
  if (run->stdout_cut || run->stderr_cut) return GitOutput{"", output_cut_text(args, options.capture_limit), -1};
  // A git without an exit code, such as one ended by a signal, becomes -1, so callers that test
  // for 0 see a failure.
  return GitOutput{std::move(run->stdout_text), std::move(run->stderr_text), run->exit_code.value_or(-1)};
}

GitOutput run_git_retrying_on_index_lock(const stdfs::path& folder, const std::vector<std::string>& args,
                                         const Clock& clock, const GitRunOptions& options) {
  GitOutput out = run_git(folder, args, options);
  std::int64_t delay_ms = 25;
  // Eight runs have seven waits between them: 25, 50, 100 and then four times 200 ms, 975 ms at
  // most in all. Any other failure leaves the loop at once with its own output.
  for (int runs = 1; out.code != 0 && runs < 8 && holds_index_lock(out.stderr_text); ++runs) {
    clock.sleep_ms(delay_ms);
    out = run_git(folder, args, options);
    delay_ms = std::min<std::int64_t>(delay_ms * 2, 200);
  }
  return out;
}

Status run_git_with_timeout(const stdfs::path& folder, const std::vector<std::string>& args,
                            std::chrono::milliseconds limit) {
  platform::ProcessSpec spec = git_command(folder, args);
  spec.timeout = limit;
  spec.poll_interval = std::chrono::milliseconds(50);
  auto run = platform::run_process(spec);
  if (!run) return Error(git_start_failure_text(folder));
  // The limit is tested before the exit code and standard error, since a git that was ended from
  // outside can't explain that itself.
  if (run->timed_out) {
    return Error(ErrorKind::TimedOut, network_limit_text(args, limit));
  }
  if (run->exit_code && *run->exit_code == 0) return {};
  std::string err = trimmed(run->stderr_text);
  if (err.empty()) err = "git exited with code " + std::to_string(run->exit_code.value_or(-1));
  return Error(std::move(err));
}

Result<std::string> run_git_capture(const stdfs::path& folder, const std::vector<std::string>& args,
                                    const std::optional<stdfs::path>& index_file) {
  platform::ProcessSpec spec = git_command(folder, args);
  // Commands that stage or write trees then change this private index and leave the repository's
  // own index as it was.
  if (index_file) spec.env.set["GIT_INDEX_FILE"] = index_file->string();
  auto run = platform::run_process(spec);
  // The runner's error kind is passed on, so a caller can still tell why the start failed.
  if (!run) return Error(run.error().kind, "failed to run git: " + run.error().message);
  if (!(run->exit_code && *run->exit_code == 0)) {
    std::string err = trimmed(run->stderr_text);
    if (err.empty()) {
      // A git ended by signal 9 with nothing on standard error gives "git {arguments} exited by
      // signal 9".
      err = "git " + join_args(args) + " exited " +
            (run->exit_code ? std::to_string(*run->exit_code)
                            : "by signal " + std::to_string(run->signal.value_or(0)));
    }
    return Error(std::move(err));
  }
  // White space goes from both ends, which suits a hash or a branch name; output whose leading
  // blanks carry meaning needs run_git instead.
  return trimmed(run->stdout_text);
}

}  // namespace vessarin::git
