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

#include "git/git_runner.hpp"

namespace vessarin::intel::testing {

namespace stdfs = std::filesystem;

class TempWorkspace {
 public:
  TempWorkspace() {
    std::string pattern = (stdfs::temp_directory_path() / "vessarin-intel-XXXXXX").string();
    char* made = ::mkdtemp(pattern.data());
    if (made == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = stdfs::canonical(made);
  }
  ~TempWorkspace() {
    std::error_code ec;
    stdfs::remove_all(root_, ec);
  }
  TempWorkspace(const TempWorkspace&) = delete;
  TempWorkspace& operator=(const TempWorkspace&) = delete;

  const stdfs::path& root() const { return root_; }

  void write(const std::string& rel, std::string_view content) const {
    stdfs::path p = root_ / rel;
    stdfs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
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
  stdfs::path root_;
};

}  // namespace vessarin::intel::testing
