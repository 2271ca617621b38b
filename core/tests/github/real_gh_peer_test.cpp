// The argument lists the GitHub tools build, checked against the help of the
// GitHub CLI installed on this machine: every option they pass must be one
// the installed `gh` offers. Only `--help` is run: nothing reaches the
// network or an account.
#include <gtest/gtest.h>

#include "git/base/github_cli.hpp"
#include "platform/process.hpp"
#include "support/peers.hpp"
#include "support/temp_dir.hpp"
#include "tools/github/draft_pr.hpp"
#include "tools/github/pr_tools.hpp"
#include "tools/verify/verify_tools.hpp"

namespace vessarin::tools {
namespace {

using vessarin::testing::TempDir;

class RealGh : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_PEER("gh");
  }
  // `gh <a> <b> --help`, with a configuration folder of its own.
  std::string help(const std::string& a, const std::string& b) {
    platform::ProcessSpec spec;
    spec.argv = {"gh", a, b, "--help"};
    spec.env.set["GH_CONFIG_DIR"] = config.path().string();
    spec.env.set["GH_NO_UPDATE_NOTIFIER"] = "1";
    spec.timeout = std::chrono::milliseconds(30000);
    auto run = platform::run_process(spec);
    EXPECT_TRUE(run && run->exit_code == 0) << a << " " << b;
    return run ? run->stdout_text + run->stderr_text : std::string();
  }
  void expect_accepted(const std::vector<std::string>& args) {
    ASSERT_GE(args.size(), 2u);
    const std::string text = help(args[0], args[1]);
    for (std::size_t i = 2; i < args.size(); ++i) {
      if (!args[i].starts_with("--")) continue;
      const std::string name = args[i].substr(0, args[i].find('='));
      EXPECT_TRUE(verify::help_offers_flag(text, name)) << "gh " << args[0] << " " << args[1] << " has no " << name;
    }
  }

  TempDir config;
};

TEST_F(RealGh, AcceptsThePullRequestArguments) {
  github::PrRequest full{"t", "b", "main", "fix", true, true};
  expect_accepted(github::pr_create_args(full));
  expect_accepted(github::pr_view_args("42"));
  expect_accepted(github::pr_list_args("merged", 100, "main", "fix", "is:open"));
}

TEST_F(RealGh, AcceptsTheDraftPullRequestArguments) {
  expect_accepted(github::pr_create_args(github::draft_request("feature/x", "Ship it")));
  expect_accepted(github::pr_create_args(github::draft_request("feature/x", "")));
}

TEST_F(RealGh, AcceptsTheCiArgumentsAndTakesTheFallbackWithoutCommitFiltering) {
  const std::string list_help = help("run", "list");
  const bool filter = verify::help_offers_flag(list_help, "--commit");
  expect_accepted(verify::run_list_args(std::string(40, 'a'), filter));
  expect_accepted(verify::run_list_args(std::string(40, 'a'), false));
  expect_accepted({"run", "watch", "42", "--exit-status"});
  // Debian 12's gh (2.23) cannot filter runs by commit: the watcher lists
  // recent runs and matches headSha itself.
  platform::ProcessSpec version;
  version.argv = {"gh", "--version"};
  version.env.set["GH_CONFIG_DIR"] = config.path().string();
  auto run = platform::run_process(version);
  ASSERT_TRUE(run);
  if (run->stdout_text.find("gh version 2.23.") != std::string::npos) {
    EXPECT_FALSE(filter);
  }
}

}  // namespace
}  // namespace vessarin::tools
