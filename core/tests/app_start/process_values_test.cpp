#include "app_start/process_values.hpp"

#include <gtest/gtest.h>

namespace vessarin::app_start {
namespace {

struct BrainCase {
  const char* name;
  std::optional<std::string> env;
  std::optional<stdfs::path> config;
  std::optional<stdfs::path> expected;
};

class GlobalBrainDir : public ::testing::TestWithParam<BrainCase> {};

TEST_P(GlobalBrainDir, ComesFromTheVariableOrTheConfigFolder) {
  const auto& c = GetParam();
  EXPECT_EQ(global_brain_dir_for(c.env, c.config), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GlobalBrainDir,
    ::testing::Values(
        BrainCase{"unset", std::nullopt, stdfs::path("/c/vessarin"), stdfs::path("/c/vessarin/global-brain")},
        BrainCase{"set", std::string("/brains/g"), stdfs::path("/c/vessarin"), stdfs::path("/brains/g")},
        BrainCase{"blanks_only", std::string("   \t"), stdfs::path("/c/vessarin"),
                  stdfs::path("/c/vessarin/global-brain")},
        BrainCase{"trimmed", std::string("  /my brain/g \n"), stdfs::path("/c"), stdfs::path("/my brain/g")},
        BrainCase{"no_config_folder", std::nullopt, std::nullopt, std::nullopt},
        BrainCase{"no_config_but_variable", std::string("/g"), std::nullopt, stdfs::path("/g")}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vessarin::app_start
