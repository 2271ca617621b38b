// A throw-away workspace folder for the code-intelligence tests, and small
// helpers to fill it and to run git in it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "git/base/git_runner.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace vessarin::intel::testing {

namespace stdfs = std::filesystem;

class TempWorkspace {
 public:
  TempWorkspace() : dir_("vessarin-intel"), root_(dir_.path()) {}
  TempWorkspace(const TempWorkspace&) = delete;
  TempWorkspace& operator=(const TempWorkspace&) = delete;

  const stdfs::path& root() const { return root_; }

  void write(const std::string& rel, std::string_view content) const {
    vessarin::testing::write_text(root_ / rel, content);
  }

  void remove(const std::string& rel) const { stdfs::remove(root_ / rel); }

  // Runs git and fails the test when it exits non-zero.
  std::string git(const std::vector<std::string>& args) const {
    git::GitOutput out = git::run_git(root_, args);
    EXPECT_EQ(out.code, 0) << git::join_args(args) << ": " << out.stderr_text;
    return out.stdout_text;
  }

  void init_repo() const {
    git({"init", "-q", "-b", "main"});
    git({"config", "user.email", "intel@example.invalid"});
    git({"config", "user.name", "Intel Test"});
    git({"config", "commit.gpgsign", "false"});
  }

  void commit_all(const std::string& message) const {
    git({"add", "-A"});
    git({"commit", "-q", "-m", message});
  }

 private:
  vessarin::testing::TempDir dir_;
  stdfs::path root_;
};

}  // namespace vessarin::intel::testing
