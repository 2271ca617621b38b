// A project cloned by real git from a repository that ignores .vessarin/ and
// still carries a force-added .vessarin/mcp.json: the server list a clone
// brings, never accepted on this machine.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/process.hpp"
#include "support/files.hpp"

namespace vessarin::app::testing {

// Runs git in `dir` with a fixed identity; a failure fails the test.
inline void run_test_git(const std::filesystem::path& dir, const std::vector<std::string>& args) {
  platform::ProcessSpec spec;
  spec.argv = {"git", "-C", dir.string(), "-c", "user.name=Test", "-c", "user.email=test@example.invalid"};
  spec.argv.insert(spec.argv.end(), args.begin(), args.end());
  spec.timeout = std::chrono::seconds(60);
  spec.merge_stderr = true;
  auto r = platform::run_process(spec);
  ASSERT_TRUE(r) << r.error().message;
  ASSERT_TRUE(r->success()) << r->stdout_text;
}

// Makes `origin` with `mcp_json` as its .vessarin/mcp.json and clones it
// into `clone`. Check HasFatalFailure() after.
inline void clone_with_mcp_list(const std::filesystem::path& origin, const std::filesystem::path& clone,
                                const std::string& mcp_json) {
  ::vessarin::testing::write_text(origin / ".gitignore", ".vessarin/\n");
  ::vessarin::testing::write_text(origin / ".vessarin" / "mcp.json", mcp_json);
  ASSERT_NO_FATAL_FAILURE(run_test_git(origin, {"init", "-q"}));
  ASSERT_NO_FATAL_FAILURE(run_test_git(origin, {"add", ".gitignore"}));
  ASSERT_NO_FATAL_FAILURE(run_test_git(origin, {"add", "-f", ".vessarin/mcp.json"}));
  ASSERT_NO_FATAL_FAILURE(run_test_git(origin, {"commit", "-q", "-m", "servers"}));
  ASSERT_NO_FATAL_FAILURE(run_test_git(origin.parent_path(), {"clone", "-q", origin.string(), clone.string()}));
}

}  // namespace vessarin::app::testing
