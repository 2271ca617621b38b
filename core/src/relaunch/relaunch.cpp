#include "relaunch/relaunch.hpp"

#include <chrono>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>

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

namespace {

// spawn_detached returns once the restarter's exec has begun (its report pipe
// closes at exec), but the kernel sets up the new command line a moment later:
// until then /proc/<pid>/cmdline reads empty, and end_restarter, which knows a
// restarter by its command line, would leave it running and it would start
// the new program after all. So the restarter is handed out only once it can
// be called off. Bounded (a pid that stays unreadable is returned anyway);
// the restarter is init's child, so its /proc entry goes when it ends.
void wait_for_command_line(std::uint32_t pid) {
  const std::string file = "/proc/" + std::to_string(pid) + "/cmdline";
  for (int i = 0; i < 10'000; ++i) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return;
    char first = 0;
    if (in.get(first)) return;
    if (i < 100) {
      std::this_thread::yield();
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
}

}  // namespace

Result<std::uint32_t> spawn_restarter(std::uint32_t pid, const std::filesystem::path& program,
                                      const std::filesystem::path& workspace) {
  auto exe = current_exe();
  if (!exe) return exe.error();
  auto started = platform::spawn_detached(restarter_command_line(*exe, pid, program, workspace));
  if (!started) return Error(started.error().kind, "spawn restarter: " + started.error().message);
  const auto restarter = static_cast<std::uint32_t>(*started);
  wait_for_command_line(restarter);
  return restarter;
}

}  // namespace vessarin::relaunch
