#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "shell/build_isolation.hpp"
#include "shell/shell_runner.hpp"
#include "shell/shell_test_support.hpp"

namespace vessarin::shell {
namespace {

using testing::TempDir;
using testing::write_text;
namespace stdfs = std::filesystem;

struct FakeProbe {
  std::map<std::string, std::string> env;
  std::vector<std::string> programs;
  stdfs::path home;

  BuildIsolationProbe probe() const {
    return BuildIsolationProbe{
        [env = env](const std::string& name) -> std::optional<std::string> {
          auto it = env.find(name);
          if (it == env.end()) return std::nullopt;
          return it->second;
        },
        [programs = programs](std::string_view program) -> std::optional<stdfs::path> {
          for (const auto& p : programs)
            if (p == program) return stdfs::path("/usr/bin") / p;
          return std::nullopt;
        },
        home,
    };
  }
};

struct Workspace {
  TempDir root;
  stdfs::path state() const { return root.path() / ".vessarin"; }
  stdfs::path worktree(const std::string& name) const { return state() / "worktrees" / name; }
};

std::vector<EnvAddition> cargo_base(const Workspace& ws) {
  return {{"CARGO_TARGET_DIR", (ws.state() / "swarm-target").string()}, {"CARGO_INCREMENTAL", "0"}};
}

TEST(BuildIsolation, WorktreeStateDirNeedsTheExactLayout) {
  EXPECT_EQ(worktree_state_dir("/p/.vessarin/worktrees/w1"), stdfs::path("/p/.vessarin"));
  EXPECT_EQ(worktree_state_dir("/p/.vessarin/worktrees/w1/"), stdfs::path("/p/.vessarin"));
  EXPECT_EQ(worktree_state_dir("/p/.Vessarin/worktrees/w1"), std::nullopt);
  EXPECT_EQ(worktree_state_dir("/p/.vessarin/worktree/w1"), std::nullopt);
  EXPECT_EQ(worktree_state_dir("/p"), std::nullopt);
}

TEST(BuildIsolation, CargoWorktreeSharesTheTargetFolder) {
  Workspace ws;
  FakeProbe fake{{}, {}, ws.root.path() / "home"};
  write_text(ws.worktree("w1") / "Cargo.toml", "[package]\n");
  EXPECT_EQ(build_isolation_env(ws.worktree("w1"), fake.probe()), cargo_base(ws));

  // A project in a direct subfolder counts; two levels down it does not.
  write_text(ws.worktree("w2") / "app" / "Cargo.toml", "");
  EXPECT_EQ(build_isolation_env(ws.worktree("w2"), fake.probe()), cargo_base(ws));
  write_text(ws.worktree("w3") / "a" / "b" / "Cargo.toml", "");
  EXPECT_TRUE(build_isolation_env(ws.worktree("w3"), fake.probe()).empty());
  // Hidden folders, node_modules and target are not looked into.
  write_text(ws.worktree("w4") / "node_modules" / "Cargo.toml", "");
  write_text(ws.worktree("w4") / ".hidden" / "Cargo.toml", "");
  EXPECT_TRUE(build_isolation_env(ws.worktree("w4"), fake.probe()).empty());

  // The main workspace gets nothing.
  write_text(ws.root.path() / "Cargo.toml", "");
  EXPECT_TRUE(build_isolation_env(ws.root.path(), fake.probe()).empty());
}

TEST(BuildIsolation, SccacheOnlyWithoutAConfiguredWrapper) {
  Workspace ws;
  const stdfs::path home = ws.root.path() / "home";
  write_text(ws.worktree("w1") / "Cargo.toml", "");
  FakeProbe with_sccache{{}, {"sccache"}, home};
  auto expected = cargo_base(ws);
  expected.push_back({"RUSTC_WRAPPER", "sccache"});
  EXPECT_EQ(build_isolation_env(ws.worktree("w1"), with_sccache.probe()), expected);

  // A commented-out line does not count.
  write_text(ws.worktree("w1") / ".cargo" / "config.toml", "# rustc-wrapper = \"x\"\n");
  EXPECT_EQ(build_isolation_env(ws.worktree("w1"), with_sccache.probe()), expected);

  write_text(ws.worktree("w1") / ".cargo" / "config.toml", "[build]\n  rustc-wrapper = \"x\"\n");
  EXPECT_EQ(build_isolation_env(ws.worktree("w1"), with_sccache.probe()), cargo_base(ws));
  stdfs::remove(ws.worktree("w1") / ".cargo" / "config.toml");

  // In an ancestor's or the home folder's configuration, or in the environment.
  write_text(ws.state() / ".cargo" / "config", "rustc-wrapper=\"y\"\n");
  EXPECT_EQ(build_isolation_env(ws.worktree("w1"), with_sccache.probe()), cargo_base(ws));
  stdfs::remove(ws.state() / ".cargo" / "config");
  write_text(home / ".cargo" / "config.toml", "rustc-wrapper=\"y\"\n");
  EXPECT_EQ(build_isolation_env(ws.worktree("w1"), with_sccache.probe()), cargo_base(ws));
  stdfs::remove(home / ".cargo" / "config.toml");
  FakeProbe env_wrapper{{{"RUSTC_WRAPPER", "z"}}, {"sccache"}, home};
  EXPECT_EQ(build_isolation_env(ws.worktree("w1"), env_wrapper.probe()), cargo_base(ws));
}

TEST(BuildIsolation, CMakeWorktreeSharesACcacheFolder) {
  Workspace ws;
  write_text(ws.worktree("w1") / "CMakeLists.txt", "");
  const std::string ccache_dir = (ws.state() / "swarm-targets" / "ccache").string();
  const std::string base = ws.worktree("w1").string();

  FakeProbe with_ccache{{}, {"ccache"}, {}};
  EXPECT_EQ(build_isolation_env(ws.worktree("w1"), with_ccache.probe()),
            (std::vector<EnvAddition>{{"CCACHE_DIR", ccache_dir},
                                      {"CCACHE_BASEDIR", base},
                                      {"CCACHE_NOHASHDIR", "1"},
                                      {"CMAKE_C_COMPILER_LAUNCHER", "ccache"},
                                      {"CMAKE_CXX_COMPILER_LAUNCHER", "ccache"}}));

  // The operator's own settings win; no launcher without ccache.
  FakeProbe configured{{{"CCACHE_DIR", "/mine"}, {"CMAKE_CXX_COMPILER_LAUNCHER", "sccache"}}, {"ccache"}, {}};
  EXPECT_EQ(build_isolation_env(ws.worktree("w1"), configured.probe()),
            (std::vector<EnvAddition>{{"CCACHE_BASEDIR", base}, {"CCACHE_NOHASHDIR", "1"}}));
  FakeProbe without_ccache{{}, {}, {}};
  EXPECT_EQ(build_isolation_env(ws.worktree("w1"), without_ccache.probe()).size(), 3u);
}

TEST(BuildIsolation, ProjectKindsInMarkerOrder) {
  TempDir dir;
  write_text(dir.path() / "requirements.txt", "");
  write_text(dir.path() / "web" / "package.json", "");
  write_text(dir.path() / "CMakeLists.txt", "");
  write_text(dir.path() / "py" / "pyproject.toml", "");
  EXPECT_EQ(detect_project_kinds(dir.path()),
            (std::vector<ProjectKind>{ProjectKind::Node, ProjectKind::Python, ProjectKind::CMake}));
  EXPECT_TRUE(detect_project_kinds(dir.path() / "missing").empty());
}

TEST(BuildIsolation, CommandsInAWorktreeSeeTheVariables) {
  Workspace ws;
  write_text(ws.worktree("w1") / "CMakeLists.txt", "");
  testing::ScopedEnv no_ccache_dir("CCACHE_DIR", nullptr);
  auto out = run_shell_command(ws.worktree("w1"), "echo \"$CCACHE_DIR\"; pwd", 10000, SandboxMode::Off, {});
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(out->stdout_text, (ws.state() / "swarm-targets" / "ccache").string() + "\n" +
                                  stdfs::canonical(ws.worktree("w1")).string() + "\n");
  auto main = run_shell_command(ws.root.path(), "echo \"${CCACHE_NOHASHDIR:-unset}\"", 10000, SandboxMode::Off, {});
  ASSERT_TRUE(main.ok());
  EXPECT_EQ(main->stdout_text, "unset\n");
}

TEST(BuildCaches, FormatBytes) {
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0 B"}, {500, "500.00 B"}, {1536, "1.50 KB"}, {1048576, "1.00 MB"}, {5368709120ULL, "5.00 GB"}};
  for (const auto& [bytes, text] : cases) EXPECT_EQ(format_bytes(bytes), text) << bytes;
}

TEST(BuildCaches, SizesAndListing) {
  Workspace ws;
  write_text(ws.state() / "swarm-target" / "a", std::string(100, 'a'));
  write_text(ws.state() / "swarm-target" / "deep" / "b", std::string(20, 'b'));
  write_text(ws.root.path() / "outside", std::string(1000, 'c'));
  stdfs::create_symlink(ws.root.path() / "outside", ws.state() / "swarm-target" / "link");
  stdfs::create_directory_symlink(ws.root.path(), ws.state() / "swarm-target" / "dirlink");
  EXPECT_EQ(dir_size_bytes(ws.state() / "swarm-target"), 120u);
  EXPECT_EQ(dir_size_bytes(ws.state() / "missing"), 0u);

  stdfs::create_directories(ws.state() / "swarm-targets" / "ccache");
  write_text(ws.state() / "swarm-targets" / "file", "");
  const auto targets = list_swarm_targets(ws.root.path());
  EXPECT_EQ(targets, (std::vector<stdfs::path>{ws.state() / "swarm-target", ws.state() / "swarm-targets" / "ccache"}));
  TempDir empty;
  EXPECT_TRUE(list_swarm_targets(empty.path()).empty());
}

}  // namespace
}  // namespace vessarin::shell
