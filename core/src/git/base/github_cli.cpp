/*
 * Runs gh and git under a time limit and a stop flag, and reads the signed-in account from gh's
 * printed status. run_gh_command and run_git_bounded each prepare a process and hand it to
 * run_bounded, which turns the runner's answer into a CommandOutcome. The readiness probes go
 * through run_gh_command, and github_auth_status leaves the reading of the text to
 * auth_status_account.
 */
#include "git/base/github_cli.hpp"

#include "git/base/git_runner.hpp"
#include "platform/clock_limited_run.hpp"
#include "util/text.hpp"

namespace vessarin::git {

namespace {

// `bounds.clock` is dereferenced here, so it must point to a clock that lives until the run has
// ended.
Result<CommandOutcome> run_bounded(platform::ProcessSpec spec, const CommandBounds& bounds) {
  auto run = platform::run_process_on_clock(std::move(spec), bounds.limit_ms, *bounds.clock, bounds.stop);
  if (!run) return std::move(run).error();
  CommandOutcome out;
  out.timed_out = run->timed_out;
  out.stopped = run->stopped;
  // An ended command keeps no exit code, whatever the runner recorded, so it can't pass for one
  // that finished by itself.
  if (!out.timed_out && !out.stopped) out.exit_code = run->result.exit_code;
  out.stdout_text = std::move(run->result.stdout_text);
  out.stderr_text = std::move(run->result.stderr_text);
  return out;
}

// The first white-space-separated word of `rest`.
std::string first_word(std::string_view rest) {
  rest = text::trim(rest);
  std::size_t end = 0;
  while (end < rest.size() && !text::is_ascii_white_space(rest[end])) ++end;
  return std::string(rest.substr(0, end));
}

}  // namespace

Result<CommandOutcome> run_gh_command(const std::optional<stdfs::path>& folder, const std::vector<std::string>& args,
                                      const CommandBounds& bounds) {
  platform::ProcessSpec spec;
  spec.argv.reserve(args.size() + 1);
  spec.argv.emplace_back("gh");
  spec.argv.insert(spec.argv.end(), args.begin(), args.end());
  spec.cwd = folder;
  spec.env.set["GH_PROMPT_DISABLED"] = "1";
  spec.env.set["GH_NO_UPDATE_NOTIFIER"] = "1";
  spec.env.set["GIT_TERMINAL_PROMPT"] = "0";
  spec.end_tree_at_exit = true;
  return run_bounded(std::move(spec), bounds);
}

Result<CommandOutcome> run_git_bounded(const stdfs::path& folder, const std::vector<std::string>& args,
                                       const CommandBounds& bounds) {
  platform::ProcessSpec spec = git_command(folder, args);
  spec.end_tree_at_exit = true;
  return run_bounded(std::move(spec), bounds);
}

bool gh_available(const CommandBounds& bounds) {
  auto run = run_gh_command(std::nullopt, {"--version"}, bounds);
  return run && run->exited_zero();
}

std::optional<std::string> github_auth_status(const CommandBounds& bounds) {
  auto run = run_gh_command(std::nullopt, {"auth", "status"}, bounds);
  // The exit code is not tested: a run that exits non-zero may still have named an account.
  if (!run || run->timed_out || run->stopped) return std::nullopt;
  return auth_status_account(run->stdout_text + run->stderr_text);
}

std::optional<std::string> auth_status_account(std::string_view text) {
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.find("Logged in") != std::string_view::npos) {
      std::string word;
      // "Logged in to HOST account octo (keyring)" gives "octo", the word after the 8 characters
      // of "account ". The " as " form is tried only when that is absent, and a line that yields
      // no word leaves the search to the next line.
      if (const auto at = line.find("account "); at != std::string_view::npos) {
        word = first_word(line.substr(at + 8));
      } else if (const auto as = line.find(" as "); as != std::string_view::npos) {
        word = first_word(line.substr(as + 4));
      }
      if (!word.empty()) return word;
    }
    if (end == text.size()) break;
    start = end + 1;
  }
  return std::nullopt;
}

// A lone "-" counts as an option too; an empty value does not.
bool looks_like_option(std::string_view value) { return !value.empty() && value.front() == '-'; }

}  // namespace vessarin::git
