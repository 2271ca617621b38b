/*
 * Checks how the home folder and the per-user config, data and cache folders are derived from
 * environment variables, and how workspace paths are built from a root. The environment belongs to
 * the whole process, so each test pins the variables it depends on through scoped guards before
 * asking for a path.
 */
#include "platform/paths.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "support/scoped_env.hpp"

namespace vessarin::platform {
namespace {

using vessarin::testing::ScopedEnv;

TEST(Paths, HomeComesFromHomeVariable) {
  ScopedEnv home("HOME", "/home/someone");
  EXPECT_EQ(home_dir(), stdfs::path("/home/someone"));
}

TEST(Paths, HomeFallsBackToPasswdEntry) {
  ScopedEnv home("HOME", std::nullopt);
  // The result depends on the account running the test, so only its being absolute is checked; it
  // then serves as the expected value for an empty HOME.
  auto h = home_dir();
  EXPECT_TRUE(h.is_absolute()) << h;
  ScopedEnv empty("HOME", "");
  EXPECT_EQ(home_dir(), h);
}

TEST(Paths, XdgVariablesWinWhenAbsolute) {
  ScopedEnv home("HOME", "/home/u");
  ScopedEnv config("XDG_CONFIG_HOME", "/cfg");
  ScopedEnv data("XDG_DATA_HOME", "/data");
  ScopedEnv cache("XDG_CACHE_HOME", "/cache");
  EXPECT_EQ(user_config_dir(), stdfs::path("/cfg/vessarin"));
  EXPECT_EQ(user_data_dir(), stdfs::path("/data/vessarin"));
  EXPECT_EQ(user_cache_dir(), stdfs::path("/cache/vessarin"));
}

TEST(Paths, DefaultsUnderHomeWhenUnsetEmptyOrRelative) {
  ScopedEnv home("HOME", "/home/u");
  // Unset, empty and relative values must all give the same defaults: "relative/dir" is ignored,
  // not resolved against the current folder.
  for (std::optional<std::string> value : {std::optional<std::string>(), std::optional<std::string>(""),
                                          std::optional<std::string>("relative/dir")}) {
    ScopedEnv config("XDG_CONFIG_HOME", value);
    ScopedEnv data("XDG_DATA_HOME", value);
    ScopedEnv cache("XDG_CACHE_HOME", value);
    EXPECT_EQ(user_config_dir(), stdfs::path("/home/u/.config/vessarin"));
    EXPECT_EQ(user_data_dir(), stdfs::path("/home/u/.local/share/vessarin"));
    EXPECT_EQ(user_cache_dir(), stdfs::path("/home/u/.cache/vessarin"));
  }
}

TEST(Paths, WorkspacePathsStayUnderTheDotFolder) {
  WorkspacePaths ws{"/w"};
  EXPECT_EQ(ws.dot(), stdfs::path("/w/.vessarin"));
  EXPECT_EQ(ws.agent_log(), stdfs::path("/w/.vessarin/logs/agent.log"));
  EXPECT_EQ(ws.runs_jsonl(), stdfs::path("/w/.vessarin/perf/runs.jsonl"));
  // The team folder and the MCP file sit directly in the workspace root, beside the dot folder.
  EXPECT_EQ(ws.team_brain(), stdfs::path("/w/.vessarin-team"));
  EXPECT_EQ(ws.project_mcp_json(), stdfs::path("/w/.mcp.json"));
}

}  // namespace
}  // namespace vessarin::platform
