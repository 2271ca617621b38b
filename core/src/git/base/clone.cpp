/*
 * Checks a repository address by its text alone and then runs git clone under a time limit.
 * git_clone trims the address, passes it through clone_url_refusal, checks the destination and
 * creates its parent folder before any process starts. The outcome of the run is then sorted into
 * stopped, timed out, failed or done, each failure with its own message.
 */
#include "git/base/clone.hpp"

#include <algorithm>
#include <vector>

#include <system_error>

#include "git/base/git_runner.hpp"
#include "platform/clock_limited_run.hpp"
#include "util/text.hpp"

namespace vessarin::git {

namespace {

// Refuses control characters, space and DEL, while bytes above 0x7f pass. The parameter must be
// unsigned, since a signed char would make those bytes negative and fail the first test.
bool clone_url_char_is_plain(unsigned char c) { return c > 0x20 && c != 0x7f; }

// The host part of "scheme://[user@]host[:port]/..." or of "user@host:path".
bool clone_host_ok(std::string_view host) { return !host.empty() && host.front() != '-'; }

}  // namespace

// An empty optional means the address is accepted; otherwise it holds the message to show.
std::optional<std::string> clone_url_refusal(std::string_view url) {
  const std::string refusal = "Repository URL must be an https://, ssh://, git:// or user@host:path address (got " +
                              std::string(url) + ").";
  if (url.empty() || url.front() == '-') return refusal;
  for (unsigned char c : url) {
    if (!clone_url_char_is_plain(c)) return refusal;
  }
  for (std::string_view scheme : {"https://", "ssh://", "git://"}) {
    if (!url.starts_with(scheme)) continue;
    std::string_view rest = url.substr(scheme.size());
    std::string_view authority = rest.substr(0, rest.find('/'));
    // Cuts at the last "@", so "user@host:443" leaves "host:443" and a user part that itself
    // contains "@" isn't mistaken for the host.
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
    return clone_host_ok(authority) ? std::nullopt : std::optional<std::string>(refusal);
  }
  // scp-like: user@host:path, with no "/" before the ":" (git reads a "/"
  // there as a local path) and no "::" transport prefix.
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || colon + 1 >= url.size()) return refusal;
  const std::string_view head = url.substr(0, colon);
  if (head.find('/') != std::string_view::npos || url.find("::") != std::string_view::npos) return refusal;
  const auto at = head.find('@');
  if (at == std::string_view::npos || at == 0) return refusal;
  // For "git@host:team/app" the head is "git@host" and the part tested is "host".
  if (!clone_host_ok(head.substr(at + 1))) return refusal;
  return std::nullopt;
}

Status git_clone(std::string_view url, const stdfs::path& destination, const CloneLimits& limits) {
  const std::string_view trimmed = text::trim(url);
  if (trimmed.empty()) return Error(ErrorKind::InvalidInput, "Repository URL is empty.");
  if (auto refusal = clone_url_refusal(trimmed)) return Error(ErrorKind::InvalidInput, std::move(*refusal));
  std::error_code ec;
  // symlink_status doesn't follow links, so even a link whose target is gone counts as an existing
  // destination.
  if (stdfs::symlink_status(destination, ec).type() != stdfs::file_type::not_found && !ec) {
    return Error("Destination already exists: " + destination.string());
  }
  const stdfs::path parent = destination.parent_path();
  // A bare name such as "repo" has no parent path, and a path ending in a separator has no file
  // name; both are refused.
  if (parent.empty() || destination.filename().empty()) {
    return Error(ErrorKind::InvalidInput, "Destination has no parent directory.");
  }
  ec.clear();
  stdfs::create_directories(parent, ec);
  if (ec) return Error("Could not create " + parent.string() + ": " + ec.message());

  // "--" ends the options, so neither the URL nor the destination can become
  // one; ext:: and file:// stay refused even through a redirect or submodule.
  std::vector<std::string> args = {"-c", "protocol.ext.allow=never", "-c", "protocol.file.allow=never", "clone"};
  // Without a depth the full history is cloned. Zero or a negative depth is raised to 1, as git
  // accepts only positive values.
  if (limits.depth) {
    args.push_back("--depth");
    args.push_back(std::to_string(std::max(1, *limits.depth)));
  }
  args.insert(args.end(), {"--", std::string(trimmed), destination.string()});
  platform::ProcessSpec spec = git_command(parent, std::move(args));
  spec.end_tree_at_exit = true;
  const Clock& clock = limits.clock ? *limits.clock : system_clock();
  auto run = platform::run_process_on_clock(std::move(spec), limits.limit_ms, clock, limits.stop);
  if (!run) return Error("failed to run git: " + run.error().message);
  // Stop and timeout are tested before the exit code, so an interrupted run is reported by its
  // cause and not as an ordinary git failure.
  if (run->stopped) return Error(ErrorKind::Cancelled, "git clone was stopped before it finished.");
  if (run->timed_out) {
    return Error(ErrorKind::TimedOut, "git clone stopped after " + std::to_string(limits.limit_ms / 1000) +
                                          " seconds without finishing. Check your network, remote permissions, "
                                          "or Git credential helper, then retry.");
  }
  const platform::ProcessResult& r = run->result;
  // A missing exit code counts as failure and appears as -1 when git left no error text.
  if (r.exit_code && *r.exit_code == 0) return {};
  std::string err(text::trim(r.stderr_text));
  if (err.empty()) err = "git clone exited " + std::to_string(r.exit_code.value_or(-1));
  return Error(std::move(err));
}

}  // namespace vessarin::git
