// Temporary git repositories for tests: real git, no global or system
// configuration, a fixed identity given per command.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/process.hpp"
#include "support/files.hpp"
#include "support/peers.hpp"
#include "support/temp_dir.hpp"
#include "util/time.hpp"

namespace vessarin::git::testing {

namespace stdfs = std::filesystem;

using TempDir = vessarin::testing::TempDir;

// Keeps the operator's git configuration out of the tests' repositories.
inline void isolate_git_config() {
  ::setenv("GIT_CONFIG_GLOBAL", "/dev/null", 1);
  ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
}

// Runs a set-up git command and fails the test when it fails.
inline std::string git_ok(const stdfs::path& dir, std::vector<std::string> args) {
  std::vector<std::string> argv = {"git", "-c", "user.name=Test", "-c", "user.email=test@example.invalid",
                                   "-c", "init.defaultBranch=main", "-c", "commit.gpgsign=false"};
  argv.insert(argv.end(), args.begin(), args.end());
  platform::ProcessSpec spec;
  spec.argv = argv;
  spec.cwd = dir;
  auto run = platform::run_process(spec);
  EXPECT_TRUE(run.ok() && run->success()) << "git failed in " << dir << ": "
                                          << (run.ok() ? run->stderr_text : run.error().message);
  return run.ok() ? run->stdout_text : std::string();
}

using vessarin::testing::write_text;

inline void commit_file(const stdfs::path& repo, const std::string& name, const std::string& text,
                        const std::string& message) {
  write_text(repo / name, text);
  git_ok(repo, {"add", "--", name});
  git_ok(repo, {"commit", "-q", "-m", message});
}

// A bare "origin" with one commit and two clones of it, both tracking main.
struct RemoteAndClones {
  TempDir tmp;
  stdfs::path origin = tmp.path() / "origin.git";
  stdfs::path a = tmp.path() / "a";
  stdfs::path b = tmp.path() / "b";

  RemoteAndClones() {
    git_ok(tmp.path(), {"init", "-q", "--bare", origin.string()});
    git_ok(tmp.path(), {"clone", "-q", origin.string(), a.string()});
    git_ok(a, {"checkout", "-q", "-b", "main"});
    commit_file(a, "shared.txt", "one\n", "first");
    git_ok(a, {"push", "-q", "-u", "origin", "main"});
    git_ok(tmp.path(), {"clone", "-q", origin.string(), b.string()});
  }
};

// A test with one fresh repository on branch main at `repo`.
class RepoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_PEER("git");
    isolate_git_config();
    git_ok(tmp.path(), {"init", "-q", repo.string()});
  }
  TempDir tmp;
  stdfs::path repo = tmp.path() / "repo";
};

// A clock whose waits take no time, on which the other holder of the index
// lock lets go during wait number `release_at`.
class LockReleasedInWait final : public Clock {
 public:
  LockReleasedInWait(stdfs::path lock, int release_at) : lock_(std::move(lock)), release_at_(release_at) {}
  std::int64_t now_ms() const override { return 0; }
  std::int64_t monotonic_ms() const override { return 0; }
  void sleep_ms(std::int64_t) const override {
    if (++waits == release_at_) stdfs::remove(lock_);
  }
  mutable int waits = 0;

 private:
  stdfs::path lock_;
  int release_at_;
};

// PATH names only an empty folder while it lives, so git cannot be found.
class WithoutGitOnPath {
 public:
  explicit WithoutGitOnPath(const stdfs::path& empty_folder) {
    if (const char* old = std::getenv("PATH")) old_ = old;
    stdfs::create_directories(empty_folder);
    ::setenv("PATH", empty_folder.c_str(), 1);
  }
  ~WithoutGitOnPath() { ::setenv("PATH", old_.c_str(), 1); }
  WithoutGitOnPath(const WithoutGitOnPath&) = delete;
  WithoutGitOnPath& operator=(const WithoutGitOnPath&) = delete;

 private:
  std::string old_;
};

}  // namespace vessarin::git::testing
