/*
 * Checks the parts of draft pull requests that need neither git nor `gh`: the rules for branch
 * names, the arguments built for `gh pr create`, and the operator's wording of `gh` errors. Names
 * go through `branch_name_problem` directly and, when they are bad, also through
 * `create_draft_pull_request`, which must return the same text before it touches the workspace.
 * The texts are compared whole, so a change of wording has to be made here too.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/github/draft_pr.hpp"
#include "tools/github/pr_tools.hpp"

namespace vessarin::tools::github {
namespace {

struct BranchCase {
  std::string name;
  std::string problem;  // empty: valid
};

// Refused names never reach git, so the workspace need not exist.
std::string refusal_of(const std::string& name) {
  auto made = create_draft_pull_request("/nonexistent/workspace", name, "t", {});
  // An accepted name gives an empty string, which cannot equal a non-empty expected refusal.
  return made ? std::string() : made.error().message;
}

TEST(DraftPrBranchName, FollowsTheRefRulesInOrder) {
  // The first rule that matches decides the text, so `--upload-pack=evil` is reported for its
  // leading `-`. The `.lock` ending is refused in any part of the path, as in `a/b.lock/c`. The
  // NUL case needs explicit lengths, as a plain literal would stop at the NUL: 21 bytes up to the
  // backtick, 3 of name and the closing backtick make 25. `"a\x7f" "b"` is split because `b` would
  // otherwise be read as another hex digit.
  const std::vector<BranchCase> cases = {
      {"feature/x", ""},
      {"release-1.2", ""},
      {"f\u00fcnf/caf\u00e9", ""},
      {std::string(10'000, 'a'), ""},
      {"", "branch name is empty"},
      {"HEAD", "cannot create a PR from detached HEAD"},
      {"-x", "invalid branch name `-x`: starts with '-'"},
      {"--upload-pack=evil", "invalid branch name `--upload-pack=evil`: starts with '-'"},
      {"/x", "invalid branch name `/x`"},
      {"x/", "invalid branch name `x/`"},
      {"x.", "invalid branch name `x.`"},
      {"a//b", "invalid branch name `a//b`"},
      {"a..b", "invalid branch name `a..b`"},
      {"a@{b", "invalid branch name `a@{b`"},
      {"a\\b", "invalid branch name `a\\b`"},
      {"a b", "invalid branch name `a b`"},
      {"a:b", "invalid branch name `a:b`"},
      {"a~1", "invalid branch name `a~1`"},
      {"a^", "invalid branch name `a^`"},
      {"a?", "invalid branch name `a?`"},
      {"a*", "invalid branch name `a*`"},
      {"a[b", "invalid branch name `a[b`"},
      {"a/b.lock/c", "invalid branch name `a/b.lock/c`"},
      {"x.lock", "invalid branch name `x.lock`"},
      {"a\tb", "invalid branch name `a\tb`"},
      {"a\x7f" "b", "invalid branch name `a\x7f" "b`"},
      {std::string("a\0b", 3), std::string("invalid branch name `a\0b`", 25)},
      // Not UTF-8 at all: refused, and the text stays readable.
      {"feat\xff", "invalid branch name `feat\ufffd`"},
      {std::string(9'999, 'a') + "~", "invalid branch name `" + std::string(9'999, 'a') + "~`"},
  };
  for (const BranchCase& c : cases) {
    const auto problem = branch_name_problem(c.name);
    EXPECT_EQ(problem.value_or(""), c.problem) << c.name.substr(0, 40);
    // Valid names are left out: they would get past the check and on to a push from a folder that
    // does not exist.
    if (!c.problem.empty()) {
      EXPECT_EQ(refusal_of(c.name), c.problem) << c.name.substr(0, 40);
    }
  }
}

TEST(DraftPrBranchName, IsTrimmedBeforeItIsChecked) {
  // These go through `create_draft_pull_request`, which does the trimming. Only the ends are
  // trimmed, so the space inside `a b` is still refused, and the message quotes the name as
  // trimmed.
  EXPECT_EQ(refusal_of("   "), "branch name is empty");
  EXPECT_EQ(refusal_of("  HEAD\n"), "cannot create a PR from detached HEAD");
  EXPECT_EQ(refusal_of(" -x "), "invalid branch name `-x`: starts with '-'");
  EXPECT_EQ(refusal_of("\ta b "), "invalid branch name `a b`");
}

TEST(DraftPrBranchName, TheTwoRefHelpers) {
  EXPECT_FALSE(has_invalid_ref_char("feature/r\u00e9sum\u00e9-1.2"));
  EXPECT_TRUE(has_invalid_ref_char("a\u0001"));
  EXPECT_TRUE(has_invalid_ref_char("\xc3"));  // a character cut short
  // A part has to end in `.lock` to count: `lock` has no dot and `b.locks` goes on after it, while
  // `.lock` alone does count.
  EXPECT_FALSE(has_lock_component("a/lock/b.locks"));
  EXPECT_TRUE(has_lock_component("a/.lock"));
  EXPECT_TRUE(has_lock_component("a/b.lock"));
}

TEST(DraftPrRequest, HeadDraftAndFillWithTheTitleWhenThereIsOne) {
  // The title is trimmed and joined to its option with `=`, so its text cannot be read as a
  // separate option. A title of blanks is dropped, which leaves `--fill` to supply one from the
  // commits.
  EXPECT_EQ(pr_create_args(draft_request("feature/x", "  Ship it  ")),
            (std::vector<std::string>{"pr", "create", "--title=Ship it", "--head=feature/x", "--draft", "--fill"}));
  EXPECT_EQ(pr_create_args(draft_request("feature/x", " \t ")),
            (std::vector<std::string>{"pr", "create", "--head=feature/x", "--draft", "--fill"}));
  // A title with line breaks is one argument.
  EXPECT_EQ(pr_create_args(draft_request("b", "one\ntwo")),
            (std::vector<std::string>{"pr", "create", "--title=one\ntwo", "--head=b", "--draft", "--fill"}));
}

TEST(GhErrorOperatorText, WordsEachKind) {
  // The base for the next two errors, which each take something away from it. Standard error wins
  // over standard output and is trimmed.
  GhError failed{GhError::Kind::CommandFailed};
  failed.args = {"pr", "create", "--head=x"};
  failed.exit_code = 1;
  failed.stdout_text = "out";
  failed.stderr_text = "  already exists  ";
  // Without an exit code the `with status` part goes, and a blank standard error falls back to
  // `out`.
  GhError failed_quietly = failed;
  failed_quietly.exit_code.reset();
  failed_quietly.stderr_text = " ";
  // With both outputs empty the text says `no output` instead of ending at the colon.
  GhError silent = failed;
  silent.stdout_text.clear();
  silent.stderr_text.clear();
  GhError start{GhError::Kind::StartFailed};
  start.stderr_text = "Permission denied";
  // `raw` is set but does not appear in the operator's text, which gives the reason only.
  GhError parse{GhError::Kind::Unparsable};
  parse.reason = "could not find a GitHub pull request URL";
  parse.raw = "nothing";

  const std::vector<std::pair<GhError, std::string>> cases = {
      {GhError{GhError::Kind::NotInstalled}, "GitHub CLI `gh` is not available on PATH"},
      {GhError{GhError::Kind::NotAuthenticated},
       "GitHub CLI is not authenticated; run `gh auth login --web --git-protocol https` first"},
      {start, "failed to run GitHub CLI: Permission denied"},
      {failed, "gh pr create --head=x failed with status 1: already exists"},
      {failed_quietly, "gh pr create --head=x failed: out"},
      {silent, "gh pr create --head=x failed with status 1: no output"},
      {parse, "failed to parse gh output: could not find a GitHub pull request URL"},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(gh_error_operator_text(error), text);
  // The pull-request tools keep their own wording.
  EXPECT_TRUE(gh_error_text(GhError{GhError::Kind::NotInstalled}).starts_with("GitHub PR tool failed: "));
}

}  // namespace
}  // namespace vessarin::tools::github
