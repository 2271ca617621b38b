/*
 * Checks two text helpers without starting gh: one finds the signed-in account in gh's status
 * text, the other tells options from plain arguments. The account cases are rows of a table that
 * share one test body, so another wording needs just another row.
 */
#include <gtest/gtest.h>

#include "git/base/github_cli.hpp"

namespace vessarin::git {
namespace {

struct AuthCase {
  const char* name;
  const char* text;
  // Empty when the text names no account, which the helper must report as no value.
  std::optional<std::string> account;
};

class AuthStatusAccount : public ::testing::TestWithParam<AuthCase> {};

TEST_P(AuthStatusAccount, FindsTheSignedInAccount) {
  EXPECT_EQ(auth_status_account(GetParam().text), GetParam().account) << GetParam().name;
}

// The row names become part of the test names, so they must be unique and keep to letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, AuthStatusAccount,
    ::testing::Values(
        AuthCase{"newer_wording", "github.com\n  \u2713 Logged in to github.com account octo (keyring)\n", "octo"},
        AuthCase{"older_wording", "github.com\r\n  \u2713 Logged in to github.com as octo (/home/u/hosts.yml)\r\n",
                 "octo"},
        AuthCase{"among_other_lines", "x\ny\n\u2713 Logged in to ghe.example as dev\nz", "dev"},
        AuthCase{"line_without_account_skipped",
                 "Logged in somewhere\n\u2713 Logged in to github.com account second\n", "second"},
        AuthCase{"not_signed_in", "You are not logged into any GitHub hosts. Run gh auth login to authenticate.\n",
                 std::nullopt},
        AuthCase{"empty", "", std::nullopt}),
    [](const ::testing::TestParamInfo<AuthCase>& info) { return std::string(info.param.name); });

TEST(LooksLikeOption, OnlyALeadingDash) {
  EXPECT_TRUE(looks_like_option("--web"));
  EXPECT_TRUE(looks_like_option("-x"));
  EXPECT_FALSE(looks_like_option("feature/x"));
  EXPECT_FALSE(looks_like_option("a-b"));
  EXPECT_FALSE(looks_like_option(""));
}

}  // namespace
}  // namespace vessarin::git
