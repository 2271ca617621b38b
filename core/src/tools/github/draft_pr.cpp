#include "tools/github/draft_pr.hpp"

#include <chrono>
#include <initializer_list>
#include <vector>

#include "git/base/git_runner.hpp"
#include "git/base/github_cli.hpp"
#include "util/text.hpp"

namespace vessarin::tools::github {

namespace {

constexpr std::string_view kRefPunctuation = "~^:?*[";

std::string invalid_name(std::string_view branch, std::string_view why = {}) {
  return "invalid branch name `" + text::lossy_utf8(branch) + "`" + std::string(why);
}

bool contains_any_of(std::string_view name, std::initializer_list<std::string_view> pieces) {
  for (std::string_view piece : pieces) {
    if (name.find(piece) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace

bool has_invalid_ref_char(std::string_view name) {
  while (!name.empty()) {
    const text::DecodedChar c = text::decode_char(name);
    if (!c.valid) return true;
    if (c.cp <= 0x20 || c.cp == 0x7f) return true;
    if (c.cp < 0x80 && kRefPunctuation.find(static_cast<char>(c.cp)) != std::string_view::npos) return true;
    name.remove_prefix(c.length);
  }
  return false;
}

bool has_lock_component(std::string_view name) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = name.find('/', start);
    const std::string_view component =
        name.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (component.ends_with(".lock")) return true;
    if (slash == std::string_view::npos) return false;
    start = slash + 1;
  }
}

std::optional<std::string> branch_name_problem(std::string_view branch) {
  if (branch.empty()) return "branch name is empty";
  if (branch == "HEAD") return "cannot create a PR from detached HEAD";
  if (branch.front() == '-') return invalid_name(branch, ": starts with '-'");
  if (branch.front() == '/' || branch.back() == '.' || branch.back() == '/' ||
      contains_any_of(branch, {"//", "..", "@{", "\\"}) || has_invalid_ref_char(branch) ||
      has_lock_component(branch)) {
    return invalid_name(branch);
  }
  return std::nullopt;
}

PrRequest draft_request(std::string_view branch, std::string_view title) {
  PrRequest draft;
  if (const std::string_view t = text::trim(title); !t.empty()) draft.title = std::string(t);
  draft.head = std::string(branch);
  draft.draft = true;
  draft.fill = true;
  return draft;
}

Result<std::string> create_draft_pull_request(const std::filesystem::path& workspace, std::string_view branch_in,
                                              std::string_view title, const GhCallBounds& bounds) {
  const std::string branch(text::trim(branch_in));
  if (auto problem = branch_name_problem(branch)) return Error(ErrorKind::InvalidInput, std::move(*problem));

  // The name passed the checks above, so it cannot begin with '-': git reads
  // it as the branch to push, never as an option.
  const std::vector<std::string> push{"push", "-u", "origin", branch};
  auto pushed = git::run_git_bounded(workspace, push, git::CommandBounds{kDraftPushLimitMs, bounds.clock, bounds.stop});
  const auto push_failed = [&branch](int code, std::string_view said) {
    std::string message(text::trim(said));
    return Error("could not push branch `" + branch + "` to origin (git exited with code " + std::to_string(code) +
                 "): " + (message.empty() ? std::string("no output") : message));
  };
  if (!pushed) return push_failed(-1, git::kGitMissingGuidance);
  if (pushed->timed_out) {
    return Error(ErrorKind::TimedOut, git::network_limit_text(push, std::chrono::milliseconds(kDraftPushLimitMs)));
  }
  if (pushed->stopped) {
    return Error(ErrorKind::Cancelled, "git " + git::join_args(push) + " was stopped before it finished.");
  }
  if (!pushed->exited_zero()) {
    const std::string_view said =
        text::is_blank(pushed->stderr_text) ? std::string_view(pushed->stdout_text) : pushed->stderr_text;
    return push_failed(pushed->exit_code.value_or(-1), said);
  }

  auto created = create_pull_request_outcome(workspace, draft_request(branch, title), bounds);
  if (auto* error = std::get_if<GhError>(&created)) {
    return Error("could not create draft PR with gh: " + gh_error_operator_text(*error));
  }
  return std::get<PrCreated>(std::move(created)).url;
}

}  // namespace vessarin::tools::github
