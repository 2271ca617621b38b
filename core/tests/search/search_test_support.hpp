// Helpers of the search tests: throw-away workspaces, real git and rg runs.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "agent/model/run_context.hpp"
#include "platform/process.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace vessarin::search::testing {

namespace stdfs = std::filesystem;

using TempDir = ::vessarin::testing::TempDir;

using vessarin::testing::read_text;
using vessarin::testing::write_text;

// Both roots point at the same folder. The EditSymbol test looks up its checkpoint under this
// default session id, so change the two together.
inline agent::RunContext context_for(const stdfs::path& root, std::string session = "s-1") {
  agent::RunContext ctx;
  ctx.workspace_root = root;
  ctx.project_root = root;
  ctx.session_id = std::move(session);
  return ctx;
}

struct Run {
  // Stays -1 when the process could not be run or gave no exit code, so a check against 0 fails in
  // both cases.
  int code = -1;
  std::string out;
  std::string err;
};

inline Run run_in(const stdfs::path& cwd, std::vector<std::string> argv) {
  platform::ProcessSpec spec;
  spec.argv = std::move(argv);
  spec.cwd = cwd;
  // Cuts git off from the machine's system and user configuration; the fixed identity below lets
  // it commit without any user setup.
  spec.env.set["GIT_CONFIG_NOSYSTEM"] = "1";
  spec.env.set["GIT_CONFIG_GLOBAL"] = "/dev/null";
  spec.env.set["GIT_AUTHOR_NAME"] = "t";
  spec.env.set["GIT_AUTHOR_EMAIL"] = "t@example.invalid";
  spec.env.set["GIT_COMMITTER_NAME"] = "t";
  spec.env.set["GIT_COMMITTER_EMAIL"] = "t@example.invalid";
  auto r = platform::run_process(spec);
  Run out;
  if (!r) {
    out.err = r.error().message;
    return out;
  }
  out.code = r->exit_code.value_or(-1);
  out.out = r->stdout_text;
  out.err = r->stderr_text;
  return out;
}

inline void git(const stdfs::path& repo, std::vector<std::string> args) {
  args.insert(args.begin(), "git");
  const Run r = run_in(repo, args);
  // A failed ASSERT returns only from this helper: the failure is recorded, but the calling test
  // goes on.
  ASSERT_EQ(r.code, 0) << r.err;
}

inline std::vector<std::string> sorted_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t nl = text.find('\n', start);
    lines.push_back(text.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
    // Text that ends in a line feed leaves the loop by its condition instead, so no empty last
    // line is added.
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

inline int count_lines(const std::string& text) {
  if (text.empty()) return 0;
  // Suits text without a final line feed: "a\nb" gives 2, but so does "a\n".
  return static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
}

}  // namespace vessarin::search::testing
