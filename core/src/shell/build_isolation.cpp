/*
 * Works out which environment variables a command run in a campaign worktree needs to share build
 * caches, and measures those caches on disk. build_isolation_env is the centre: worktree_state_dir
 * decides from the path alone whether the folder is a worktree, detect_project_kinds picks the
 * tool groups, and the probe answers questions about the environment, the installed programs and
 * the home folder. The resulting list is applied entry by entry with apply_env_addition. File
 * system errors do not throw in the scans here; they read as "absent" or shorten a listing.
 */
#include "shell/build_isolation.hpp"

#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "shell/shell_runner.hpp"
#include "platform/paths.hpp"
#include "util/env.hpp"
#include "util/fs.hpp"
#include "util/text.hpp"

namespace vessarin::shell {
namespace stdfs = std::filesystem;
namespace {

struct Marker {
  const char* file;
  ProjectKind kind;
};
// Row order is the order of the detected kinds. Python has two rows, so either file is enough to
// detect it.
constexpr Marker kMarkers[] = {
    {"Cargo.toml", ProjectKind::Cargo},
    {"package.json", ProjectKind::Node},
    {"pyproject.toml", ProjectKind::Python},
    {"requirements.txt", ProjectKind::Python},
    {"CMakeLists.txt", ProjectKind::CMake},
};

bool has_kind(const std::vector<ProjectKind>& kinds, ProjectKind kind) {
  for (auto k : kinds)
    if (k == kind) return true;
  return false;
}

// Looks at the entry itself, so a marker that is a dangling link still counts as present. A failed
// lookup gives a status that exists() reports as false.
bool exists_no_follow(const stdfs::path& p) {
  std::error_code ec;
  return stdfs::exists(stdfs::symlink_status(p, ec));
}

// A text search, not a TOML parse: a line counts when it holds the key's name and does not start
// with '#'. A file that cannot be read counts as not mentioning it.
bool file_mentions_rustc_wrapper(const stdfs::path& file) {
  auto bytes = fs::read_file(file);
  if (!bytes) return false;
  std::string_view rest = *bytes;
  while (!rest.empty()) {
    const std::size_t nl = rest.find('\n');
    std::string_view line = text::trim(rest.substr(0, nl));
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    if (!line.empty() && !line.starts_with('#') && line.find("rustc-wrapper") != std::string_view::npos) return true;
  }
  return false;
}

// Follows Cargo's own lookup: the folder and each parent up to the root, then the home folder. For
// "/p/w" it tries "/p/w", "/p" and "/". The loop ends when a path has no parent or is its own
// parent, as the root is.
bool rustc_wrapper_configured(const stdfs::path& folder, const BuildIsolationProbe& probe) {
  if (probe.getenv && probe.getenv("RUSTC_WRAPPER")) return true;
  std::error_code ec;
  stdfs::path dir = stdfs::absolute(folder, ec);
  if (ec) dir = folder;
  while (true) {
    if (file_mentions_rustc_wrapper(dir / ".cargo" / "config.toml") ||
        file_mentions_rustc_wrapper(dir / ".cargo" / "config")) {
      return true;
    }
    if (!dir.has_parent_path() || dir.parent_path() == dir) break;
    dir = dir.parent_path();
  }
  if (!probe.home.empty() && (file_mentions_rustc_wrapper(probe.home / ".cargo" / "config.toml") ||
                              file_mentions_rustc_wrapper(probe.home / ".cargo" / "config"))) {
    return true;
  }
  return false;
}

// A probe without a getenv function reads as "not set", so a test may leave it empty.
bool env_set(const BuildIsolationProbe& probe, const std::string& name) {
  return probe.getenv && probe.getenv(name).has_value();
}

}  // namespace

BuildIsolationProbe system_build_isolation_probe() {
  return BuildIsolationProbe{
      [](const std::string& name) { return env::text(name); },
      [](std::string_view program) { return find_on_path(program); },
      platform::home_dir(),
  };
}

// Purely lexical. "/p/.vessarin/worktrees/w1/" loses its trailing slash, its parent is
// "worktrees", and the result is "/p/.vessarin". A folder deeper inside, such as
// ".../worktrees/w1/src", gives nothing, because its parent is "w1".
std::optional<stdfs::path> worktree_state_dir(const stdfs::path& folder) {
  stdfs::path f = folder.lexically_normal();
  if (!f.has_filename()) f = f.parent_path();  // "w1/" -> "w1"
  const stdfs::path worktrees = f.parent_path();
  if (worktrees.filename() != "worktrees") return std::nullopt;
  const stdfs::path state = worktrees.parent_path();
  if (state.filename() != platform::kProjectFolder) return std::nullopt;
  return state;
}

std::vector<ProjectKind> detect_project_kinds(const stdfs::path& folder) {
  std::vector<stdfs::path> candidates{folder};
  std::error_code ec;
  // If the folder cannot be listed, the folder itself remains the only candidate. Each entry has
  // its own error code below, so one unreadable entry does not end the listing.
  for (stdfs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.starts_with('.') || name == "node_modules" || name == "target") continue;
    std::error_code dir_ec;
    if (it->is_directory(dir_ec)) candidates.push_back(it->path());
  }
  std::vector<ProjectKind> kinds;
  for (const auto& marker : kMarkers) {
    // Keeps each kind unique: once pyproject.toml has been found, the requirements.txt row is
    // skipped.
    if (has_kind(kinds, marker.kind)) continue;
    for (const auto& candidate : candidates) {
      if (exists_no_follow(candidate / marker.file)) {
        kinds.push_back(marker.kind);
        break;
      }
    }
  }
  return kinds;
}

std::vector<EnvAddition> build_isolation_env(const stdfs::path& folder) {
  return build_isolation_env(folder, system_build_isolation_probe());
}

std::vector<EnvAddition> build_isolation_env(const stdfs::path& folder, const BuildIsolationProbe& probe) {
  std::vector<EnvAddition> out;
  const auto state = worktree_state_dir(folder);
  if (!state) return out;
  const auto kinds = detect_project_kinds(folder);
  if (has_kind(kinds, ProjectKind::Cargo)) {
    out.push_back({"CARGO_TARGET_DIR", swarm_target_dir(*state).string()});
    // sccache does not cache crates that are compiled incrementally, so this has to stay off for
    // the wrapper below to be of use.
    out.push_back({"CARGO_INCREMENTAL", "0"});
    if (!rustc_wrapper_configured(folder, probe) && probe.find_on_path && probe.find_on_path("sccache")) {
      out.push_back({"RUSTC_WRAPPER", "sccache"});
    }
  }
  if (has_kind(kinds, ProjectKind::CMake)) {
    if (!env_set(probe, "CCACHE_DIR")) out.push_back({"CCACHE_DIR", swarm_ccache_dir(*state).string()});
    // ccache rewrites absolute paths below this folder to relative ones, which lets two worktrees
    // produce the same hash. It needs an absolute path; the folder as given is used only when it
    // cannot be made absolute.
    if (!env_set(probe, "CCACHE_BASEDIR")) {
      std::error_code ec;
      stdfs::path base = stdfs::absolute(folder, ec);
      out.push_back({"CCACHE_BASEDIR", (ec ? folder : base).lexically_normal().string()});
    }
    if (!env_set(probe, "CCACHE_NOHASHDIR")) out.push_back({"CCACHE_NOHASHDIR", "1"});
    // One configured launcher is enough to leave both alone, so an existing choice for C is not
    // mixed with ccache for C++.
    const bool launcher_configured =
        env_set(probe, "CMAKE_C_COMPILER_LAUNCHER") || env_set(probe, "CMAKE_CXX_COMPILER_LAUNCHER");
    if (!launcher_configured && probe.find_on_path && probe.find_on_path("ccache")) {
      out.push_back({"CMAKE_C_COMPILER_LAUNCHER", "ccache"});
      out.push_back({"CMAKE_CXX_COMPILER_LAUNCHER", "ccache"});
    }
  }
  return out;
}

void apply_env_addition(platform::EnvChanges& env, const EnvAddition& addition) {
  env.set[addition.name] = addition.value;
}

stdfs::path swarm_target_dir(const stdfs::path& state_dir) { return state_dir / "swarm-target"; }
// Lies inside "swarm-targets", whose subfolders list_swarm_targets reports, so the ccache folder
// is listed without a case of its own. Moving it elsewhere would drop it from that list.
stdfs::path swarm_ccache_dir(const stdfs::path& state_dir) { return state_dir / "swarm-targets" / "ccache"; }

// Picks the largest unit that fits: 1536 is below 1 MB but at least 1 KB, so it prints "1.50 KB".
// GB is the top unit, so 2048 GB stays "2048.00 GB". Zero is below every unit and is answered
// first.
std::string format_bytes(std::uint64_t bytes) {
  if (bytes == 0) return "0 B";
  struct Unit {
    std::uint64_t size;
    const char* name;
  };
  constexpr Unit kUnits[] = {{1073741824ULL, "GB"}, {1048576ULL, "MB"}, {1024ULL, "KB"}, {1ULL, "B"}};
  for (const auto& unit : kUnits) {
    if (bytes >= unit.size) {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.2f %s", static_cast<double>(bytes) / static_cast<double>(unit.size),
                    unit.name);
      return buf;
    }
  }
  return "0 B";
}

// Walks with an explicit stack, so deep trees do not use up the call stack. Entries that cannot be
// read are left out, for instance when a build deletes files during the walk, so the total can be
// lower than the real size.
std::uint64_t dir_size_bytes(const stdfs::path& folder) {
  std::uint64_t total = 0;
  std::vector<stdfs::path> stack{folder};
  while (!stack.empty()) {
    const stdfs::path dir = std::move(stack.back());
    stack.pop_back();
    std::error_code ec;
    for (stdfs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code st_ec;
      const auto status = it->symlink_status(st_ec);
      if (st_ec) continue;
      if (stdfs::is_directory(status)) {
        stack.push_back(it->path());
      } else if (stdfs::is_regular_file(status)) {
        std::error_code size_ec;
        const auto size = it->file_size(size_ec);
        if (!size_ec) total += size;
      }
    }
  }
  return total;
}

std::vector<stdfs::path> list_swarm_targets(const stdfs::path& workspace_root) {
  std::vector<stdfs::path> out;
  const stdfs::path state = workspace_root / platform::kProjectFolder;
  std::error_code ec;
  if (stdfs::is_directory(swarm_target_dir(state), ec)) out.push_back(swarm_target_dir(state));
  for (stdfs::directory_iterator it(state / "swarm-targets", ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code dir_ec;
    if (it->is_directory(dir_ec)) out.push_back(it->path());
  }
  return out;
}

}  // namespace vessarin::shell
