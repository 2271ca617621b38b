// Golden files of the system prompt tests (core/tests/prompt/golden). Rewrite
// them after an intended change of wording with
//   VESSARIN_UPDATE_GOLDEN=1 <build>/bin/core_prompt_tests
// (and core_prompt_integration_tests for the driver's), then read the diff.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/test_env.hpp"

namespace vessarin::prompt::testing {

inline std::filesystem::path golden_path(const std::string& name) {
  return vessarin::testing::source_dir() / "core/tests/prompt/golden" / name;
}

inline void replace_all(std::string& text, const std::string& from, const std::string& to) {
  if (from.empty()) return;
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// Compares `actual` with the golden file, or rewrites the file when asked.
inline void expect_golden(const std::string& name, const std::string& actual) {
  const char* update = std::getenv("VESSARIN_UPDATE_GOLDEN");
  if (update != nullptr && std::string_view(update) == "1") {
    std::filesystem::create_directories(golden_path(name).parent_path());
    std::ofstream(golden_path(name), std::ios::binary) << actual;
    return;
  }
  std::ifstream in(golden_path(name), std::ios::binary);
  ASSERT_TRUE(in.good()) << "no golden file " << golden_path(name);
  std::stringstream expected;
  expected << in.rdbuf();
  EXPECT_EQ(actual, expected.str()) << name;
}

}  // namespace vessarin::prompt::testing
