// Small trees for the include layering check (cmake/CheckLayering.cmake): the
// engine's and the window's checker tests write a few files and a table into a
// temporary folder, run the check on it with cmake and read what it printed.
// The cmake command and the checkout come from the build's test paths
// (support/test_env.hpp).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "platform/process.hpp"
#include "support/test_env.hpp"

namespace vessarin::testing {

// Files by path relative to the tree's root, and their text.
using TreeFiles = std::map<std::string, std::string>;

// `#include "<path>"` lines, one per path.
inline std::string include_lines(std::initializer_list<const char*> paths) {
  std::string text;
  for (const char* path : paths) text += std::string("#include \"") + path + "\"\n";
  return text;
}

// The files with `more` added (a path in both takes the text of `more`).
inline TreeFiles with_files(TreeFiles files, const TreeFiles& more) {
  for (const auto& [path, text] : more) files[path] = text;
  return files;
}

inline void write_tree_file(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

// Writes the files under `root` and the table as `root / layers`.
inline void write_layering_tree(const std::filesystem::path& root, const TreeFiles& files,
                                const std::string& layers, const std::string& table) {
  for (const auto& [path, text] : files) write_tree_file(root / path, text);
  write_tree_file(root / layers, table);
}

struct LayeringRun {
  bool passed = false;
  std::string output;
};

// Runs the check with the given -D options (the tree's SOURCE_DIR, LAYERS and
// the rest, as its CMakeLists.txt passes them).
inline LayeringRun run_layering_check(std::vector<std::string> options) {
  platform::ProcessSpec spec;
  spec.argv = {cmake_command().string()};
  for (std::string& option : options) spec.argv.push_back(std::move(option));
  spec.argv.push_back("-P");
  spec.argv.push_back((source_dir() / "cmake/CheckLayering.cmake").string());
  spec.merge_stderr = true;
  spec.timeout = std::chrono::seconds(60);
  auto result = platform::run_process(spec);
  EXPECT_TRUE(result.ok()) << result.error().message;
  if (!result.ok()) return {};
  return {result.value().success(), result.value().stdout_text};
}

// The run passed or failed as expected and printed every expected line; a
// passing run that expects nothing printed nothing.
inline void expect_layering_run(const LayeringRun& run, bool passes, const std::vector<std::string>& expected) {
  EXPECT_EQ(run.passed, passes) << run.output;
  for (const std::string& line : expected) {
    EXPECT_NE(run.output.find(line), std::string::npos) << "missing: " << line << "\n" << run.output;
  }
  if (passes && expected.empty()) { EXPECT_EQ(run.output, ""); }
}

}  // namespace vessarin::testing
