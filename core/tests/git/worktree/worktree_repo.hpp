// A repository for the campaign worktree tests: real git on branch main with
// one commit, its own identity in the repository's configuration (the code
// under test commits and merges without one of its own), and the project's
// ".vessarin" folder ignored as the local state folder ignores itself.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "git/base/git_test_repo.hpp"
#include "util/notice_sink.hpp"

namespace vessarin::git::worktree::testing {

namespace stdfs = std::filesystem;
using git::testing::commit_file;
using git::testing::git_ok;
using vessarin::testing::read_text;
using vessarin::testing::write_text;

class CampaignRepoTest : public git::testing::RepoTest {
 protected:
  void SetUp() override {
    RepoTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    git_ok(repo, {"config", "user.name", "Test"});
    git_ok(repo, {"config", "user.email", "test@example.invalid"});
    git_ok(repo, {"config", "commit.gpgsign", "false"});
    write_text(repo / ".vessarin" / ".gitignore", "*\n");
    commit_file(repo, "README.md", "hello\n", "first");
  }

  // The trimmed output of a git command that must succeed.
  std::string git_text(const stdfs::path& dir, std::vector<std::string> args) {
    std::string out = git_ok(dir, std::move(args));
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
  }
  bool branch_exists(const std::string& branch) {
    platform::ProcessSpec spec;
    spec.argv = {"git", "rev-parse", "--verify", "--quiet", "refs/heads/" + branch};
    spec.cwd = repo;
    auto run = platform::run_process(spec);
    return run.ok() && run->success();
  }
  std::vector<std::string> told() const {
    std::lock_guard lock(notice_mu);
    return notices;
  }

  mutable std::mutex notice_mu;
  std::vector<std::string> notices;
  NoticeSink sink{[this](const std::string& text) {
    std::lock_guard lock(notice_mu);
    notices.push_back(text);
  }};
};

}  // namespace vessarin::git::worktree::testing
