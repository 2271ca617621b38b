// Git operations of the source-control panel's sync and publish, and the
// guidance that turns git's pull and rebase failures into advice the operator
// can act on.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "git/base/git_runner.hpp"
#include "util/result.hpp"

namespace vessarin::git {

inline constexpr std::string_view kDetachedHeadCannotPublish = "Detached HEAD; cannot publish.";

// `git push`, or with `publish` `git push -u origin <current branch>`.
// Publishing refuses a detached HEAD without running push. The push is ended
// after `limit`.
Status push_current_branch(const std::filesystem::path& workspace, bool publish,
                           std::chrono::milliseconds limit = kNetworkGitLimit);

// True for git's "cannot fast-forward / branches diverged" failures.
bool is_diverged_pull_error(std::string_view error);

// The operator's guidance for a failed pull, followed by git's own text; an
// error that is neither overwritten local edits nor a divergence is returned
// unchanged.
std::string pull_error_guidance(std::string error);

// The count in front of `key` in a "--shortstat" line such as
// " 3 files changed, 10 insertions(+), 2 deletions(-)"; 0 when the key is
// absent or the count is not a plain decimal that fits in 32 bits.
std::uint32_t shortstat_count(std::string_view line, std::string_view key);

}  // namespace vessarin::git
