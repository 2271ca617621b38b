#include "tools/github/pr_tools.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "git/base/git_runner.hpp"
#include "tools/base/redaction.hpp"
#include "tools/base/tool_args.hpp"
#include "util/text.hpp"

namespace vessarin::tools::github {

namespace {

constexpr std::string_view kGithubWebPrefix = "https://github.com/";

std::string trimmed(std::string_view s) { return std::string(text::trim(s)); }

Error as_error(const GhError& error) { return Error(gh_error_text(error)); }

std::optional<std::string> sandbox_refusal(std::string_view tool, const RunContext& ctx) {
  if (ctx.sandbox_mode == agent::SandboxMode::Off) return std::nullopt;
  return std::string(tool) +
         " refused: the sandbox is on and GitHub PR tools use `gh` to reach the network. Network egress is blocked "
         "in the sandbox \u2014 work offline, or the operator can turn the sandbox off (Settings -> Agents) for "
         "GitHub operations.";
}

GhError unparsable(std::string reason, std::string_view raw) {
  GhError e;
  e.kind = GhError::Kind::Unparsable;
  e.reason = std::move(reason);
  e.raw = std::string(raw);
  return e;
}

ToolOutput fail(const Error& error) { return ToolOutput::error(error.message); }

// What a failed command said: its trimmed standard error, else its trimmed
// standard output, else "no output".
std::string failed_output(const GhError& error) {
  std::string message = trimmed(error.stderr_text);
  if (message.empty()) message = trimmed(error.stdout_text);
  if (message.empty()) message = "no output";
  return message;
}

std::string failed_status(const GhError& error) {
  return error.exit_code ? " with status " + std::to_string(*error.exit_code) : "";
}

}  // namespace

std::string gh_error_text(const GhError& error) {
  switch (error.kind) {
    case GhError::Kind::NotInstalled:
      return "GitHub PR tool failed: the GitHub CLI `gh` is not installed or not on PATH. Install GitHub CLI, "
             "restart Vessarin if PATH changed, then retry the PR tool.";
    case GhError::Kind::NotAuthenticated:
      return "GitHub PR tool failed: `gh` is not authenticated. Run `gh auth login --web --git-protocol https` in a "
             "terminal (or use Vessarin's GitHub sign-in), then retry the PR tool.";
    case GhError::Kind::StartFailed:
      return "GitHub PR tool failed: could not start `gh` (" + error.stderr_text +
             "). Check that GitHub CLI is installed and runnable from Vessarin's environment, then retry.";
    case GhError::Kind::CommandFailed: {
      const std::string message = failed_output(error);
      const std::string status = failed_status(error);
      return "GitHub PR tool failed: `gh " + git::join_args(error.args) + "` exited" + status + ": " +
             redact_secrets(message) +
             "\nNext steps: fix the reported GitHub/branch/auth issue, then retry the same PR tool. No local files "
             "were changed by this failure.";
    }
    case GhError::Kind::Unparsable: {
      const std::string raw = trimmed(error.raw);
      if (!raw.empty()) {
        return "GitHub PR tool failed: could not understand `gh` output (" + redact_secrets(error.reason) +
               "). Raw output: " + redact_secrets(raw) +
               "\nNext steps: update GitHub CLI if this output format is unexpected, or inspect with `gh pr view` "
               "manually.";
      }
      return "GitHub PR tool failed: could not understand `gh` output (" + error.reason +
             "). Try `gh pr view` in a terminal to inspect the repository state, then retry.";
    }
  }
  return {};
}

std::string gh_error_operator_text(const GhError& error) {
  switch (error.kind) {
    case GhError::Kind::NotInstalled:
      return "GitHub CLI `gh` is not available on PATH";
    case GhError::Kind::NotAuthenticated:
      return "GitHub CLI is not authenticated; run `gh auth login --web --git-protocol https` first";
    case GhError::Kind::StartFailed:
      return "failed to run GitHub CLI: " + error.stderr_text;
    case GhError::Kind::CommandFailed: {
      const std::string message = failed_output(error);
      const std::string status = failed_status(error);
      return "gh " + git::join_args(error.args) + " failed" + status + ": " + redact_secrets(message);
    }
    case GhError::Kind::Unparsable:
      return "failed to parse gh output: " + redact_secrets(error.reason);
  }
  return {};
}

Result<GhPullRequest> parse_pull_request(const Json& value) {
  json::RecordReader r(value, "pull request");
  GhPullRequest pr;
  r.required("number", pr.number);
  r.required("title", pr.title);
  r.required("url", pr.url);
  r.required("state", pr.state);
  r.required("headRefName", pr.head_ref);
  r.required("baseRefName", pr.base_ref);
  r.required("isDraft", pr.is_draft);
  r.required("createdAt", pr.created_at);
  r.required("updatedAt", pr.updated_at);
  r.optional("mergeable", pr.mergeable);
  r.optional("reviewDecision", pr.review_decision);
  if (!r.ok()) return r.error();
  const auto author_field = json::Record::of(value, "pull request");
  auto author = author_field->optional_object("author");
  if (!author) return std::move(author).error();
  if (*author == nullptr) return author_field->missing("author");
  json::RecordReader a(**author, "pull request author");
  a.required("login", pr.author.login);
  if (!a.ok()) return a.error();
  return pr;
}

Result<std::vector<GhRepo>> parse_repo_list(std::string_view output) {
  auto parsed = json::parse(output);
  if (!parsed) return std::move(parsed).error();
  if (!parsed->is_array()) return Error(ErrorKind::InvalidData, "repository list is not a JSON array");
  std::vector<GhRepo> repos;
  for (const Json& item : *parsed) {
    json::RecordReader r(item, "repository");
    GhRepo repo;
    std::optional<std::string> ssh_url;
    std::optional<bool> is_private;
    r.required("nameWithOwner", repo.name_with_owner);
    r.required("url", repo.url);
    r.optional("sshUrl", ssh_url);
    r.optional("description", repo.description);
    r.optional("isPrivate", is_private);
    if (!r.ok()) return r.error();
    repo.ssh_url = ssh_url.value_or("");
    repo.is_private = is_private.value_or(false);
    repos.push_back(std::move(repo));
  }
  return repos;
}

GhOutcome<std::string> run_gh_outcome(const std::filesystem::path& folder, const std::vector<std::string>& args,
                                      const GhCallBounds& bounds) {
  auto run = git::run_gh_command(folder, args, git::CommandBounds{kGhNetworkLimitMs, bounds.clock, bounds.stop});
  if (!run) {
    GhError e;
    e.kind = GhError::Kind::StartFailed;
    e.stderr_text = run.error().message;
    return e;
  }
  if (!run->exited_zero()) {
    GhError e;
    e.kind = GhError::Kind::CommandFailed;
    e.args = args;
    e.exit_code = run->exit_code;
    e.stdout_text = trimmed(run->stdout_text);
    e.stderr_text = trimmed(run->stderr_text);
    if (run->timed_out) {
      e.stderr_text = "no answer within " + std::to_string(kGhNetworkLimitMs) + "ms; `gh` was ended";
    } else if (run->stopped) {
      e.stderr_text = "the run was stopped; `gh` was ended";
    }
    return e;
  }
  return trimmed(run->stdout_text);
}

Result<std::string> run_gh(const std::filesystem::path& folder, const std::vector<std::string>& args,
                           const GhCallBounds& bounds) {
  auto outcome = run_gh_outcome(folder, args, bounds);
  if (auto* error = std::get_if<GhError>(&outcome)) return as_error(*error);
  return std::get<std::string>(std::move(outcome));
}

std::optional<GhError> ensure_gh_ready(const GhCallBounds& bounds) {
  const git::CommandBounds probe{git::kGhProbeLimitMs, bounds.clock, bounds.stop};
  if (!git::gh_available(probe)) return GhError{GhError::Kind::NotInstalled};
  if (!git::github_auth_status(probe)) return GhError{GhError::Kind::NotAuthenticated};
  return std::nullopt;
}

std::vector<std::string> pr_create_args(const PrRequest& request) {
  std::vector<std::string> args{"pr", "create"};
  if (request.title) args.push_back("--title=" + *request.title);
  if (request.body) args.push_back("--body=" + *request.body);
  if (request.base) args.push_back("--base=" + *request.base);
  if (request.head) args.push_back("--head=" + *request.head);
  if (request.draft) args.emplace_back("--draft");
  if (request.fill) args.emplace_back("--fill");
  return args;
}

std::optional<PrCreated> pull_request_url(std::string_view output) {
  std::size_t at = 0;
  while (at < output.size()) {
    while (at < output.size() && text::is_ascii_white_space(output[at])) ++at;
    std::size_t end = at;
    while (end < output.size() && !text::is_ascii_white_space(output[end])) ++end;
    const std::string_view piece = output.substr(at, end - at);
    at = end;
    if (!piece.starts_with(kGithubWebPrefix) || piece.find("/pull/") == std::string_view::npos) continue;
    PrCreated created;
    created.url = std::string(piece);
    const std::string_view tail = piece.substr(piece.rfind("/pull/") + 6);
    std::uint64_t number = 0;
    std::size_t digits = 0;
    bool fits = true;
    for (; digits < tail.size() && tail[digits] >= '0' && tail[digits] <= '9'; ++digits) {
      const std::uint64_t d = static_cast<std::uint64_t>(tail[digits] - '0');
      if (number > (UINT64_MAX - d) / 10) fits = false;
      number = number * 10 + d;
    }
    if (digits > 0 && fits) created.number = number;
    return created;
  }
  return std::nullopt;
}

GhOutcome<PrCreated> create_pull_request_outcome(const std::filesystem::path& folder, const PrRequest& request,
                                                 const GhCallBounds& bounds) {
  if (auto not_ready = ensure_gh_ready(bounds)) return *not_ready;
  auto output = run_gh_outcome(folder, pr_create_args(request), bounds);
  if (auto* error = std::get_if<GhError>(&output)) return std::move(*error);
  const std::string& text = std::get<std::string>(output);
  auto created = pull_request_url(text);
  if (!created) return unparsable("could not find a GitHub pull request URL", text);
  created->output = text;
  return *created;
}

Result<PrCreated> create_pull_request(const std::filesystem::path& folder, const PrRequest& request,
                                      const GhCallBounds& bounds) {
  auto outcome = create_pull_request_outcome(folder, request, bounds);
  if (auto* error = std::get_if<GhError>(&outcome)) return as_error(*error);
  return std::get<PrCreated>(std::move(outcome));
}

std::string pr_selector(const Json& args) {
  if (const Json* n = arg_member(args, "number")) {
    if (n->is_number_unsigned()) return std::to_string(n->get<std::uint64_t>());
    if (n->is_number_integer() && n->get<std::int64_t>() >= 0) return std::to_string(n->get<std::int64_t>());
  }
  return arg_string_any(args, {"selector", "url", "branch", "head"});
}

std::vector<std::string> pr_view_args(std::string_view selector) {
  return {"pr", "view", std::string(selector), "--json=" + std::string(kPrFields)};
}

std::vector<std::string> pr_list_args(std::string_view state, std::int64_t limit, std::string_view base,
                                      std::string_view head, std::string_view search) {
  std::vector<std::string> args{"pr", "list", "--state=" + std::string(state), "--limit=" + std::to_string(limit),
                                "--json=" + std::string(kPrFields)};
  if (!base.empty()) args.push_back("--base=" + std::string(base));
  if (!head.empty()) args.push_back("--head=" + std::string(head));
  if (!search.empty()) args.push_back("--search=" + std::string(search));
  return args;
}

ToolOutput pr_create_tool(const Json& args, const ToolCallContext& call, const Clock& clock) {
  if (auto refused = sandbox_refusal("GitHubPrCreate", call.ctx)) return ToolOutput::error(*refused);
  PrRequest request;
  request.title = arg_text(args, "title");
  request.body = arg_text(args, "body");
  request.fill = arg_is_true(args, "fill");
  if (!request.title && !request.fill) return ToolOutput::error("GitHubPrCreate: provide `title` or set `fill: true`.");
  if (!request.body && !request.fill) return ToolOutput::error("GitHubPrCreate: provide `body` or set `fill: true`.");
  request.base = arg_text(args, "base");
  request.head = arg_text(args, "head");
  request.draft = arg_is_true(args, "draft");
  auto created = create_pull_request(call.ctx.workspace_root, request, GhCallBounds{&clock, call.ctx.cancel});
  if (!created) return fail(created.error());
  std::string out = "Pull request created: " + created->url;
  if (created->number) out += "\nNumber: " + std::to_string(*created->number);
  const std::string output = trimmed(created->output);
  if (!output.empty() && output != created->url) out += "\n\n" + output;
  return ToolOutput::success(std::move(out));
}

ToolOutput pr_view_tool(const Json& args, const ToolCallContext& call, const Clock& clock) {
  if (auto refused = sandbox_refusal("GitHubPrView", call.ctx)) return ToolOutput::error(*refused);
  const std::string selector = pr_selector(args);
  if (text::is_blank(selector)) {
    return ToolOutput::error("GitHubPrView: missing `selector` (pull request number, branch name, or URL).");
  }
  if (git::looks_like_option(selector)) {
    return ToolOutput::error("GitHubPrView: `" + selector +
                             "` is not a pull request number, branch name, or URL (it begins with '-').");
  }
  const GhCallBounds bounds{&clock, call.ctx.cancel};
  if (auto not_ready = ensure_gh_ready(bounds)) return ToolOutput::error(gh_error_text(*not_ready));
  auto output = run_gh(call.ctx.workspace_root, pr_view_args(selector), bounds);
  if (!output) return fail(output.error());
  auto parsed = json::parse(*output);
  if (!parsed) return ToolOutput::error(gh_error_text(unparsable(parsed.error().message, *output)));
  auto pr = parse_pull_request(*parsed);
  if (!pr) return ToolOutput::error(gh_error_text(unparsable(pr.error().message, *output)));
  return ToolOutput::success("#" + std::to_string(pr->number) + " " + pr->title + "\nState: " + pr->state +
                             (pr->is_draft ? " (draft)" : "") + "\nAuthor: " + pr->author.login + "\nBranch: " +
                             pr->head_ref + " -> " + pr->base_ref + "\nURL: " + pr->url +
                             "\nMergeable: " + pr->mergeable.value_or("unknown") +
                             "\nReview decision: " + pr->review_decision.value_or("none") +
                             "\nCreated: " + pr->created_at + "\nUpdated: " + pr->updated_at);
}

ToolOutput pr_list_tool(const Json& args, const ToolCallContext& call, const Clock& clock) {
  if (auto refused = sandbox_refusal("GitHubPrList", call.ctx)) return ToolOutput::error(*refused);
  std::string state = text::to_lower_ascii(text::trim(arg_string(args, "state")));
  if (state.empty()) state = "open";
  if (state != "open" && state != "closed" && state != "merged" && state != "all") {
    return ToolOutput::error("GitHubPrList: invalid state `" + state + "` (expected open, closed, merged, or all).");
  }
  const std::int64_t limit = std::clamp<std::int64_t>(arg_i64(args, "limit", 30), 1, 100);
  const std::string base = arg_text(args, "base").value_or("");
  const std::string head = arg_text(args, "head").value_or("");
  const std::string search = arg_text(args, "search").value_or("");
  const GhCallBounds bounds{&clock, call.ctx.cancel};
  if (auto not_ready = ensure_gh_ready(bounds)) return ToolOutput::error(gh_error_text(*not_ready));
  auto output = run_gh(call.ctx.workspace_root, pr_list_args(state, limit, base, head, search), bounds);
  if (!output) return fail(output.error());
  auto parsed = json::parse(*output);
  if (!parsed) return ToolOutput::error(gh_error_text(unparsable(parsed.error().message, *output)));
  if (!parsed->is_array()) {
    return ToolOutput::error(gh_error_text(unparsable("pull request list is not a JSON array", *output)));
  }
  if (parsed->empty()) return ToolOutput::success("No pull requests matched.");
  std::string out = std::to_string(parsed->size()) + " pull request(s):";
  for (const Json& item : *parsed) {
    auto pr = parse_pull_request(item);
    if (!pr) return ToolOutput::error(gh_error_text(unparsable(pr.error().message, *output)));
    out += "\n#" + std::to_string(pr->number) + " [" + pr->state + (pr->is_draft ? ", draft" : "") + "] " +
           pr->title + " (" + pr->head_ref + " -> " + pr->base_ref + ") by " + pr->author.login + " - " + pr->url;
  }
  return ToolOutput::success(std::move(out));
}

void register_github_tools(ToolRegistry& registry, const Clock& clock) {
  registry.register_handler("GitHubPrCreate", [&clock](const Json& args, const ToolCallContext& call) {
    return pr_create_tool(args, call, clock);
  });
  registry.register_handler("GitHubPrView", [&clock](const Json& args, const ToolCallContext& call) {
    return pr_view_tool(args, call, clock);
  });
  registry.register_handler("GitHubPrList", [&clock](const Json& args, const ToolCallContext& call) {
    return pr_list_tool(args, call, clock);
  });
}

}  // namespace vessarin::tools::github
