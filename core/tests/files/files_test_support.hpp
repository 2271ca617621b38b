// Helpers shared by the file-tool tests: a throw-away workspace, a run
// context pointing at it, and file comparison through `git diff --no-index`.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

#include "agent/model/run_context.hpp"
#include "platform/process.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace vessarin::files::testing {

namespace stdfs = std::filesystem;

using TempDir = vessarin::testing::TempDir;

using vessarin::testing::read_text;
using vessarin::testing::write_text;

// A run context whose workspace is `root` (no vision channel unless asked).
inline agent::RunContext context_for(const stdfs::path& root, std::string session = "s-1") {
  agent::RunContext ctx;
  ctx.workspace_root = root;
  ctx.project_root = root;
  ctx.session_id = std::move(session);
  return ctx;
}

// "" when the two files are byte-identical, else git's diff of them.
inline std::string git_diff_no_index(const stdfs::path& expected, const stdfs::path& actual) {
  platform::ProcessSpec spec;
  spec.argv = {"git", "diff", "--no-index", "--no-color", "--text", "--", expected.string(), actual.string()};
  spec.env.set["GIT_CONFIG_NOSYSTEM"] = "1";
  spec.env.set["GIT_CONFIG_GLOBAL"] = "/dev/null";
  auto r = platform::run_process(spec);
  if (!r) return "git could not run: " + r.error().message;
  if (r->exit_code && *r->exit_code == 0) return "";
  return r->stdout_text.empty() ? "git failed: " + r->stderr_text : r->stdout_text;
}

// Writes the expected text beside the workspace and compares.
inline std::string diff_against(const stdfs::path& scratch, const stdfs::path& actual, const std::string& expected) {
  const stdfs::path want = scratch / ("expected-" + actual.filename().string());
  write_text(want, expected);
  return git_diff_no_index(want, actual);
}

}  // namespace vessarin::files::testing
