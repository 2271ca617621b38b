// A golden file: the expected text of an output, kept beside its test.
// After an intended change, rewrite the files with VESSARIN_UPDATE_GOLDEN=1
// set for the test program, then read the diff.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "support/files.hpp"

namespace vessarin::testing {

// Compares `actual` with the file's text, or rewrites the file under
// VESSARIN_UPDATE_GOLDEN=1.
inline void expect_golden_file(const std::filesystem::path& file, const std::string& actual) {
  const char* update = std::getenv("VESSARIN_UPDATE_GOLDEN");
  if (update != nullptr && std::string_view(update) == "1") {
    write_text(file, actual);
    return;
  }
  ASSERT_TRUE(std::filesystem::exists(file)) << "no golden file " << file;
  EXPECT_EQ(actual, read_text(file));
}

}  // namespace vessarin::testing
