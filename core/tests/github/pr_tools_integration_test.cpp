/*
 * Runs the three pull request tools against a fake `gh` and checks both sides of each call: the
 * argument list that `gh` received and the text that the tool returned. Each test sets the fake's
 * answers, passes JSON arguments through the fixture's helpers, and then reads the logged calls.
 * Refusals that need no network are expected to leave that log empty. The last tests check the
 * parsers for repository lists and pull request addresses on plain strings, without `gh`.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <thread>

#include "support/fake_gh.hpp"
#include "support/temp_dir.hpp"
#include "tools/github/pr_tools.hpp"
#include "support/wait.hpp"

namespace vessarin::tools::github {
namespace {

using vessarin::testing::FakeGh;
using vessarin::testing::TempDir;

// One argument, not several: the three literals join into a single string. It is compared as such
// in the logged calls and again inside the error text that quotes the command.
const std::string kFields =
    "--json=number,title,url,state,headRefName,baseRefName,author,isDraft,mergeable,reviewDecision,createdAt,"
    "updatedAt";

// `state` is put between quotes here, but `mergeable` goes in as raw JSON, so callers pass `null`
// or a string with its own quotes. `extra` and the author's `id` are keys the tools do not show;
// they are there to prove that unknown keys do no harm.
std::string pr_json(int number, const std::string& state, const std::string& mergeable) {
  return R"({"number": )" + std::to_string(number) + R"(, "title": "Fix it", "url": "https://github.com/o/r/pull/)" +
         std::to_string(number) + R"(", "state": ")" + state +
         R"(", "headRefName": "fix", "baseRefName": "main", "author": {"login": "octo", "id": "x"},)"
         R"( "isDraft": false, "mergeable": )" +
         mergeable + R"(, "reviewDecision": null, "createdAt": "2026-01-01T00:00:00Z",)"
         R"( "updatedAt": "2026-01-02T00:00:00Z", "extra": 1})";
}

class PrTools : public ::testing::Test {
 protected:
  PrTools() {
    ctx.workspace_root = dir.path();
    // The tools refuse to run in the other sandbox modes, so the rest of the tests depend on this.
    ctx.sandbox_mode = agent::SandboxMode::Off;
    gh.ready();
  }
  // Built anew for each call, so a test can change `ctx` between two calls and the second one sees
  // it.
  ToolCallContext call() const { return call_context_without_run(ctx); }
  ToolOutput create(const Json& args) { return pr_create_tool(args, call(), clock); }
  ToolOutput view(const Json& args) { return pr_view_tool(args, call(), clock); }
  ToolOutput list(const Json& args) { return pr_list_tool(args, call(), clock); }

  FakeGh gh;
  TempDir dir;
  RunContext ctx;
  ManualClock clock;
};

TEST_F(PrTools, FillAloneRunsPrCreateFill) {
  gh.answer("pr_create", "out", "https://github.com/o/r/pull/17\n");
  const ToolOutput out = create(Json{{"fill", true}});
  ASSERT_TRUE(out.ok) << out.text;
  // `gh` printed nothing but the address, so its output is not repeated below the summary. The
  // next test has a progress line as well, and there the trimmed output follows after a blank
  // line.
  EXPECT_EQ(out.text, "Pull request created: https://github.com/o/r/pull/17\nNumber: 17");
  EXPECT_EQ(gh.calls_of("pr", "create").back(), (std::vector<std::string>{"pr", "create", "--fill"}));
}

TEST_F(PrTools, CreateOptionsAreNameValuePairsInOrder) {
  gh.answer("pr_create", "out", "Creating pull request\nhttps://github.com/o/r/pull/42abc\n");
  // The title is trimmed to `--web` and `head` is `-x`; both look like options, and only the
  // `--name=value` form keeps `gh` from reading them so. The address runs to the next white space,
  // so `42abc` stays in the URL while the number is taken from its leading digits, 42.
  const ToolOutput out =
      create(Json{{"title", " --web "}, {"body", "b"}, {"base", "main"}, {"head", "-x"}, {"draft", true}});
  ASSERT_TRUE(out.ok) << out.text;
  EXPECT_EQ(out.text, "Pull request created: https://github.com/o/r/pull/42abc\nNumber: 42\n\nCreating pull "
                      "request\nhttps://github.com/o/r/pull/42abc");
  EXPECT_EQ(gh.calls_of("pr", "create").back(),
            (std::vector<std::string>{"pr", "create", "--title=--web", "--body=b", "--base=main", "--head=-x",
                                      "--draft"}));
}

TEST_F(PrTools, CreateRefusalsAndUnparsableOutput) {
  EXPECT_EQ(create(Json::object()).text, "GitHubPrCreate: provide `title` or set `fill: true`.");
  // `fill` must be the boolean true. The string `yes` does not count, so the missing body is still
  // reported.
  EXPECT_EQ(create(Json{{"title", "t"}, {"fill", "yes"}}).text, "GitHubPrCreate: provide `body` or set `fill: true`.");
  // `gh` succeeds here, but the address is `http`, not `https`, so no pull request URL is found
  // and the raw output is handed back for the caller to judge.
  gh.answer("pr_create", "out", "created http://github.com/o/r/pull/1 somewhere\n");
  const ToolOutput out = create(Json{{"fill", true}});
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.text, "GitHub PR tool failed: could not understand `gh` output (could not find a GitHub pull request "
                      "URL). Raw output: created http://github.com/o/r/pull/1 somewhere\nNext steps: update GitHub "
                      "CLI if this output format is unexpected, or inspect with `gh pr view` manually.");
}

TEST_F(PrTools, ViewPrefersTheNumberAndShowsUnknownMergeability) {
  // A null `mergeable` is shown as `unknown` and a null review decision as `none`, so both lines
  // are present even when there is no value.
  gh.answer("pr_view", "out", pr_json(42, "OPEN", "null"));
  const ToolOutput out = view(Json{{"number", 42}, {"selector", "other"}});
  ASSERT_TRUE(out.ok) << out.text;
  EXPECT_EQ(out.text, "#42 Fix it\nState: OPEN\nAuthor: octo\nBranch: fix -> main\nURL: https://github.com/o/r/pull/42"
                      "\nMergeable: unknown\nReview decision: none\nCreated: 2026-01-01T00:00:00Z\nUpdated: "
                      "2026-01-02T00:00:00Z");
  EXPECT_EQ(gh.calls_of("pr", "view").back(), (std::vector<std::string>{"pr", "view", "42", kFields}));
}

TEST_F(PrTools, ViewBadSelectorsAndOutput) {
  // A negative or fractional number and a blank selector count as not given, hence the same text
  // for all three.
  const std::string missing = "GitHubPrView: missing `selector` (pull request number, branch name, or URL).";
  EXPECT_EQ(view(Json{{"number", -1}}).text, missing);
  EXPECT_EQ(view(Json{{"number", 2.5}}).text, missing);
  EXPECT_EQ(view(Json{{"selector", "  "}}).text, missing);
  EXPECT_EQ(view(Json{{"selector", "--web"}}).text,
            "GitHubPrView: `--web` is not a pull request number, branch name, or URL (it begins with '-').");
  // The unusable number does not end the search: `branch` is looked at next, and its value is
  // refused for the leading `-`. Selectors are passed to `gh` as a bare argument, where that would
  // make them an option.
  EXPECT_EQ(view(Json{{"number", -1}, {"branch", "-x"}}).text,
            "GitHubPrView: `-x` is not a pull request number, branch name, or URL (it begins with '-').");
  EXPECT_TRUE(gh.calls().empty());

  // Cut-off JSON from a `gh` that succeeded is a parse failure, and the raw text is quoted so the
  // reader can see what arrived.
  gh.answer("pr_view", "out", "{\"number\": 1");
  const ToolOutput broken = view(Json{{"url", "https://github.com/o/r/pull/1"}});
  EXPECT_FALSE(broken.ok);
  EXPECT_TRUE(broken.text.starts_with("GitHub PR tool failed: could not understand `gh` output (")) << broken.text;
  EXPECT_TRUE(broken.text.find("Raw output: {\"number\": 1\n") != std::string::npos) << broken.text;
  gh.answer("pr_view", "out", R"({"number": 1, "title": "t"})");
  const ToolOutput missing_url = view(Json{{"head", "fix"}});
  EXPECT_TRUE(missing_url.text.find("(pull request: \"url\" is missing)") != std::string::npos) << missing_url.text;
  // A repeated key is an error, so neither 1 nor 2 is silently taken as the number.
  gh.answer("pr_view", "out", R"({"number": 1, "number": 2})");
  const ToolOutput twice = view(Json{{"head", "fix"}});
  EXPECT_TRUE(twice.text.find("duplicate key") != std::string::npos) << twice.text;
}

TEST_F(PrTools, ListStatesAndLimits) {
  gh.answer("pr_list", "out", "[" + pr_json(3, "MERGED", "\"MERGEABLE\"") + "]");
  // The state is trimmed and lower-cased before it is checked and passed on, and 500 is brought
  // down to the upper bound of 100. Further down, 0 is raised to 1 in the same way, so an
  // out-of-range limit is adjusted and not refused.
  const ToolOutput out = list(Json{{"state", " Merged "}, {"limit", 500}, {"base", "main"}, {"search", "fix"}});
  ASSERT_TRUE(out.ok) << out.text;
  EXPECT_EQ(out.text, "1 pull request(s):\n#3 [MERGED] Fix it (fix -> main) by octo - https://github.com/o/r/pull/3");
  EXPECT_EQ(gh.calls_of("pr", "list").back(),
            (std::vector<std::string>{"pr", "list", "--state=merged", "--limit=100", kFields, "--base=main",
                                      "--search=fix"}));
  gh.answer("pr_list", "out", " [] ");
  EXPECT_EQ(list(Json{{"limit", 0}}).text, "No pull requests matched.");
  // Index 3 is the limit, after `pr`, `list` and the state, which is passed even when the caller
  // gave none.
  EXPECT_EQ(gh.calls_of("pr", "list").back()[3], "--limit=1");
  // `draft` is not one of the four states. The message shows the lower-cased value, not the one
  // that was typed.
  const ToolOutput draft = list(Json{{"state", "Draft"}});
  EXPECT_FALSE(draft.ok);
  EXPECT_EQ(draft.text, "GitHubPrList: invalid state `draft` (expected open, closed, merged, or all).");
}

TEST_F(PrTools, AFailedGhReportsStandardOutputWhenThereIsNoStandardError) {
  // Only the exit code and standard output are set, so the error has to fall back to standard
  // output. With no arguments given, the command it quotes also shows the defaults: state `open`
  // and limit 30.
  gh.answer("pr_list", "rc", "1");
  gh.answer("pr_list", "out", "no default remote\n");
  const ToolOutput out = list(Json::object());
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.text, "GitHub PR tool failed: `gh pr list --state=open --limit=30 " + kFields +
                          "` exited with status 1: no default remote\nNext steps: fix the reported GitHub/branch/auth "
                          "issue, then retry the same PR tool. No local files were changed by this failure.");
  // The exit code of 1 is still in force; only the output is emptied, which leaves `no output` as
  // the reason.
  gh.answer("pr_list", "out", "");
  EXPECT_TRUE(list(Json::object()).text.find("exited with status 1: no output\n") != std::string::npos);
}

TEST_F(PrTools, ReadinessIsAskedBeforeEveryCall) {
  gh.answer("auth_status", "err", "You are not logged into any GitHub hosts. Run gh auth login to authenticate.\n");
  EXPECT_EQ(list(Json::object()).text,
            "GitHub PR tool failed: `gh` is not authenticated. Run `gh auth login --web --git-protocol https` in a "
            "terminal (or use Vessarin's GitHub sign-in), then retry the PR tool.");
  // The sign-in answer from above still stands, yet the text now speaks of a missing `gh`: the
  // version is checked before the sign-in. The key ends in `_` because it joins the first two
  // arguments and `--version` has no second.
  gh.answer("--version_", "rc", "127");
  EXPECT_EQ(view(Json{{"number", 1}}).text,
            "GitHub PR tool failed: the GitHub CLI `gh` is not installed or not on PATH. Install GitHub CLI, restart "
            "Vessarin if PATH changed, then retry the PR tool.");
  EXPECT_TRUE(gh.calls_of("pr", "list").empty());
  EXPECT_TRUE(gh.calls_of("pr", "view").empty());
}

TEST_F(PrTools, EverySandboxModeButOffRefusesAllThree) {
  // The arguments are ones that would pass with the sandbox off, so the mode alone explains each
  // refusal. All three calls are made while the list is built, after the mode was set.
  for (agent::SandboxMode mode : {agent::SandboxMode::Advisory, agent::SandboxMode::Os}) {
    ctx.sandbox_mode = mode;
    for (const auto& [name, out] :
         {std::pair{"GitHubPrCreate", create(Json{{"fill", true}})}, std::pair{"GitHubPrView", view(Json{{"number", 1}})},
          std::pair{"GitHubPrList", list(Json::object())}}) {
      EXPECT_FALSE(out.ok);
      EXPECT_EQ(out.text, std::string(name) +
                              " refused: the sandbox is on and GitHub PR tools use `gh` to reach the network. "
                              "Network egress is blocked in the sandbox \u2014 work offline, or the operator can turn "
                              "the sandbox off (Settings -> Agents) for GitHub operations.");
    }
  }
  // Not even the readiness commands may run, as the sign-in check would start `gh` too.
  EXPECT_TRUE(gh.calls().empty());
}

// The tool blocks the main thread, so a second one moves the clock. It waits until `pr list` is
// logged: a jump made earlier would fall in the readiness commands and not in the call this test
// is about. `done` frees the thread if the tool returns by itself, and the second look at it then
// leaves the clock alone.
TEST_F(PrTools, AGhThatNeverExitsIsEndedAtItsLimit) {
  gh.answer("pr_list", "hang", "");
  std::atomic<bool> done{false};
  std::thread advance([&] {
    // Past the limit once the tool has started its gh.
    if (::vessarin::testing::wait_until([&] { return done.load() || !gh.calls_of("pr", "list").empty(); }) &&
        !done.load()) {
      clock.advance_ms(kGhNetworkLimitMs + 1);
    }
  });
  const ToolOutput out = list(Json::object());
  done = true;
  advance.join();
  EXPECT_FALSE(out.ok);
  EXPECT_TRUE(out.text.find("` exited: no answer within 120000ms; `gh` was ended\n") != std::string::npos)
      << out.text;
}

// Only `nameWithOwner` and `url` are required, as the second row shows: a missing `sshUrl` reads
// as empty and a missing `isPrivate` as false. A null description is the same as none.
TEST(RepoList, ReadsTheCloneDialogRows) {
  auto repos = parse_repo_list(
      R"([{"nameWithOwner": "o/a", "url": "https://github.com/o/a", "sshUrl": "git@github.com:o/a.git",)"
      R"( "description": null, "isPrivate": true, "extra": 1}, {"nameWithOwner": "o/b", "url": "https://github.com/o/b"}])");
  ASSERT_TRUE(repos) << repos.error().message;
  ASSERT_EQ(repos->size(), 2u);
  EXPECT_EQ((*repos)[0].ssh_url, "git@github.com:o/a.git");
  EXPECT_EQ((*repos)[0].description, std::nullopt);
  EXPECT_TRUE((*repos)[0].is_private);
  EXPECT_EQ((*repos)[1].ssh_url, "");
  EXPECT_FALSE((*repos)[1].is_private);
  // One bad row fails the whole list. In order: a missing name, a repeated key, a string where a
  // boolean belongs, an object instead of the list, and a row that is not an object.
  for (const char* bad : {R"([{"url": "u"}])", R"([{"nameWithOwner": "o/a", "url": "u", "url": "v"}])",
                          R"([{"nameWithOwner": "o/a", "url": "u", "isPrivate": "yes"}])", R"({"a": 1})", "[1]"}) {
    EXPECT_FALSE(parse_repo_list(bad)) << bad;
  }
}

// `url` and `number` are separate because an address can be found whose number cannot be read.
struct UrlCase {
  std::string output;
  std::optional<std::string> url;
  std::optional<std::uint64_t> number;
};
TEST(PullRequestUrl, FindsTheFirstGithubPullUrl) {
  // The issue address is passed over, and the pull address after it keeps its `/files` while the
  // number stops at 77. The long run of nines does not fit in 64 bits, so it gives no number
  // rather than a wrapped one, but the address still counts. The same path on another host is not
  // accepted.
  const std::vector<UrlCase> cases = {
      {"https://github.com/o/r/pull/5", "https://github.com/o/r/pull/5", 5},
      {"x https://github.com/o/r/issues/1 https://github.com/o/r/pull/77/files", "https://github.com/o/r/pull/77/files",
       77},
      {"https://github.com/o/r/pull/abc", "https://github.com/o/r/pull/abc", std::nullopt},
      {"https://github.com/o/r/pull/99999999999999999999999", "https://github.com/o/r/pull/99999999999999999999999",
       std::nullopt},
      {"https://gitlab.com/o/r/pull/5", std::nullopt, std::nullopt},
  };
  for (const UrlCase& c : cases) {
    auto got = pull_request_url(c.output);
    ASSERT_EQ(got.has_value(), c.url.has_value()) << c.output;
    // Both sides are known to be empty here, so there is nothing to compare and nothing that may
    // be dereferenced.
    if (!got) continue;
    EXPECT_EQ(got->url, *c.url);
    EXPECT_EQ(got->number, c.number) << c.output;
  }
}

}  // namespace
}  // namespace vessarin::tools::github
