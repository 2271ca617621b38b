// The folder of manifest fixtures (one small extension.json per case) and
// its outcomes.txt, which says of each what it reads as or how it fails.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_env.hpp"

namespace vessarin::extensions::testing {

struct FixtureOutcome {
  std::string file;
  // "reads": the compact dump of what it reads ("-": only that it reads);
  // "refuses": well-formed JSON that the manifest reader refuses;
  // "malformed": not well-formed JSON at all. A refusal comes with a part
  // of its message.
  std::string kind;
  std::string expected;
};

inline std::filesystem::path fixture_dir() {
  return vessarin::testing::source_dir() / "core/tests/extensions/manifest_fixtures";
}

inline std::vector<FixtureOutcome> fixture_outcomes() {
  std::vector<FixtureOutcome> out;
  std::ifstream in(fixture_dir() / "outcomes.txt");
  EXPECT_TRUE(in) << "no outcomes.txt in " << fixture_dir();
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line.front() == '#') continue;
    const std::size_t kind_at = line.find(' ');
    const std::size_t expected_at = line.find(' ', kind_at + 1);
    EXPECT_NE(expected_at, std::string::npos) << line;
    if (expected_at == std::string::npos) continue;
    out.push_back({line.substr(0, kind_at), line.substr(kind_at + 1, expected_at - kind_at - 1),
                   line.substr(expected_at + 1)});
  }
  return out;
}

inline std::string fixture_bytes(const std::string& file) {
  std::ifstream in(fixture_dir() / file, std::ios::binary);
  EXPECT_TRUE(in) << file;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace vessarin::extensions::testing
