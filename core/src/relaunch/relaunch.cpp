#include "relaunch/relaunch.hpp"

#include <system_error>

#include "platform/process.hpp"
#include "platform/restarter.hpp"

namespace vessarin::relaunch {

std::filesystem::path next_build_dir(const std::filesystem::path& source_tree) { return source_tree / "build-next"; }

std::filesystem::path next_build_exe(const std::filesystem::path& build_dir) { return build_dir / "bin" / "vessarin"; }

std::vector<std::string> restarter_command_line(const std::filesystem::path& self_exe, std::uint32_t pid,
                                                const std::filesystem::path& program,
                                                const std::filesystem::path& workspace) {
  return {self_exe.string(),
          std::string(platform::kRelaunchFlag),
          std::string(platform::kWaitPidFlag),
          std::to_string(pid),
          std::string(platform::kStartFlag),
          program.string(),
          std::string(platform::kWorkspaceFlag),
          workspace.string()};
}

Result<std::filesystem::path> current_exe() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return Error(ErrorKind::Io, "current_exe: " + ec.message(), ec.value());
  return exe;
}

Result<std::uint32_t> spawn_restarter(std::uint32_t pid, const std::filesystem::path& program,
                                      const std::filesystem::path& workspace) {
  auto exe = current_exe();
  if (!exe) return exe.error();
  auto started = platform::spawn_detached(restarter_command_line(*exe, pid, program, workspace));
  if (!started) return Error(started.error().kind, "spawn restarter: " + started.error().message);
  return static_cast<std::uint32_t>(*started);
}

}  // namespace vessarin::relaunch
