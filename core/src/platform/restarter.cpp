#include "platform/restarter.hpp"

#include <climits>
#include <csignal>
#include <iostream>

#include "platform/process.hpp"
#include "util/fs.hpp"
#include "util/time.hpp"

#include <sys/types.h>
#include <signal.h>

namespace vessarin::platform {

bool end_restarter(std::uint32_t pid) {
  if (pid == 0 || pid > static_cast<std::uint32_t>(INT_MAX)) return false;
  // Plain reads: a process that ends between the open and the read fails the
  // read with ESRCH, which a stream iterator would throw at the caller.
  const Result<std::string> cmdline = fs::read_file("/proc/" + std::to_string(pid) + "/cmdline");
  if (!cmdline) return false;
  const std::string& line = *cmdline;
  std::vector<std::string> args;
  std::size_t start = 0;
  while (start < line.size()) {
    std::size_t end = line.find('\0', start);
    if (end == std::string::npos) end = line.size();
    args.emplace_back(line.substr(start, end - start));
    start = end + 1;
  }
  if (args.empty()) return false;
  args.erase(args.begin());
  if (!is_relaunch(args)) return false;
  return ::kill(static_cast<pid_t>(pid), SIGTERM) == 0;
}

bool is_relaunch(const std::vector<std::string>& args) {
  for (const auto& a : args) {
    if (a == kRelaunchFlag) return true;
  }
  return false;
}

RelaunchArgs parse_relaunch_args(const std::vector<std::string>& args) {
  RelaunchArgs out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool is_value_flag = a == kWorkspaceFlag || a == kWaitPidFlag || a == kStartFlag;
    if (!is_value_flag) continue;
    std::optional<std::string> value;
    if (i + 1 < args.size()) {
      value = args[i + 1];
      ++i;  // the value is consumed, even when it looks like a flag
    }
    if (a == kWorkspaceFlag) {
      out.workspace = value;
    } else if (a == kWaitPidFlag) {
      out.wait_pid = value ? parse_wait_pid(*value) : 0;
    } else {
      out.start = value;
    }
  }
  return out;
}

std::uint32_t parse_wait_pid(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return 0;
  std::uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    v = v * 10 + static_cast<unsigned>(c - '0');
    if (v > UINT32_MAX) return 0;
  }
  return static_cast<std::uint32_t>(v);
}

namespace {

// A pid outside 1..INT_MAX cannot name one live process on Linux; handing it to
// kill() would address a process group or every process instead, so such a pid
// counts as gone.
bool pid_in_range(std::uint32_t pid) { return pid >= 1 && pid <= static_cast<std::uint32_t>(INT_MAX); }

}  // namespace

int run_restarter(const RelaunchArgs& args, const RestarterDeps& deps) {
  std::ostream& err = deps.err ? *deps.err : std::cerr;
  const Clock& clock = deps.clock ? *deps.clock : system_clock();

  if (!args.start || args.start->empty()) {
    err << "[vessarin] --relaunch is missing --start\n";
    err.flush();
    return kRestarterMissingStart;
  }

  if (args.wait_pid != 0 && pid_in_range(args.wait_pid)) {
    const int pid = static_cast<int>(args.wait_pid);
    auto alive = [&](int p) { return deps.process_alive ? deps.process_alive(p) : process_alive(p); };
    const std::int64_t deadline = clock.monotonic_ms() + kRestarterWaitLimitMs;
    // After the deadline the old process is treated as gone: a stuck process
    // must not keep the rebuilt program from starting.
    while (clock.monotonic_ms() < deadline) {
      if (!alive(pid)) break;
      clock.sleep_ms(kRestarterPollMs);
    }
  }

  std::vector<std::string> argv{*args.start};
  if (args.workspace) argv.push_back(*args.workspace);
  Result<int> started = deps.spawn ? deps.spawn(argv) : spawn_detached(argv);
  if (!started.ok()) {
    err << "[vessarin] relaunch spawn failed: " << started.error().message << "\n";
    err.flush();
    return kRestarterSpawnFailed;
  }
  return kRestarterStarted;
}

}  // namespace vessarin::platform
