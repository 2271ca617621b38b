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

// The once-set cells are process-wide: one test sees them from unset to set.
TEST(ProcessValues, EachIsSetOnceAndTheFirstSetterWins) {
  EXPECT_EQ(global_brain_dir(), std::nullopt);
  EXPECT_TRUE(set_global_brain_dir("/first"));
  EXPECT_FALSE(set_global_brain_dir("/second"));
  EXPECT_EQ(global_brain_dir(), stdfs::path("/first"));

  EXPECT_FALSE(team_brain_enabled());
  enable_team_brain();
  EXPECT_TRUE(team_brain_enabled());
}

}  // namespace
}  // namespace vessarin::app_start
