// Shared build caches for campaign worktrees. Missions of one campaign work in
// git worktrees at "<root>/.vessarin/worktrees/<name>"; building each from
// scratch would multiply build time by the number of worktrees, so commands in
// such a worktree get variables that point every worktree at one cache kept in
// the main workspace's ".vessarin" folder:
//   - Cargo projects share one target folder ("swarm-target"), with
//     incremental compilation off and sccache as the compiler wrapper when it
//     is installed and no wrapper is configured;
//   - CMake projects share one ccache folder ("swarm-targets/ccache"), with the
//     worktree as ccache's base folder and the working folder left out of the
//     hash, so objects compiled in one worktree are hits in the others; ccache
//     becomes the compiler launcher of new build trees when it is installed
//     and no launcher is configured.
// Outside a worktree nothing is added. Commands always run in their own
// worktree folder: the working folder of a process is always its resolved
// path here, so a shared link to the building worktree would not give the
// build tools one common source path.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.hpp"

namespace vessarin::shell {

enum class ProjectKind { Cargo, Node, Python, CMake };

struct EnvAddition {
  std::string name;
  std::string value;
  bool operator==(const EnvAddition&) const = default;
};

// What the decisions read from outside; tests substitute it.
struct BuildIsolationProbe {
  std::function<std::optional<std::string>(const std::string& name)> getenv;
  std::function<std::optional<std::filesystem::path>(std::string_view program)> find_on_path;
  std::filesystem::path home;
};
BuildIsolationProbe system_build_isolation_probe();

// "<root>/.vessarin" when the folder's parent is "worktrees" and its parent is
// ".vessarin" (exact names); the folder need not exist.
std::optional<std::filesystem::path> worktree_state_dir(const std::filesystem::path& folder);

// Kinds found by marker files (Cargo.toml, package.json, pyproject.toml,
// requirements.txt, CMakeLists.txt) in the folder or one of its direct
// subfolders (hidden ones, node_modules and target skipped), each once, in
// marker order.
std::vector<ProjectKind> detect_project_kinds(const std::filesystem::path& folder);

// The variables for a command run in `folder`, in the order to apply them.
std::vector<EnvAddition> build_isolation_env(const std::filesystem::path& folder);
std::vector<EnvAddition> build_isolation_env(const std::filesystem::path& folder, const BuildIsolationProbe& probe);

void apply_env_addition(platform::EnvChanges& env, const EnvAddition& addition);

// The shared folders under a state folder.
std::filesystem::path swarm_target_dir(const std::filesystem::path& state_dir);
std::filesystem::path swarm_ccache_dir(const std::filesystem::path& state_dir);

// "0 B", "500.00 B", "1.50 KB", ... (units of 1024, up to GB).
std::string format_bytes(std::uint64_t bytes);
// Total size of the files under a folder; links are neither counted nor followed.
std::uint64_t dir_size_bytes(const std::filesystem::path& folder);
// "<root>/.vessarin/swarm-target" when it is a folder, then every folder in
// "<root>/.vessarin/swarm-targets".
std::vector<std::filesystem::path> list_swarm_targets(const std::filesystem::path& workspace_root);

}  // namespace vessarin::shell
