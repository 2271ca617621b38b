// The restarter: a short-lived second process that a self-rebuild starts with
// "--relaunch". It waits until the old process has gone (bounded), starts the
// freshly built program detached for the same workspace and ends. Its exit code
// tells the caller what happened: 0 started, 1 start failed, 2 no program given.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace vessarin {
class Clock;
}

namespace vessarin::platform {

inline constexpr std::string_view kRelaunchFlag = "--relaunch";
inline constexpr std::string_view kWorkspaceFlag = "--workspace";
inline constexpr std::string_view kWaitPidFlag = "--wait-pid";
inline constexpr std::string_view kStartFlag = "--start";

inline constexpr std::int64_t kRestarterPollMs = 200;
inline constexpr std::int64_t kRestarterWaitLimitMs = 45'000;

inline constexpr int kRestarterStarted = 0;
inline constexpr int kRestarterSpawnFailed = 1;
inline constexpr int kRestarterMissingStart = 2;

// What the restarter reads from its command line.
struct RelaunchArgs {
  std::optional<std::string> workspace;  // value after --workspace
  std::uint32_t wait_pid = 0;            // value after --wait-pid; 0 = do not wait
  std::optional<std::string> start;      // value after --start: the program to start
};

// True when one of `args` (the arguments after the program path) is "--relaunch".
bool is_relaunch(const std::vector<std::string>& args);

// Reads the three flags in any order; a flag that is the last argument has no
// value, a repeated flag replaces the earlier value, everything else is ignored.
RelaunchArgs parse_relaunch_args(const std::vector<std::string>& args);

// A decimal process id: digits with an optional leading '+', fitting in 32 bits.
// Anything else (letters, a minus sign, empty, overflow) is 0, "no pid".
std::uint32_t parse_wait_pid(std::string_view text);

// The outside facilities the restarter uses, replaceable in tests.
struct RestarterDeps {
  const Clock* clock = nullptr;                              // nullptr: the system clock
  std::function<bool(int pid)> process_alive;                // empty: platform::process_alive
  std::function<Result<int>(const std::vector<std::string>&)> spawn;  // empty: spawn_detached
  std::ostream* err = nullptr;                               // nullptr: std::cerr
};

// Ends the restarter `pid` when that process still is one (its command line
// holds "--relaunch"): a restart called off must not bring up a second
// window. A process id reused by another program is never signalled. True
// when the signal was sent.
bool end_restarter(std::uint32_t pid);

// Runs the restarter and returns its exit code (see the constants above).
int run_restarter(const RelaunchArgs& args, const RestarterDeps& deps = {});

}  // namespace vessarin::platform
