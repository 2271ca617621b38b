// Cloning a repository into a new folder: the clone dialog and the agents'
// CloneRepo tool both come here. The URL often comes from a model, so it is
// checked before git starts: only remote transports (https://, ssh://,
// git:// and the scp-like user@host:path) are accepted and nothing that git
// could read as an option. git itself runs with the ext and file transports
// switched off and "--" before the URL, with a time limit on the Clock and the
// caller's stop flag, so a remote that never answers cannot hold a worker.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "util/cancel.hpp"
#include "util/result.hpp"
#include "util/time.hpp"

namespace vessarin::git {

namespace stdfs = std::filesystem;

// Ten minutes: a large repository over a slow link still lands, a remote that
// never answers does not hold the caller forever.
inline constexpr std::int64_t kCloneLimitMs = 10 * 60 * 1000;

// The refusal for a URL that is no remote git address (nullopt: accepted).
// Accepted: "https://", "ssh://" and "git://" followed by a host, and
// "user@host:path" (no "/" before the ":", a non-empty path); never one that
// starts with "-", holds a control character or white space, or whose host
// starts with "-".
std::optional<std::string> clone_url_refusal(std::string_view trimmed_url);

struct CloneLimits {
  const Clock* clock = nullptr;    // null: the system clock
  std::int64_t limit_ms = kCloneLimitMs;
  CancelFlag stop;                 // a default flag is never raised
  // A shallow clone of this many commits; absent: the whole history.
  std::optional<int> depth;
};

// Clones `url` (trimmed) into `destination`, which must not exist; its parent
// folder is created with all missing ancestors (and stays when the clone
// fails). Errors: "Repository URL is empty.", the URL refusal, "Destination
// already exists: {}", "Destination has no parent directory.", "Could not
// create {}: {}", "failed to run git: {}", the time-limit and stop messages,
// git's trimmed standard error, or "git clone exited {}".
Status git_clone(std::string_view url, const stdfs::path& destination, const CloneLimits& limits = {});

}  // namespace vessarin::git
