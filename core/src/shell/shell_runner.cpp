/*
 * Runs a shell command to its end and returns both streams with the way it ended. Outside Os mode
 * the plan from build_shell_command goes straight to run_launch_plan; in Os mode a plain plan must
 * first pass through the sandbox wrapper, and a failure there returns an error instead of falling
 * back to the host. Both routes start from plain_plan, which lists the secret variables for
 * removal from the child's environment.
 */
#include "shell/shell_runner.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>

#include "shell/build_isolation.hpp"
#include "shell/output_window.hpp"
#include "util/env.hpp"

namespace vessarin::shell {
namespace {

// The stop flag is looked at every 20 ms. A kill starts with SIGTERM so that
// tools holding lock files (git's index.lock, cargo's build lock) can clean
// up, and ends with SIGKILL for the whole tree shortly after.
constexpr std::chrono::milliseconds kPollInterval{20};
constexpr std::chrono::milliseconds kKillGrace{200};

// Limits beyond a century are "no limit" in practice; clamping keeps the
// deadline arithmetic from overflowing.
std::chrono::milliseconds clamp_limit(std::uint64_t limit_ms) {
  // About 3.15e12 ms, which fits a signed 64-bit count; without the min, the largest unsigned
  // limit would become negative in the cast.
  constexpr std::uint64_t kCentury = 100ULL * 365 * 24 * 3600 * 1000;
  return std::chrono::milliseconds(static_cast<std::int64_t>(std::min(limit_ms, kCentury)));
}

// "Failed to spawn: {reason}", whatever prefix the process runner gave its text.
std::string spawn_failure_text(std::string_view message) {
  constexpr std::string_view kPrefix = "Failed to spawn";
  if (message.starts_with(kPrefix)) {
    // "Failed to spawn x: denied" is cut to "denied" before the common prefix goes on. A message
    // without ": " is kept whole.
    const std::size_t colon = message.find(": ");
    if (colon != std::string_view::npos) message.remove_prefix(colon + 2);
  }
  return "Failed to spawn: " + std::string(message);
}

// Only a to z change, so the result does not depend on the locale.
std::string upper_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

}  // namespace

// Matching ignores ASCII case: "my_token" becomes "MY_TOKEN" and ends in "_TOKEN". The exact list
// is needed for names such as "API_KEY", which lacks the leading underscore the suffixes ask for.
bool is_secret_variable_name(std::string_view name) {
  static constexpr std::array<std::string_view, 12> kExact = {
      "API_KEY",         "PGPASSWORD",         "MYSQL_PWD",     "AWS_SECRET_ACCESS_KEY",
      "AWS_SESSION_TOKEN", "GOOGLE_APPLICATION_CREDENTIALS", "DOCKER_AUTH_CONFIG", "NETRC",
      "SSH_PASSPHRASE",  "GPG_PASSPHRASE",     "VAULT_TOKEN",   "KUBECONFIG_DATA"};
  static constexpr std::array<std::string_view, 13> kSuffixes = {
      "_API_KEY", "_APIKEY",   "_ACCESS_KEY", "_SECRET_KEY", "_PRIVATE_KEY", "_SECRET",     "_CLIENT_SECRET",
      "_TOKEN",   "_PASSWORD", "_PASSWD",     "_PASSPHRASE", "_CREDENTIALS", "_AUTH_HEADER"};
  const std::string upper = upper_ascii(name);
  if (std::find(kExact.begin(), kExact.end(), upper) != kExact.end()) return true;
  for (std::string_view suffix : kSuffixes) {
    // The strict comparison requires at least one character before the suffix.
    if (upper.size() > suffix.size() && std::string_view(upper).ends_with(suffix)) return true;
  }
  return false;
}

std::vector<std::string> secret_variables_in_environment() {
  std::vector<std::string> out;
  for (auto& [name, value] : env::entries()) {
    if (is_secret_variable_name(name)) out.push_back(std::move(name));
  }
  return out;
}

std::optional<std::filesystem::path> find_on_path(std::string_view name) {
  const std::optional<std::string> path = env::text("PATH");
  if (!path || name.empty()) return std::nullopt;
  std::string_view rest(*path);
  while (true) {
    const std::size_t colon = rest.find(':');
    // When no colon is left, colon is npos and substr takes the whole rest, so the last folder is
    // still tried before the loop ends.
    std::string_view folder = rest.substr(0, colon);
    // An empty entry, as in "/bin::/usr/bin", is skipped, although a shell would read it as the
    // current directory.
    if (!folder.empty()) {
      std::filesystem::path candidate = std::filesystem::path(folder) / name;
      struct stat st {};
      // stat follows symbolic links, so a link to a regular file counts as a match.
      if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return candidate;
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

std::string sandbox_unavailable_error(std::string_view context, std::string_view error) {
  std::string text = "OS sandbox unavailable \u2014 ";
  text += context;
  text += ": ";
  text += error;
  text += ". Fail-closed: the command was NOT run unsandboxed. Fix the cause, or switch the sandbox to "
          "Advisory/Off in Settings \u2192 Agents.";
  return text;
}

namespace {

LaunchPlan plain_plan(const std::filesystem::path& cwd, std::string_view command) {
  LaunchPlan plan;
  plan.argv = platform::shell_argv(command);
  plan.cwd = cwd;
  plan.env.remove = secret_variables_in_environment();
  return plan;
}

}  // namespace

// Build isolation is added here and not in plain_plan, because the Os route hands its plan to the
// wrapper without it.
LaunchPlan build_shell_command(const std::filesystem::path& cwd, std::string_view command) {
  LaunchPlan plan = plain_plan(cwd, command);
  for (const auto& addition : build_isolation_env(cwd)) apply_env_addition(plan.env, addition);
  return plan;
}

Result<ShellRunOutput> run_launch_plan(const LaunchPlan& plan, std::uint64_t time_limit_ms,
                                       const std::optional<CancelFlag>& stop) {
  // The callbacks below hold references to both windows, so these must stay alive until
  // run_process has returned.
  OutputWindow out(kStdoutCaptureBytes);
  OutputWindow err(kStderrCaptureBytes);

  platform::ProcessSpec spec;
  spec.argv = plan.argv;
  spec.cwd = plan.cwd;
  spec.env = plan.env;
  spec.timeout = clamp_limit(time_limit_ms);
  if (stop) spec.cancel = *stop;
  spec.kill_grace = kKillGrace;
  spec.poll_interval = kPollInterval;
  // Nothing the command started outlives its run, not even a process that
  // left the group and let go of the pipes.
  spec.end_tree_at_exit = true;
  // The windows keep the output; the runner's own copy stays empty.
  spec.max_capture_bytes = 0;
  spec.on_stdout = [&out](std::string_view chunk) { out.push(chunk); };
  spec.on_stderr = [&err](std::string_view chunk) { err.push(chunk); };

  auto result = platform::run_process(spec);
  // Only the text is rewritten; the kind and the OS code pass through for callers that tell errors
  // apart by them.
  if (!result) return Error(result.error().kind, spawn_failure_text(result.error().message), result.error().os_code);

  const platform::ProcessResult& pr = *result;
  ShellRunOutput o;
  o.stdout_text = out.text();
  o.stderr_text = err.text();
  // A time limit gives killed without stopped, while a cancel sets both.
  o.killed = pr.timed_out || pr.cancelled;
  o.stopped = pr.cancelled;
  o.signal = pr.signal;
  // The exit code of a killed run is ignored: a shell that catches SIGTERM and exits with 0 must
  // not look like a success.
  if (!o.killed && pr.exit_code) {
    o.exited = true;
    o.exit_code = *pr.exit_code;
  }
  return o;
}

Result<ShellRunOutput> run_shell_command(const std::filesystem::path& cwd, std::string_view command,
                                         std::uint64_t time_limit_ms, SandboxMode mode,
                                         const SandboxWrapper& os_sandbox, const std::optional<CancelFlag>& stop) {
  if (mode != SandboxMode::Os) return run_launch_plan(build_shell_command(cwd, command), time_limit_ms, stop);

  // Calling an empty std::function would throw, so a missing wrapper is turned into an error
  // first.
  if (!os_sandbox) return Error(sandbox_unavailable_error("sandbox", "no OS sandbox is available in this build"));
  auto contained = os_sandbox(plain_plan(cwd, command));
  // The wrapper's error is returned as it is, with the wrapper's own text.
  if (!contained) return contained.error();
  auto result = run_launch_plan(*contained, time_limit_ms, stop);
  if (!result) {
    // The inner message already starts with "Failed to spawn: ", so the final text names the
    // sandbox step first and the spawn reason after it.
    return Error(result.error().kind, sandbox_unavailable_error("starting the sandboxed shell", result.error().message));
  }
  return result;
}

}  // namespace vessarin::shell
