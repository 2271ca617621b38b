// The remote web address of a GitHub origin in each of its forms, and the
// commit count phrase of the sync notices.
#include "scm/repo_ops.hpp"

#include <gtest/gtest.h>

namespace vessarin::scm {
namespace {

TEST(GithubWebUrl, TheThreeFormsOfAGithubRemoteGiveItsPageAndOthersNone) {
  struct Case {
    const char* remote;
    std::optional<std::string> web;
  };
  const Case cases[] = {
      {"git@github.com:acme/tool.git", "https://github.com/acme/tool"},
      {"git@github.com:acme/tool", "https://github.com/acme/tool"},
      {"https://github.com/acme/tool.git", "https://github.com/acme/tool"},
      {"https://github.com/acme/tool/", "https://github.com/acme/tool"},
      // The ending is taken before the slashes.
      {"https://github.com/acme/tool.git//", "https://github.com/acme/tool.git"},
      {"ssh://git@github.com/acme/tool.git", "https://github.com/acme/tool"},
      {"https://github.com/abc", "https://github.com/abc"},
      {"git@gitlab.com:acme/tool.git", std::nullopt},
      {"https://example.org/acme/tool.git", std::nullopt},
      {"ssh://bob@github.com/acme/tool.git", std::nullopt},
      {"/srv/git/tool.git", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(github_web_url(c.remote), c.web) << c.remote;
}

TEST(CommitCountPhrase, OneIsSingularEveryOtherCountPlural) {
  EXPECT_EQ(commit_count_phrase(0), "0 commits");
  EXPECT_EQ(commit_count_phrase(1), "1 commit");
  EXPECT_EQ(commit_count_phrase(2), "2 commits");
  EXPECT_EQ(commit_count_phrase(4'000'000'000u), "4000000000 commits");
}

TEST(DeleteUntrackedPath, RefusesWhatNamesNoPathBelowTheTop) {
  // None of these reach the file system; the top need not exist.
  const stdfs::path top = "/nonexistent-top";
  for (const char* path : {"", ".", "./", "../a", "a/../../b", "/etc/x", "a/.."}) {
    EXPECT_FALSE(delete_untracked_path(top, path)) << path;
  }
}

}  // namespace
}  // namespace vessarin::scm
