// GitHubPrCreate, GitHubPrView and GitHubPrList: the workspace repository's
// pull requests through the signed-in GitHub CLI `gh`. They never touch local
// files. Every `gh` call is an argument vector with a time limit on the Clock
// and the run's stop flag; values the model supplies go as `--name=value`,
// and a positional value that `gh` would read as an option is refused.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "git/base/github_cli.hpp"
#include "tools/base/execute_tool.hpp"
#include "util/time.hpp"

namespace vessarin::tools::github {

// The limit of one pull-request `gh` call (it talks to GitHub).
inline constexpr std::int64_t kGhNetworkLimitMs = 120000;

// The fields asked for a pull request, in this order.
inline constexpr std::string_view kPrFields =
    "number,title,url,state,headRefName,baseRefName,author,isDraft,mergeable,reviewDecision,createdAt,updatedAt";

// Why a `gh` operation failed. `gh_error_text` words it for the model (the
// pull-request tools); `gh_error_operator_text` for the operator (every other
// `gh` caller).
struct GhError {
  enum class Kind { NotInstalled, NotAuthenticated, StartFailed, CommandFailed, Unparsable };
  Kind kind = Kind::CommandFailed;
  std::vector<std::string> args;  // CommandFailed
  std::optional<int> exit_code;   // CommandFailed (absent when gh was ended)
  std::string stdout_text;        // CommandFailed: trimmed
  std::string stderr_text;        // CommandFailed: trimmed; StartFailed: the system error
  std::string reason;             // Unparsable
  std::string raw;                // Unparsable
};
std::string gh_error_text(const GhError& error);
// "GitHub CLI `gh` is not available on PATH", "GitHub CLI is not
// authenticated; run `gh auth login --web --git-protocol https` first",
// "failed to run GitHub CLI: {}", "gh {args} failed[ with status N]: {output}",
// "failed to parse gh output: {}".
std::string gh_error_operator_text(const GhError& error);

// A `gh` operation's value, or its GhError for the caller to word.
template <typename T>
using GhOutcome = std::variant<T, GhError>;

struct GhPrAuthor {
  std::string login;
};

struct GhPullRequest {
  std::uint64_t number = 0;
  std::string title, url, state, head_ref, base_ref;
  GhPrAuthor author;
  bool is_draft = false;
  std::string created_at, updated_at;
  std::optional<std::string> mergeable, review_decision;
};

// One pull request as `gh --json` prints it (unknown keys ignored); the error
// names the field.
Result<GhPullRequest> parse_pull_request(const Json& value);

// One repository of `gh repo list --json nameWithOwner,url,sshUrl,description,isPrivate`
// (the clone dialog's rows).
struct GhRepo {
  std::string name_with_owner;
  std::string url;
  std::string ssh_url;                     // empty when absent
  std::optional<std::string> description;  // none when absent or null
  bool is_private = false;                 // false when absent
};
inline constexpr std::string_view kRepoFields = "nameWithOwner,url,sshUrl,description,isPrivate";
// The JSON array `gh` printed (unknown keys ignored; a key given twice, a
// missing name or URL, or a wrong type is an error naming the field).
Result<std::vector<GhRepo>> parse_repo_list(std::string_view output);

struct PrRequest {
  std::optional<std::string> title, body, base, head;
  bool draft = false;
  bool fill = false;
};
struct PrCreated {
  std::optional<std::uint64_t> number;
  std::string url;
  std::string output;
};

// The bounds every `gh` call of a tool call runs within.
struct GhCallBounds {
  const Clock* clock = &system_clock();
  CancelFlag stop;
};

// The helpers below fail with the `gh_error_text` of their GhError.

// Runs `gh` with exactly `args` in `folder`; the trimmed standard output.
GhOutcome<std::string> run_gh_outcome(const std::filesystem::path& folder, const std::vector<std::string>& args,
                                      const GhCallBounds& bounds);
Result<std::string> run_gh(const std::filesystem::path& folder, const std::vector<std::string>& args,
                           const GhCallBounds& bounds);
// NotInstalled / NotAuthenticated, asked afresh each time.
std::optional<GhError> ensure_gh_ready(const GhCallBounds& bounds);
// "pr", "create" and the options of the request.
std::vector<std::string> pr_create_args(const PrRequest& request);
// Readiness first, then `gh` with pr_create_args in `folder`.
GhOutcome<PrCreated> create_pull_request_outcome(const std::filesystem::path& folder, const PrRequest& request,
                                                 const GhCallBounds& bounds);
Result<PrCreated> create_pull_request(const std::filesystem::path& folder, const PrRequest& request,
                                      const GhCallBounds& bounds);
// The first white-space-separated piece of `output` that is a GitHub pull
// request URL, and the number its "/pull/" part begins with.
std::optional<PrCreated> pull_request_url(std::string_view output);

// The selector: `number` when it is a non-negative JSON integer, else the
// first non-empty of `selector`, `url`, `branch`, `head`.
std::string pr_selector(const Json& args);
std::vector<std::string> pr_view_args(std::string_view selector);
// "pr", "list" and the options (the state already checked).
std::vector<std::string> pr_list_args(std::string_view state, std::int64_t limit, std::string_view base,
                                      std::string_view head, std::string_view search);

ToolOutput pr_create_tool(const Json& args, const ToolCallContext& call, const Clock& clock);
ToolOutput pr_view_tool(const Json& args, const ToolCallContext& call, const Clock& clock);
ToolOutput pr_list_tool(const Json& args, const ToolCallContext& call, const Clock& clock);

// The three tools; `clock` must outlive the registry's handlers.
void register_github_tools(ToolRegistry& registry, const Clock& clock);

}  // namespace vessarin::tools::github
