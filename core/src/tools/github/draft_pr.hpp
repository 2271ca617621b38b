// A draft pull request for a finished branch: the branch is checked, pushed
// to origin with its upstream set, then opened as a draft whose head is that
// branch. The branch name comes from the caller's records and reaches git as
// a positional argument, so it is checked against git's ref rules first and
// can never be read as an option. The push waits on the network, so it has
// the network limit of the other pushes and the caller's stop flag.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "tools/github/pr_tools.hpp"
#include "util/result.hpp"

namespace vessarin::tools::github {

// The push's limit: that of the other network git commands.
inline constexpr std::int64_t kDraftPushLimitMs = 90'000;

// A character git never allows in a ref name: below U+0020, a space, U+007F,
// one of "~^:?*[", or a byte that is no UTF-8 character at all.
bool has_invalid_ref_char(std::string_view name);
// A '/'-separated component that ends in ".lock".
bool has_lock_component(std::string_view name);

// Why the (already trimmed) branch name cannot be pushed, in this order:
// "branch name is empty", "cannot create a PR from detached HEAD", "invalid
// branch name `{}`: starts with '-'", "invalid branch name `{}`" (the ref
// rules); none for a valid name.
std::optional<std::string> branch_name_problem(std::string_view branch);

// The request for `branch`'s draft: head the branch, draft, filled from the
// commits (no body is given, so there is always something to fill), titled
// with the trimmed `title` unless that is empty.
PrRequest draft_request(std::string_view branch, std::string_view title);

// Pushes the trimmed `branch` ("push -u origin <branch>") from `workspace`
// and opens a draft pull request for it (head the branch, draft, filled from
// the commits; titled when `title` is not blank). The new pull request's URL,
// or the operator's text: the branch problem; "could not push branch `{}` to
// origin (git exited with code {}): {}"; the network limit's text when the
// push did not finish in kDraftPushLimitMs; "could not create draft PR with
// gh: {}". A pushed branch stays pushed when the pull request fails.
Result<std::string> create_draft_pull_request(const std::filesystem::path& workspace, std::string_view branch,
                                              std::string_view title, const GhCallBounds& bounds);

}  // namespace vessarin::tools::github
